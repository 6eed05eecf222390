// Opening a log to append to it: the file the logging writes to
// (InitializeLogging) and the log a run appends to in place, both named by
// the person running the program, often in folders other accounts share.
// Only a regular file of this process's own account with no other name is
// taken, opened for appending and never through a symbolic link: a named
// pipe would hold the run until a reader came, and another account's file at
// the name, put there before the run or as the log is being made, would
// receive the run's lines (paths, subject codes, results) for its owner to
// read; so would a second name of one of the user's own files that another
// account gave it there (a hard link, which any account may make in a
// folder it may write, to a file it may not even read). A missing log
// is created exclusively, so that a file put at the name in the meantime is
// judged like any other, never written to unseen.
#pragma once

#include <string>

namespace qumo {

// Opens the log `path` for appending (write(2) only, closed on exec), and
// when `create`, creates it when missing (mode 0666 under the umask).
// Returns the descriptor, or -1 with `reason` set ("it is not a regular
// file", "it belongs to another account", "it has another name (a hard
// link)", or the system's reason) and
// `missing` telling whether nothing was at the name.
int OpenLogForAppending(const std::string& path, bool create, std::string& reason, bool& missing);

}  // namespace qumo
