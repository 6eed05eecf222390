// Linked into each of the seven programs: from its start, the program ends
// its run at once when memory runs out inside the HDF5 library
// (application/run/exhaustion_ending.h). The HDF5 library takes its memory
// through its own allocators, which it calls through its procedure linkage
// table: defined here, in the program, whose symbols precede every
// library's, they are the ones it calls. Each passes the call on to the HDF5
// library's own and has the answer judged (hdf/hdf_memory_exhaustion.h)
// before the HDF5 library sees a null.
#include <dlfcn.h>

#include <cstddef>

#include "application/run/exhaustion_ending.h"
#include "hdf/hdf_memory_exhaustion.h"

namespace {

template <typename Function>
Function HdfLibrarys(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

[[maybe_unused]] const bool endsRunsOnExhaustion = (qumo::EndRunsOnExhaustion(), true);

}  // namespace

extern "C" {

void* H5MM_malloc(std::size_t size) {
  static const auto allocate = HdfLibrarys<void* (*)(std::size_t)>("H5MM_malloc");
  return qumo::hdf::JudgeHdfAllocation(allocate(size), size);
}

void* H5MM_calloc(std::size_t size) {
  static const auto allocate = HdfLibrarys<void* (*)(std::size_t)>("H5MM_calloc");
  return qumo::hdf::JudgeHdfAllocation(allocate(size), size);
}

void* H5MM_realloc(void* memory, std::size_t size) {
  static const auto reallocate = HdfLibrarys<void* (*)(void*, std::size_t)>("H5MM_realloc");
  return qumo::hdf::JudgeHdfReallocation(reallocate(memory, size), size);
}

char* H5MM_xstrdup(const char* text) {
  static const auto copy = HdfLibrarys<char* (*)(const char*)>("H5MM_xstrdup");
  return qumo::hdf::JudgeHdfCopy(copy(text), text);
}

char* H5MM_strdup(const char* text) {
  static const auto copy = HdfLibrarys<char* (*)(const char*)>("H5MM_strdup");
  return qumo::hdf::JudgeHdfCopy(copy(text), text);
}

}  // extern "C"
