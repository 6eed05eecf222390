// What a signal that would end the process does to the run that holds it: a
// stopped run must leave neither a half-written result nor its temporary
// files behind, a signal that comes while the finished files are being moved
// into place must wait until they all are (or, for a refused run, until its
// clean-up is done), so that it never leaves a mixture of earlier and new
// files, and what the run held back from the standard error
// (held_standard_error.h) is written out before the process ends.
//
// The signals a run handles while it holds the process:
// - the requests to stop, TERM (kill), INT (Ctrl-C) and HUP (a closed
//   terminal): unless they are ignored, also over a handler of the caller's
//   own, which they are then passed on to;
// - every other signal that ends a process by default (QUIT, USR1, USR2,
//   ALRM, VTALRM, PROF, IO, PWR, XCPU from a processor-time limit, XFSZ,
//   PIPE, STKFLT, the real-time signals) only while the process handles it
//   by default: a caller's handler of its own (a profiler's PROF, a timer's
//   ALRM) means that it does not end the process, so it is left alone;
// - the faults (SEGV, BUS, FPE, ILL, and ABRT, TRAP, SYS, which the failing
//   thread raises at once), also only while handled by default. A fault
//   cannot wait: while the files are being moved into place it removes
//   nothing (the recovery after a sudden end applies).
// A signal the caller ignores (nohup; the programs ignore XFSZ and PIPE)
// stays ignored.
//
// A process runs one run at a time; the handler reads only what a handler
// may read, without locks (the list of files to remove has no fixed length),
// and runs on the thread's alternate signal stack where it has one. It acts
// only in the process that claimed the run: in a child forked meanwhile, a
// signal acts as the caller's handling has it act. No handler waits for what
// its own thread was doing when the signal came, and every wait of a
// handler has a bound: from the first such signal on, what the run writes to
// the standard error waits no longer than a bound for a reader
// (held_standard_error.h), so that a stop acts also on a run whose standard
// error nobody reads.
// A signal is then passed on to the handling that was there before the run:
// by default the process ends as the signal ends it (128 + the signal number
// in a shell), after one line on the standard error that says how it ended
// the run (SayHowTheRunStopped); a handler of the caller's own is called and
// the run goes on without its temporary files. Several signals held while
// the files are moved all act once they are in place.
#pragma once

#include <signal.h>

#include <string>

#include "foundation/signal_kinds.h"

namespace qumo {

// Claims the process for a run: from now on a stop signal removes what was
// given to RemoveOnStopSignal before it is passed on. False, with nothing
// changed, while another run holds the process. The claim is the calling
// process's.
bool ClaimProcessForRun();

// Adds the entry `name` of the folder open as `folder` (AT_FDCWD: a path
// from the working folder) to what a stop signal removes while the run holds
// the process, as unlinkat(folder, name, isFolder ? AT_REMOVEDIR : 0) does;
// the newest entry goes first, so that files added after their folder go
// before it. `folder` stays open until ReleaseProcessFromRun.
void RemoveOnStopSignal(int folder, std::string name, bool isFolder);

// From now until ReleaseProcessFromRun, a stop signal (in any thread) is held
// instead of handled. False when one has already removed the run's files.
bool HoldStopSignals();

// Removes the run's files at once, as a stop signal does, while the run is
// writing them; for a failure after which the process must not go on
// (exhaustion_ending.h). Signals wait meanwhile (foundation/deferred_signals.h).
// False, removing nothing, while they are being moved into place, once a
// signal removed them, and when this process holds no run. Async-signal-safe.
bool RemoveRunFilesNow();

// For a child forked while a run lasted (its fork handler): the child holds
// no run. The caller's handling of the signals is back, nothing is removed
// by any signal, and the run's folders' descriptors are closed, so that the
// lock on a run's folder stays the claiming process's alone. True when a run
// was forgotten. Async-signal-safe.
bool ForgetRunInForkedChild();

// Ends the run's claim: the list of what to remove is emptied and the
// handling that was there before the run is back, exactly as it was (handler,
// flags, mask), for each signal whose handler is still the run's: one the
// caller installed while the run lasted stays. The signals held meanwhile
// are then passed on (those the caller handles itself first, then those that
// end the process, each after the line that says whether the run's files
// are in place, `filesInPlace`). Nothing happens when the process is not
// claimed.
void ReleaseProcessFromRun(bool filesInPlace);

// The stop signal that ended the run's work (0 while none did): one whose
// handling before the run let the process go on, or one that stopped a
// process the run started (NoteStopSignal). A program ends with it.
int StopSignalOfRun();

// Notes `signal` as the one that stopped the run's work.
void NoteStopSignal(int signal);

// How a stop signal that ends the process ended the run: before the run kept
// its files (they were removed, or never made: nothing was replaced), while
// they were being moved into place (it waited until all of them were), or
// while a run that could not keep them put the earlier files back and
// reported it.
enum class RunStopped { kBeforeKeeping, kFilesInPlace, kFilesNotKept };

// Writes the one line that says so to the standard error, "The run was
// stopped by signal 15 (Terminated) ...", waiting for a reader no longer
// than the held text does (held_standard_error.h). Async-signal-safe.
void SayHowTheRunStopped(int signal, RunStopped how);

}  // namespace qumo
