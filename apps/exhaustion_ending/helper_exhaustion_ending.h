// The input-check helper's end when memory runs out where it cannot go on
// (apps/input_check/): at once, with the status that says so
// (kInputStructureOutOfMemory, application/run/input_structure_helper.h),
// before the HDF5 library goes on. The HDF5 library is linked into the
// helper, and the linker hands every call of its allocators to the ones
// here (--wrap), which pass it on and have the answer judged
// (hdf/hdf_memory_exhaustion.h); a fault or the helper's exit on a thread
// that ran out of memory ends it so too.
#pragma once

namespace qumo {

// Makes the helper's process end so from now on; its main calls it first.
void EndReadingOnExhaustion();

}  // namespace qumo
