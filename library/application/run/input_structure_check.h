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
// the file open for reading at the descriptor `input`, the one the run
// itself reads through (hdf::H5OpenHeldFile): the helper inherits that open
// file and no other descriptor, so what it checks is what the run reads,
// whatever is at `inputPath` by now. It makes the HDF5 reads of the
// recording model's metadata load (every group, data set and attribute the
// loader of the file's version reads, and the first and last time stamps;
// no other data), then ends at once whatever it found: a file the loader
// refuses is the run's own business. The helper is a new program, not a copy
// of the caller: the caller's threads, locks (those of the HDF5 library among
// them), other open files and signal handlers do not reach it. Its console
// output is discarded; it writes nothing. The wait for its end takes no
// processor time.
//
// The file is to blame only for what reading it can do to a process. Throws
// INVALID_FILE, naming `inputPath` as damaged, when the helper crashed (a
// fault signal: SEGV, BUS, ILL, FPE, ABRT, TRAP, SYS) or ended with a status
// that is not its own (a sanitizer's report), and INVALID_FILE, naming the
// file and `bound`, when it has not ended within `bound` (it is then killed).
// A helper ended by a stop signal (TERM, INT, HUP, QUIT, a processor-time
// limit's XCPU: IsStopSignal, stop_signals.h) stopped the run instead:
// UNKNOWN_ERROR, with the signal noted (NoteStopSignal); a stop signal the
// caller ignores is ignored by the helper too. A helper ended by KILL (from
// the system when memory runs out or a limit is reached) or by its own
// refusal of how it was called, or one whose end cannot be waited for
// without a process descriptor (none left under the descriptor limit), is a
// failure of the system, not of the file: UNKNOWN_ERROR naming what
// happened. Makes no check, with a
// warning, when the helper cannot be started (missing, not executable, its
// libraries not found) or how it ended cannot be learnt (the caller ignores
// SIGCHLD); the warning goes to the log, or to the standard error when the
// log takes no warnings at that moment (a run that writes its log to a file
// logs only refusals until it has created it). `functionName` is the
// message's origination.
void CheckInputStructureInChild(const std::string& inputPath, int input, const std::string& functionName,
                                std::chrono::milliseconds bound = kInputStructureReadBound);

}  // namespace qumo
