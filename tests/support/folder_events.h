// The entries of one folder that are created or opened, and on request
// written to or renamed into it, by this process or any other (a child
// process under test), in the order the kernel reports them: shows which
// files a program opens or writes, and when.
#pragma once

#include <string>
#include <vector>

namespace qumo::testing {

struct FolderEvent {
  enum class Kind { Created, Opened, Written, MovedIn };
  Kind kind;
  std::string name;  // of the entry in the folder
};

class FolderEvents {
 public:
  // Starts recording creations and openings, and with `writesAndMoves` also
  // writes and renames into the folder (a run that writes much can overflow
  // the kernel's queue with these); std::runtime_error when the folder
  // cannot be watched.
  explicit FolderEvents(const std::string& folder, bool writesAndMoves = false);
  ~FolderEvents();
  FolderEvents(const FolderEvents&) = delete;
  FolderEvents& operator=(const FolderEvents&) = delete;

  // The events since the last call (since the start at first), oldest first;
  // std::runtime_error when the kernel dropped some.
  std::vector<FolderEvent> Take();

 private:
  int descriptor_;
};

}  // namespace qumo::testing
