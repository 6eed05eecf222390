// A program, or a child process of the test, stopped by a signal at the
// moment its finished files are being moved into place: the signal goes the
// moment the kernel reports the first rename into the watched folder, and the
// order of the folder's events then tells whether it really came between the
// renames.
//
// So that the few system calls of those renames do not outrun the watcher,
// the program runs on the watcher's processor and the watcher, where the
// system allows it, with a real-time priority: woken by the first rename, it
// runs before the program's next system call.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "support/folder_events.h"

namespace qumo::testing {

struct SignalledRun {
  // As waitpid gives it.
  int waitStatus = 0;
  // Whether the signal was sent: false when the program ended without a
  // rename into the folder.
  bool signalled = false;
  // The folder's creations, renames and removals, oldest first; the
  // creation of kSignalMarker stands where the signal was sent.
  std::vector<FolderEvent> events;
  // The renames into the folder reported after the signal was sent: those
  // the program made once it had the signal.
  int renamesAfterSignal = 0;
};

// The entry the watcher creates in the folder right after it has sent the
// signal (and removes once the program has ended).
inline constexpr char kSignalMarker[] = "signal-sent.marker";

// Runs `words` (the program's path first) with its standard output and error
// written to the given files, and sends it `signal` at its first rename into
// `folder`. std::runtime_error when the folder cannot be watched, the
// program cannot be started or does not end within minutes.
SignalledRun SignalAtFirstRename(const std::vector<std::string>& words, const std::string& folder,
                                 const std::string& standardOutput, const std::string& standardError, int signal);

// As above for the child process that `start` starts (fork() or a program)
// and returns, sending it each of `signals` in turn.
SignalledRun SignalAtFirstRename(const std::function<pid_t()>& start, const std::string& folder,
                                 const std::vector<int>& signals);

}  // namespace qumo::testing
