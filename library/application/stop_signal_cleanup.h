// Temporary files that a run removes when it is stopped by TERM (kill), INT
// (Ctrl-C) or HUP (a closed terminal): a stopped run must leave neither a
// half-written result nor its temporary file behind. The process then ends as
// the signal would have ended it, so its caller sees the usual signal status
// (128 + the signal number in a shell). Files are removed with unlink() only,
// which may be called in a signal handler.
#pragma once

#include <functional>
#include <string>

namespace qumo {

// Adds `path` to the files removed on a stop signal (once, however often it
// is given); the first call installs the handlers. Paths beyond the room for them (64, of up to 4095 bytes) are
// not removed; that is logged.
void RemoveOnStopSignal(const std::string& path);

// Whether `path` is in the list: a temporary file the run still owns.
bool IsTemporaryFile(const std::string& path);

// Empties the list and puts back the handlers that were there before.
void ForgetStopSignalFiles();

// Removes every file of the list now, then ForgetStopSignalFiles: a run
// refused after it created some of its temporary files leaves none.
void RemoveTemporaryFiles();

// Calls `move`, which moves the run's temporary files to their final names,
// then ForgetStopSignalFiles, so that a stop signal finds every file under its
// temporary name or none: one that comes while `move` runs (in any thread)
// takes effect once the files are in place and the earlier handlers are back,
// as if it had come just after; one already removing the files ends the
// process before `move` is called. Returns what `move` returns.
bool MoveIntoPlaceTogether(const std::function<bool()>& move);

}  // namespace qumo
