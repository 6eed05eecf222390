// The entries of one folder that are created or opened, and on request
// written to, renamed into or out of it and removed, by this process or any
// other (a child process under test), in the order the kernel reports them:
// shows which files a program opens or writes, and when.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace qumo::testing {

struct FolderEvent {
  enum class Kind { Created, Opened, Written, MovedIn, MovedOut, Removed };
  Kind kind;
  std::string name;  // of the entry in the folder
};

// The kernel's queue of events overflowed and it dropped some: the events
// taken since do not tell the whole story.
class FolderEventsDropped : public std::runtime_error {
 public:
  FolderEventsDropped() : std::runtime_error("the kernel dropped folder events: its inotify queue overflowed") {}
};

class FolderEvents {
 public:
  // Starts recording creations and openings, and with `writesAndMoves` also
  // writes, renames into and out of the folder and removals (a run that
  // writes much can overflow the kernel's queue with these);
  // std::runtime_error when the folder cannot be watched.
  explicit FolderEvents(const std::string& folder, bool writesAndMoves = false);
  // Starts recording the events of `kinds` only: a watcher woken by each of
  // them is not woken by the others.
  FolderEvents(const std::string& folder, const std::vector<FolderEvent::Kind>& kinds);
  ~FolderEvents();
  FolderEvents(const FolderEvents&) = delete;
  FolderEvents& operator=(const FolderEvents&) = delete;

  // The events since the last call (since the start at first), oldest first;
  // FolderEventsDropped when the kernel dropped some.
  std::vector<FolderEvent> Take();

  // As Take, once there is an event or `timeout` has passed.
  std::vector<FolderEvent> Wait(std::chrono::milliseconds timeout);

 private:
  int descriptor_;
};

}  // namespace qumo::testing
