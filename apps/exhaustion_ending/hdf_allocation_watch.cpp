// The watch of the HDF5 library's allocators, linked into a program (each of
// the seven): the HDF5 library takes its memory through its own allocators,
// which it calls through its procedure linkage table; defined here, in the
// program, whose symbols precede every library's whatever order they were
// linked in, they are the ones it calls. Each passes the call on to the HDF5
// library's own and has the answer judged (hdf/hdf_memory_exhaustion.h)
// before the HDF5 library sees a null: a request no sound file makes is the
// file's, any other that finds no memory ends the program's run at once
// (program_exhaustion_ending.cpp).
#include <dlfcn.h>

#include <cstddef>

#include "hdf/hdf_memory_exhaustion.h"

namespace {

template <typename Function>
Function HdfLibrarys(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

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
