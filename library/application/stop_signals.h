// What a stop signal (TERM from kill, INT from Ctrl-C, HUP from a closed
// terminal) does to the run that holds the process: a stopped run must leave
// neither a half-written result nor its temporary files behind, and a signal
// that comes while the finished files are being moved into place must wait
// until they all are (or, for a refused run, until its clean-up is done), so
// that it never leaves a mixture of earlier and new files.
//
// A process runs one run at a time; the handlers are installed while a run
// holds the process and read only what a handler may read (files are removed
// with unlink(), the list of them has no fixed length). A signal is then
// passed on to the handling that was there before the run: by default the
// process ends as the signal ends it (128 + the signal number in a shell); a
// handler of the caller's own is called and the run goes on without its
// temporary files. A signal the caller ignores (nohup) stays ignored.
#pragma once

#include <string>

namespace qumo {

// Claims the process for a run: from now on a stop signal removes the files
// given to RemoveOnStopSignal before it is passed on. False, with nothing
// changed, while another run holds the process.
bool ClaimProcessForRun();

// Adds the entry `name` of the folder open at `folder` (AT_FDCWD: a path) to
// what a stop signal removes while the run holds the process: a file, or an
// empty folder when `isFolder`. The newest entry goes first, so the files of
// a folder registered after it go before it.
void RemoveOnStopSignal(int folder, std::string name, bool isFolder);

// From now until ReleaseProcessFromRun, a stop signal (in any thread) is held
// instead of handled. False when one has already removed the run's files.
bool HoldStopSignals();

// Ends the run's claim: the list of files is emptied and the handling that
// was there before the run is back; a signal held meanwhile is then passed
// on to it. Nothing happens when the process is not claimed.
void ReleaseProcessFromRun();

// The stop signal that ended the run's work (0 while none did): one whose
// handling before the run let the process go on, or one that stopped a
// process the run started (NoteStopSignal). A program ends with it.
int StopSignalOfRun();

// Notes `signal` as the one that stopped the run's work.
void NoteStopSignal(int signal);

// Whether `signal` is one of the stop signals a run handles.
bool IsStopSignal(int signal);

}  // namespace qumo
