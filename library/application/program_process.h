// The first and the last step of every program's main: what the process
// does with its standard descriptors, with the signals of a failed write and
// with memory that runs out before its run, and how it ends.
//
//   int main(int argc, char** argv) {
//     qumo::StartProgram();
//     Test test = qumo::BeforeTheRun([&] { ...; return test; });
//     ...
//     return qumo::EndProgram(status);
//   }
#pragma once

#include <new>

namespace qumo {

// A program's files are its product, so neither a file larger than the
// process may write (SIGXFSZ) nor a closed standard output or error
// (SIGPIPE, as with `| head`) may end it: both are ignored, the write then
// fails, and the run keeps none of its files (status 48) or drops the
// console lines that cannot be written. A standard descriptor the program
// was started without is opened on /dev/null
// (application/run/standard_descriptors.h), so that no file of the run takes
// its number.
void StartProgram();

// Memory that runs out before the run holds the process (the program's
// objects, its command line) ends the process with the status of memory
// exhaustion, 48, after its report on the standard error: nothing was made
// yet, so nothing was replaced.
[[noreturn]] void EndOutOfMemoryBeforeTheRun() noexcept;

// A program's very first step, taken before any library of the process is
// initialised (the executable's pre-initialisation, apps/program_start/):
// the standard descriptors are opened as StartProgram opens them, and until
// StartProgram memory that runs out while the libraries initialise
// themselves (the HDF5 C++ interface makes its constants, the HDF5 library
// sets itself up, the Fortran run-time library of LAPACK its units) ends
// the process with 48 after the shorter report (no message can be
// configured yet): a std::bad_alloc that nothing catches, an allocation
// that fails inside the HDF5 library, which cannot go on after it
// (foundation/memory_exhaustion.h), a fault right after an allocation
// failed (errno says ENOMEM), or a library that ends the process itself
// then. StartProgram puts back what was there before.
void GuardProgramStart() noexcept;

// Returns what `setUp` (a step of a program before its run) returns; memory
// that runs out in it ends the process as above.
template <typename SetUp>
decltype(auto) BeforeTheRun(SetUp&& setUp) {
  try {
    return setUp();
  } catch (const std::bad_alloc&) {
    EndOutOfMemoryBeforeTheRun();
  }
}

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
