// Temporary files that a run removes when it is stopped by TERM (kill), INT
// (Ctrl-C) or HUP (a closed terminal): a stopped run must leave neither a
// half-written result nor its temporary file behind. The process then ends as
// the signal would have ended it, so its caller sees the usual signal status
// (128 + the signal number in a shell). Files are removed with unlink() only,
// which may be called in a signal handler.
#pragma once

#include <string>

namespace qumo {

// Adds `path` to the files removed on a stop signal (once, however often it
// is given); the first call installs the handlers. Paths beyond the room for them (64, of up to 4095 bytes) are
// not removed; that is logged.
void RemoveOnStopSignal(const std::string& path);

// Empties the list and puts back the handlers that were there before.
void ForgetStopSignalFiles();

}  // namespace qumo
