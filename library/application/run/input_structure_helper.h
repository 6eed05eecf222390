// The helper program that reads an input's structure for
// CheckInputStructureInChild (input_structure_check.h), how it is called and
// how it answers. Its source is apps/input_check/.
//
//   read-input-structure <input> <process number of the caller>
//
// It ends with kInputStructureRead once it has read what it could; it ends
// at once, unread, when its caller has already ended, and is killed when
// its caller ends while it reads.
#pragma once

#include <chrono>
#include <string>

namespace qumo {

// Its name in the library's folder of helper programs
// (foundation/helper_programs.h).
inline constexpr char kInputStructureHelper[] = "read-input-structure";

// Its status once it has read the file's structure (or the HDF5 library
// refused the file).
inline constexpr int kInputStructureRead = 0;

// CheckInputStructureInChild with the helper program at `helperPath` instead
// of the library's own.
void CheckInputStructureWithHelper(const std::string& helperPath, const std::string& inputPath,
                                   const std::string& functionName, std::chrono::milliseconds bound);

}  // namespace qumo
