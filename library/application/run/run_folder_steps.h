// The steps that move a run's complete files into place and back, one name
// at a time, shared by the run that ends (run_files.h) and by the recovery of
// a run that a KILL or a power loss cut short (qumo-recover-run,
// apps/recover_run/). Each step
// reads what the folders hold now and goes on from there, so that a step
// taken again after a sudden end finds its own work done and ends the same
// way; none of them allocates, so that a run whose memory runs out cannot be
// stopped half-way by it.
//
// A run folder (run_folder.h) holds, from the moment its files are complete:
//   ready/<name>    the run's file, for the whole of the moves: the final name
//                   gets it through a second name (a hard link), so that
//                   whether the final name holds it is told by identity;
//   undo/           ready/ renamed once the run goes back: its earlier files
//                   are put back instead of the moves being finished;
//   earlier/<name>  the earlier file the run's file took the place of, or,
//                   for an instant, a second name of the run's own file;
//   placed/<name>   only where the file system takes no hard links, and so
//                   the run's file was renamed to its final name: its
//                   identity ("<device> <inode>"), written before the rename.
// With an earlier file at the final name, the run's file takes its place by
// one exchange (renameat2 RENAME_EXCHANGE), so that the name is never empty;
// without one, it is linked there, which never replaces anything. A file
// system without the exchange (or without hard links) gets the earlier file
// renamed aside and the run's file linked (or renamed) in instead.
#pragma once

#include <sys/types.h>

#include "foundation/new_file.h"

namespace qumo {

inline constexpr char kNewFiles[] = "new";
inline constexpr char kReadyFiles[] = "ready";
inline constexpr char kUndoFiles[] = "undo";
inline constexpr char kEarlierFiles[] = "earlier";
inline constexpr char kPlacedMarks[] = "placed";
// The list of the run's folders (left_run.h), beside the parts.
inline constexpr char kFolderList[] = "folders";

// The descriptors of one run folder and its parts (-1: not there, or not
// open yet; earlier/ and placed/ are made when first needed).
struct RunFolderParts {
  int destination = -1;
  int folder = -1;
  int files = -1;  // new/, ready/ or undo/
  const char* filesName = kReadyFiles;
  int earlier = -1;
  int placed = -1;
};

// Closes every open part, the folder's own descriptors last, and leaves each -1.
void CloseParts(RunFolderParts& parts);

// Where a step stopped.
enum class MoveStep : unsigned char {
  kNone,            // it did what it was for
  kLookAtFinal,     // the final name could not be looked at
  kNotRegular,      // something other than a regular file is at the final name
  kOtherAtFinal,    // another file is at the final name, not the run's
  kPart,            // earlier/ or placed/ could not be made
  kPermissionBits,  // the run's file could not be given its bits
  kExchange,        // the earlier file could not be taken aside (exchanged)
  kMoveAside,       // the earlier file could not be renamed aside
  kMark,            // the run's identity could not be written to placed/
  kMoveIn,          // the run's file could not be linked or renamed in
  kNotPlaced,       // afterwards the final name does not hold the run's file
  kPutBack,         // the earlier file could not be put back
  kTakeBack,        // the run's file could not be taken back from its name
  kReturnOther,     // another process's file, taken back by mistake, could
                    // not be given back to its name (`displaced`)
  kRemove,          // an entry of the run's folder could not be removed
  kMarkFolder,      // the run's folder could not be marked ready or going
                    // back (MarkFiles)
};

// What one step did: a fixed record, for the report made afterwards.
struct MoveOutcome {
  MoveStep step = MoveStep::kNone;
  int error = 0;  // the system's errno, or 0
  // The part of the run's folder where the earlier file stays (earlier/),
  // or null.
  const char* left = nullptr;
  // The part where another process's file was left, or null: one put at the
  // final name just as the run took its own file back.
  const char* displaced = nullptr;
  // Whether the final name held the run's file when the step began.
  bool wasPlaced = false;

  bool Done() const { return step == MoveStep::kNone; }
};

// The run's file of one name, as the steps need it.
struct FileToPlace {
  const char* name = "";
  // Open on the run's file: its permission bits are set through it.
  int descriptor = -1;
  FileIdentity identity;
  // The widest bits the run's file gets in place of an earlier file it may
  // not take its bits from: a new file's under the umask, no wider than the
  // user's earlier file's when the run began (for the recovery, those the
  // run had given it).
  mode_t widestMode = 0644;
  // The user's earlier file as the run found it before writing (zero: none
  // was, or, for the recovery, which did not see it, none is trusted).
  FileIdentity trustedEarlier;
};

// Gives the files' part of the run's folder the name `mark` (kReadyFiles:
// every file is complete; kUndoFiles: the run goes back), once its entries
// are on the disk, and flushes the run's folder: what a recovery after a
// sudden end reads. Nothing is done when the part has that name already.
// 0 or the errno; parts.filesName says whether the part was renamed, also
// when a flush failed.
int MarkFiles(RunFolderParts& parts, const char* mark);

// Puts the run's file at its final name in the destination, the earlier file
// there (if any) going to earlier/, with the earlier file's permission bits
// when it is a regular file of this user with one link that the run may
// trust, otherwise at most the widest mode.
MoveOutcome PlaceFile(RunFolderParts& parts, const FileToPlace& file);

// Undoes PlaceFile: where the final name holds the run's file, the earlier
// file is put back there (or the name emptied, when there was none); the
// run's file stays in the files' part. A final name that holds another file
// is left as it is, and so is the earlier file in earlier/ (kOtherAtFinal).
// Done when the name holds what it held before the run again, as far as
// the run changed it.
MoveOutcome PutBackFile(RunFolderParts& parts, const FileToPlace& file);

// The identity of the run's file `name`: its own name in the files' part
// when there is one, else what placed/ holds. False when neither says.
bool RunFileIdentity(const RunFolderParts& parts, const char* name, FileIdentity& identity);

// Whether the final name `name` holds the run's file `identity`.
bool HoldsRunFile(const RunFolderParts& parts, const char* name, const FileIdentity& identity);

// The removals once every file of the folder is in place, or once every one
// is back: each entry goes only once its file is where it must be, the
// earlier files (in place: only those whose final name holds the run's
// file) first, so that the folder never loses an earlier file that is still
// needed. Called for each name in turn, for each of the three kinds, then
// RemoveParts.
enum class Removal { kEarlier, kMark, kOwnName };
MoveOutcome RemoveWhenInPlace(RunFolderParts& parts, const char* name, Removal what);
MoveOutcome RemoveWhenBack(RunFolderParts& parts, const char* name, Removal what);

// Removes earlier/, placed/, the files' part (each only when empty), the
// list of the run's folders, and the run's folder (only when empty);
// `folderName` is its name in the destination.
MoveOutcome RemoveParts(RunFolderParts& parts, const char* folderName);

}  // namespace qumo
