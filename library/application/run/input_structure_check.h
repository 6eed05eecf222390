// Reads an input recording's HDF5 structure in a process of its own before
// the run reads it itself. The HDF5 library trusts a file's own object
// headers, and a byte-damaged header can crash it, or make it loop, while it
// decodes them; in a process of its own, such a crash ends only that process
// and a loop is cut short, and the run can tell the user that the file is
// damaged instead of dying without a word or never ending. Only the test
// programs' run sequence calls this: the analysis library itself never
// starts a process.
#pragma once

#include <chrono>
#include <string>

namespace qumo {

// How long the structure of a sound file may take to read: its metadata
// only, a fraction of a second from a local disk; the bound leaves room for
// a slow network disk and a busy machine.
inline constexpr std::chrono::milliseconds kInputStructureReadBound = std::chrono::seconds(60);

// Starts the library's helper program (read-input-structure, in the folder
// of helper programs beside the library: foundation/helper_programs.h) on
// the file at `inputPath`. It opens the file read-only and makes the HDF5
// reads of the recording model's metadata load (every group, data set and
// attribute the loader of the file's version reads, and the first and last
// time stamps; no other data), then ends at once whatever it found: a file
// the loader refuses is the run's own business. The helper is a new program,
// not a copy of the caller: the caller's threads, locks (those of the HDF5
// library among them), open files and signal handlers do not reach it. Its
// console output is discarded; it writes nothing.
//
// Throws INVALID_FILE, naming the file as damaged, when the helper ends by a
// signal or with any other status than its own (a sanitizer's report), and
// INVALID_FILE, naming the file and `bound`, when it has not ended within
// `bound` (it is then killed). A helper ended by a stop signal (TERM, INT,
// HUP, QUIT, a processor-time limit's XCPU: IsStopSignal, stop_signals.h)
// stopped the run instead: UNKNOWN_ERROR, with the signal
// noted (NoteStopSignal); a stop signal the caller ignores is ignored by the
// helper too. Makes no check, with a warning in the log, when the helper
// cannot be started (missing, not executable, its libraries not found).
// `functionName` is the message's origination.
void CheckInputStructureInChild(const std::string& inputPath, const std::string& functionName,
                                std::chrono::milliseconds bound = kInputStructureReadBound);

}  // namespace qumo
