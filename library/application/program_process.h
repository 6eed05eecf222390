// The first and the last step of every program's main: what the process
// does with the signals of a failed write, and how it ends.
//
//   int main(int argc, char** argv) {
//     qumo::StartProgram();
//     ...
//     return qumo::EndProgram(status);
//   }
#pragma once

namespace qumo {

// A program's files are its product, so neither a file larger than the
// process may write (SIGXFSZ) nor a closed standard output or error
// (SIGPIPE, as with `| head`) may end it: both are ignored, the write then
// fails, and the run keeps none of its files (status 48) or drops the
// console lines that cannot be written.
void StartProgram();

// Ends the process with `status` once the standard streams and the log are
// written out. A run whose work a stop signal ended without ending the
// process (the process that read its input was stopped) ends as that signal
// ends a process instead, after the line that says so on the standard
// error. The process ends without the clean-up at exit: the
// run's files are written out and closed by then (also those a refused
// write gave up), and the HDF5 library's own clean-up would crash on an
// input whose close failed (hdf_write_failures.h). Built with
// AddressSanitizer, it first runs the leak check that exit would have run,
// which ends the process with the sanitizer's report when memory leaked.
[[noreturn]] int EndProgram(int status);

}  // namespace qumo
