// Earlier runs of this user that a run finds beside its files, unfinished
// (left_run.h). One that had decided to keep or to put back its files and
// was cut short (a KILL, a power loss) must be completed or undone first:
// its recovery afterwards would put its files, or the earlier ones, over
// those of the later run. One stopped before it decided never stops a later
// run, which only says that its folder is left. A run still going holds its
// folders' locks and is not counted here: the locks of the moves
// (folder_locks.h) keep it from moving files at the same time.
#pragma once

#include <string>
#include <vector>

namespace qumo {

struct UnfinishedRun {
  // The folder beside the file that holds a file of its name; "" when
  // there is none.
  std::string folder;
  // Whether that run had decided: it must be completed first.
  bool decided = false;
  // Every folder of that run that is there, as its recovery needs them.
  std::vector<std::string> runFolders;
  // Whether runFolders comes from the run's list of its folders (false: an
  // earlier build's folder, which names none of the others).
  bool listed = false;
};

// The unfinished run of this user, other than the one of `ownRandomPart`,
// whose folder in the folder open as `destination` (named
// `destinationPath`) holds a file named `name`: one that decided before one
// that did not.
UnfinishedRun FindUnfinishedRun(int destination, const std::string& destinationPath, const std::string& name,
                                const std::string& ownRandomPart);

}  // namespace qumo
