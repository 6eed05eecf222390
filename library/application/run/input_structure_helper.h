// The helper program that reads an input's structure for
// CheckInputStructureInChild (input_structure_check.h), how it is called and
// how it answers. Its source is apps/input_check/.
//
//   read-input-structure <process number of the caller>
//
// with the input open for reading at descriptor kInputStructureDescriptor,
// its only descriptor besides the standard streams; where the caller's
// system has no process descriptors, it also holds the writing end of a
// pipe at kInputStructureEndNotice, which it leaves alone: the caller sees
// that end close when the helper ends. It ends with
// kInputStructureRead once it has read what it could; it ends at once,
// unread, with kInputStructureNotRead when it was not called so (or its
// caller has already ended), and is killed when its caller ends while it
// reads.
#pragma once

#include <chrono>
#include <string>

namespace qumo {

// Its name in the library's folder of helper programs
// (foundation/helper_programs.h).
inline constexpr char kInputStructureHelper[] = "read-input-structure";

// The descriptor at which it finds the input.
inline constexpr int kInputStructureDescriptor = 3;
// The descriptor of the pipe's writing end, when it has one.
inline constexpr int kInputStructureEndNotice = 4;

// Its status once it has read the file's structure (or the HDF5 library
// refused the file).
inline constexpr int kInputStructureRead = 0;

// Its status when it read nothing because it was called wrongly: neither 1,
// with which a sanitizer in the sanitized build ends a process whose reading
// went wrong, nor 127, with which the dynamic loader ends a program whose
// libraries are missing.
inline constexpr int kInputStructureNotRead = 2;

// Its status when memory ran out where the reading could not go on (the HDF5
// library crashed on the null an allocation gave it, or ended the process
// itself): the file is not to blame, and the run is refused as when memory
// runs out in it.
inline constexpr int kInputStructureOutOfMemory = 48;

// Its status when a call of its reading failed for a size no sound file
// declares (hdf/hdf_memory_exhaustion.h): the file is damaged, as when the
// reading crashes.
inline constexpr int kInputStructureDamaged = 7;

// CheckInputStructureInChild with the helper program at `helperPath` instead
// of the library's own.
void CheckInputStructureWithHelper(const std::string& helperPath, const std::string& inputPath, int input,
                                   const std::string& functionName, std::chrono::milliseconds bound);

}  // namespace qumo
