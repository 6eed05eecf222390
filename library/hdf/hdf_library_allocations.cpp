// The HDF5 library's own allocators, watched. The library reaches them
// through its procedure linkage table, so these definitions, in a library
// its users load before it, are the ones it calls; each passes the call on
// to the library's own. One that finds no memory is noted, before the
// library sees the null, as memory exhaustion after which the process
// cannot be trusted to go on (foundation/memory_exhaustion.h): the run that
// holds the process then ends at once. What the library does next is what
// must not happen: its free lists, when an allocation of theirs fails, free
// their blocks and then write into the list they just freed, which damages
// the heap without a failure being reported at all; elsewhere it goes on
// with the null, or frees a property list's blocks and uses them again.
// A request beyond the machine's memory is no exhaustion: only a damaged
// file declares such a size, and the library refuses the file for it as it
// would without the watch (errno is left as it was, and the error handler
// told, so that nothing takes it for one). Where the library allocates without these (a few direct
// calls of the C library), its error handler and the run's fault handling
// take over (hdf_write_failures.h, application/run/exhaustion_ending.h).
#include <dlfcn.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "foundation/memory_exhaustion.h"
#include "hdf/hdf_internal.h"

namespace {

template <typename Function>
Function Library(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The library's answer to a request of `size` bytes (0: nothing was asked),
// noted when it found no memory for what the machine could hold.
template <typename Pointer>
Pointer Watched(Pointer memory, std::size_t size, int errorBefore) {
  if (memory == nullptr && size > 0) {
    if (size <= qumo::hdf::internal::MachineMemoryBytes()) {
      qumo::NoteUnrecoverableMemoryExhaustion();
    } else {
      errno = errorBefore;
      qumo::hdf::internal::NoteRequestBeyondTheMachine();
    }
  }
  return memory;
}

}  // namespace

extern "C" {

void* H5MM_malloc(std::size_t size) {
  static const auto allocate = Library<void* (*)(std::size_t)>("H5MM_malloc");
  const int errorBefore = errno;
  return Watched(allocate(size), size, errorBefore);
}

void* H5MM_calloc(std::size_t size) {
  static const auto allocate = Library<void* (*)(std::size_t)>("H5MM_calloc");
  const int errorBefore = errno;
  return Watched(allocate(size), size, errorBefore);
}

void* H5MM_realloc(void* memory, std::size_t size) {
  static const auto reallocate = Library<void* (*)(void*, std::size_t)>("H5MM_realloc");
  const int errorBefore = errno;
  return Watched(reallocate(memory, size), size, errorBefore);
}

char* H5MM_xstrdup(const char* text) {
  static const auto copy = Library<char* (*)(const char*)>("H5MM_xstrdup");
  const int errorBefore = errno;
  return Watched(copy(text), text == nullptr ? 0 : std::strlen(text) + 1, errorBefore);
}

char* H5MM_strdup(const char* text) {
  static const auto copy = Library<char* (*)(const char*)>("H5MM_strdup");
  const int errorBefore = errno;
  return Watched(copy(text), text == nullptr ? 0 : std::strlen(text) + 1, errorBefore);
}

}  // extern "C"
