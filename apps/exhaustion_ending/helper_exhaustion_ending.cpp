/*
 * Gives running out of memory its own exit status, distinct from a crash. Allocator calls pass
 * through the wrappers, which have each result judged before the library sees it, while
 * EndReadingOnExhaustion registers the ending and the fault handlers.
 */
#include "helper_exhaustion_ending.h"

#include <signal.h>
#include <unistd.h>

#include <cstddef>

#include "application/run/input_structure_helper.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/signal_kinds.h"
#include "hdf/hdf_memory_exhaustion.h"

namespace {

// _exit skips exit handlers and static destructors, and may be called from a signal handler.
void EndReadingOutOfMemory() noexcept { _exit(qumo::kInputStructureOutOfMemory); }

// Any other fault ends the helper as the fault ends a process: the file
// crashed the HDF5 library.
extern "C" void EndAtFault(int signal) {
  qumo::EndIfThisThreadRanOutOfMemory();
  // Reached only if the call above returns. SA_RESETHAND has restored the default action, so the
  // signal now ends the process instead of entering this handler again.
  raise(signal);
}

}  // namespace

extern "C" {

// With --wrap, the linker binds the __real_ names to the library's own allocators.
void* __real_H5MM_malloc(std::size_t size);
void* __real_H5MM_calloc(std::size_t size);
void* __real_H5MM_realloc(void* memory, std::size_t size);
char* __real_H5MM_xstrdup(const char* text);
char* __real_H5MM_strdup(const char* text);

void* __wrap_H5MM_malloc(std::size_t size) { return qumo::hdf::JudgeHdfAllocation(__real_H5MM_malloc(size), size); }

void* __wrap_H5MM_calloc(std::size_t size) { return qumo::hdf::JudgeHdfAllocation(__real_H5MM_calloc(size), size); }

void* __wrap_H5MM_realloc(void* memory, std::size_t size) {
  return qumo::hdf::JudgeHdfReallocation(__real_H5MM_realloc(memory, size), size);
}

char* __wrap_H5MM_xstrdup(const char* text) { return qumo::hdf::JudgeHdfCopy(__real_H5MM_xstrdup(text), text); }

char* __wrap_H5MM_strdup(const char* text) { return qumo::hdf::JudgeHdfCopy(__real_H5MM_strdup(text), text); }

}  // extern "C"

namespace qumo {

void EndReadingOnExhaustion() {
  EndProcessOnExhaustion(EndReadingOutOfMemory);
  struct sigaction handling {};
  handling.sa_handler = EndAtFault;
  handling.sa_flags = SA_RESETHAND;
  // Signal numbers start at 1.
  for (int signal = 1; signal < NSIG; ++signal) {
    if (IsFaultSignal(signal)) {
      sigaction(signal, &handling, nullptr);
    }
  }
}

}  // namespace qumo
