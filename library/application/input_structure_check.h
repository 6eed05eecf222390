// Reads an input recording's HDF5 structure in a child process before the run
// reads it itself. The HDF5 library trusts a file's own object headers, and a
// byte-damaged header can crash it while it decodes them; in a child, such a
// crash ends only the child, and the run can tell the user that the file is
// damaged instead of dying without a word. Only the test programs' run
// sequence calls this: the analysis library itself never starts a process.
#pragma once

#include <string>

namespace qumo {

// Forks a child that opens the file at `inputPath` read-only and makes the
// HDF5 reads of the recording model's metadata load (every group, data set
// and attribute the loader of the file's version reads, and the first and
// last time stamps; no other data), then exits at once whatever it found: a
// file the loader refuses is the run's own business.
//
// Throws INVALID_FILE, naming the file as damaged, when the child ends by a
// signal or with any other status than its own (a sanitizer's report); a
// child ended by a stop signal (TERM, INT, HUP, QUIT, a processor-time
// limit's XCPU: IsStopSignal) stopped the run instead: UNKNOWN_ERROR, with
// the signal noted (NoteStopSignal, stop_signals.h). Makes
// no check, with a warning in the log, when no child can be started. Writes
// nothing; the child's console output is discarded. `functionName` is the
// message's origination.
void CheckInputStructureInChild(const std::string& inputPath, const std::string& functionName);

}  // namespace qumo
