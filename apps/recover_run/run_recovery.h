// The recovery of a run that a KILL or a power loss cut short while it kept
// its files (application/run/run_files.h): what qumo-recover-run does. It
// completes what the run had decided, as the run's folders tell it
// (application/run/left_run.h), by the steps a run takes itself
// (application/run/run_folder_steps.h), so whatever a sudden end left, it
// ends as the run would have:
// - the run had decided to put its earlier files back (undo/): every
//   earlier file goes back to its name and the run's files go;
// - it had decided to keep its files (ready/): they are moved into place
//   (those of a folder that had not followed the decision yet too: every
//   file of the run was complete and on the disk before the run decided),
//   and the earlier files go;
// - it had not decided (new/ only): the run's files go.
// It is given every folder of the run that is there (one given twice
// counts once); a folder the run's list names that was not given refuses
// it. It takes the locks under which runs move files
// (application/run/folder_locks.h), marks what was decided in every folder
// before its first step, and removes the run's folders, the one whose mark
// is the decision last, so that a recovery cut short, even once it removed
// some of the folders, is completed by the same command: a folder that is no
// longer there is said to be so. It stops at the first step that fails,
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
  // folder of this user, or folders of different runs, or not every folder
  // of the run: nothing was changed.
  kRecoveryRefused = 1,
  // A run that has not ended, or another recovery, holds one of the folders
  // or moves files in a folder they are in: nothing was changed.
  kRunStillGoing = 2,
  // A step failed (or a folder holds what no step of a run leaves): the
  // recovery stopped there, and standard error says what is left where.
  kRecoveryStopped = 3,
};

// Recovers the run whose folders (every one of them that is there, each
// "<destination>/<name>.partial-<random part>", the same random part) are
// `folders`, saying on `out` what it did and on `err` why it refused or
// stopped. Returns one of RecoveryStatus.
int RecoverRun(const std::vector<std::string>& folders, std::ostream& out, std::ostream& err);

}  // namespace qumo
