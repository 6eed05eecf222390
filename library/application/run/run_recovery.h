// The recovery of a run that a KILL or a power loss cut short while it kept
// its files (run_files.h): the program qumo-recover-run, and the check that
// keeps a later run of the same files from starting while such a run is
// unfinished. It takes the steps a run takes itself (run_folder_steps.h), so
// whatever a sudden end left, it ends as the run would have:
// - any of the run's folders going back (undo/): every earlier file goes
//   back to its name and the run's files go;
// - otherwise any folder ready (ready/): the run's files are moved into place
//   (a new/ beside them is complete too: every file of the run was complete
//   and on the disk before the first folder was marked ready), and the
//   earlier files go;
// - otherwise (new/ only) the run's incomplete files go.
// What it decides is marked in every folder (new/ or ready/ renamed) before
// its first step, so that a recovery cut short, even once it removed some
// of the folders, is completed by the same command: a folder that is no
// longer there is said to be so. Then the run's folders go. It stops at the
// first step that fails,
// changing nothing more, and says what is left where; it never removes an
// earlier file whose name does not hold the run's file, nor the run's file
// while its name does not hold it.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace qumo {

// The exit statuses of qumo-recover-run.
enum RecoveryStatus : int {
  kRecovered = 0,
  // No folder given (or none of them there), or one that is not a run's
  // folder of this user, or folders of different runs: nothing was changed.
  kRecoveryRefused = 1,
  // A run that has not ended holds one of the folders: nothing was changed.
  kRunStillGoing = 2,
  // A step failed (or a folder holds what no step of a run leaves): the
  // recovery stopped there, and standard error says what is left where.
  kRecoveryStopped = 3,
};

// Recovers the run whose folders (every one of them, each
// "<destination>/<name>.partial-<random part>", the same random part) are
// `folders`, saying on `out` what it did and on `err` why it refused or
// stopped. Returns one of RecoveryStatus.
int RecoverRun(const std::vector<std::string>& folders, std::ostream& out, std::ostream& err);

// The folder of an unfinished run of this user, in the destination folder
// open as `destination` (named `destinationPath`), that holds a file named
// `name` ready to be moved into place or going back (its path, or "" when
// there is none). One that a recovery, or a run that has not ended, holds
// (its lock) while it moves files counts too: two that move files to the
// same names at once would leave some of each. One that a KILL stopped
// while it wrote (new/ only) does not.
std::string UnfinishedRunHolding(int destination, const std::string& destinationPath, const std::string& name);

// The recovery's command for the run whose folder is at `folderPath`.
std::string RecoveryCommand(const std::string& folderPath);

}  // namespace qumo
