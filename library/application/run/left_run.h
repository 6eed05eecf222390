// A run's folders (run_folder.h) as another process finds them on the disk
// after the run: a later run of the same files, which must not start while
// a run that had decided what to do with its files left them unfinished,
// and the recovery (qumo-recover-run), which completes such a run.
//
// What a run decided is told by one of its folders, its home (that of its
// first file): its files' part is new/ while the run has not decided, ready/
// once it decided to keep its files, undo/ once it decided to put the
// earlier files back. Each of its other folders holds its files complete and
// on the disk before the home's mark changes, and follows the mark after it;
// the home goes last. Before the run decides, every folder of the run gets
// the list of the run's folders ("folders"), the home first, each named
// relative to the folder that holds the list, so that it still finds them
// once the folders they are in have been moved together or are reached
// through another mount point. A folder without a list is one of a run that
// never decided (or of an earlier build, which had none: its folders then
// decide as before, any undo/ going back, else any ready/ finishing).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "application/run/run_folder_steps.h"
#include "foundation/new_file.h"

namespace qumo {

// The random part of a run folder's name ("<name>.partial-<12 letters and
// digits>"), or "" when the name is not one.
std::string RandomPartOf(const std::string& folderName);

// The list a run writes into its folder in `realDestination`: the run's
// folders `realFolders` (real paths, the home first), relative to it.
std::string FolderListText(const std::vector<std::string>& realFolders, const std::string& realDestination);

// What a run decided.
enum class RunDecision { kUndecided, kKeep, kGoBack };

// One run folder, open.
struct LeftFolder {
  // As it was named (given, or found through a list).
  std::string path;
  std::string name;
  // "<real path of the folder it is in>/<name>"; "" when that folder has
  // none.
  std::string realPath;
  RunFolderParts parts;
  FileIdentity identity;
  // Not there: the run, or a recovery, removed it once its work there was
  // done (or, for a run that never decided, whenever it went).
  bool gone = false;
  bool hasNew = false;
  bool hasReady = false;
  bool hasUndo = false;
  // The run's folders its list names (the home first), each as a path
  // beside realPath; empty when it has no list.
  std::vector<std::string> listed;
  // Every name in its parts (files, earlier/, placed/), sorted.
  std::vector<std::string> names;

  LeftFolder() = default;
  ~LeftFolder();
  LeftFolder(const LeftFolder&) = delete;
  LeftFolder& operator=(const LeftFolder&) = delete;

  // Whether the files' part, earlier/ or placed/ holds `name`.
  bool Holds(const std::string& name) const;
  // Whether the files' part holds `name`.
  bool HoldsInFiles(const std::string& name) const;
};

// Opens the run folder at `path` into `folder` (a missing one is `gone`).
// "" when done, otherwise why it is not a run's folder of this user.
std::string OpenLeftFolder(const std::string& path, LeftFolder& folder);

// The folders the list of `folder` names, opened (those that are not there
// `gone`), the home first; empty when it has no list, or when a folder
// cannot be opened (`refusal` then says why).
std::vector<std::unique_ptr<LeftFolder>> OpenListedFolders(const LeftFolder& folder, std::string& refusal);

// What the run of `folders` (every one of its folders that is there)
// decided: as its home says, when `home` is not null; otherwise as any of
// `folders` says, undo/ before ready/.
RunDecision DecisionOf(const LeftFolder* home, const std::vector<const LeftFolder*>& folders);

// The recovery's command for the run whose folders are `folders`.
std::string RecoveryCommand(const std::vector<std::string>& folders);

}  // namespace qumo
