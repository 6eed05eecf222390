// The last step of every program's main.
//
//   int main(int argc, char** argv) {
//     ...
//     return qumo::EndProgram(status);
//   }
#pragma once

namespace qumo {

// Returns `status` for main to return. When the HDF5 library may hold a file
// it could not write out or close (hdf::CleanUpAtExitIsUnsafe), its clean-up
// at exit would crash on it: the process then ends here with `status`, once
// the standard streams are written out (the log is written line by line).
int EndProgram(int status);

}  // namespace qumo
