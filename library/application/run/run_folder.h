// The run's own folder in one folder its files go to: while the run lasts,
// its files are written there, under their final names, out of reach of
// every other account, and only when the run ends are they moved out into
// place. In a folder other accounts may write (a group's results folder
// without the sticky bit), names change under a run: a name the run looked
// at may hold another file, or a link to one, the next moment. Inside a
// folder of its own (mode 0700, reached through the descriptor the run
// holds, never by its name again), nothing can be planted or swapped, so the
// run's writers may open its files there by name.
//
// Layout, "<destination>/<first file's name>.partial-<random part>/" (of a
// very long name, its first 200 characters):
//   new/       the run's files while they are written
//   folders    the list of the run's folders (left_run.h), written once every
//              file is complete, checked and on the disk
//   ready/     new/ renamed once the run decided to keep its files, while
//              they are moved into place (run_folder_steps.h has the parts
//              the moves add: earlier/, placed/, and undo/ when they go back)
// A run whose files go to several folders has one such folder in each, with
// the same random part; the first one's mark is the run's decision, which
// the others follow. The run holds a lock on its folder (flock) while it
// lasts, so that a recovery, or a later run, tells a folder a KILL left
// from one a run is still using.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "application/run/run_folder_steps.h"
#include "foundation/new_file.h"

namespace qumo {

class RunFolder {
 public:
  // Makes the run's folder "<firstName>.partial-<randomPart>" in the folder
  // `destination` ("" for the current one), with its "new" folder. Returns
  // null and sets `reason` (the system's) when it cannot.
  static std::unique_ptr<RunFolder> Make(const std::string& destination, const std::string& firstName,
                                         const std::string& randomPart, std::string& reason);
  // Closes its descriptors; removes nothing.
  ~RunFolder();
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  // The folder the files go to: as the user named it, its descriptor (opened
  // once) and the file it is.
  const std::string& DestinationPath() const { return destinationPath_; }
  int Destination() const { return parts_.destination; }
  FileIdentity DestinationIdentity() const { return IdentityOf(parts_.destination); }
  // The run's own folder as a person finds it: "<destination>/<name>".
  std::string Path() const;
  // Its real path (no link in it), as the destination's was when the folder
  // was made.
  std::string RealPath() const;
  const std::string& RealDestination() const { return realDestination_; }
  // The folder of the run's files ("new", later "ready").
  int Files() const { return parts_.files; }
  // The name under which a writer opens the file `name` of Files(): through
  // the descriptor this process holds (/proc/self/fd/...), so that it
  // reaches this folder whatever happens to the names around it.
  std::string PathOf(const std::string& name) const;

  // Adds `name` to the files the run writes here (under the run's lock).
  void AddName(const std::string& name) { names_.push_back(name); }

  // Writes the list of the run's folders `text` (FolderListText) into the
  // run's folder, on the disk. 0 or the errno.
  int WriteFolderList(const std::string& text);
  // Readies the folder for the run's decision: the files' names and the
  // run's folder's own name in the destination on the disk. 0 or the errno.
  int Prepare();
  // Marks the files to be kept: "new" becomes "ready", on the disk. 0 when
  // done, otherwise the errno; a folder renamed but not flushed is ready all
  // the same.
  int MarkReady();
  // Marks the run going back, before the first earlier file is put back:
  // "ready" becomes "undo", on the disk, so that a recovery after a sudden
  // end goes back too. 0 or the errno.
  int MarkGoingBack();
  bool Ready() const { return ready_; }
  // The folder's descriptors for the moves (run_folder_steps.h).
  RunFolderParts& Parts() { return parts_; }
  // Flushes the destination folder's entries to the disk; 0 or the errno.
  int FlushDestination() const;

  // Removes the run's folder and everything in it (once), with the run's
  // files and nothing the moves need: before "ready", everything; once
  // ready, each entry only when the moves are done with it
  // (RemoveWhenInPlace when `kept`, RemoveWhenBack otherwise), so that an
  // earlier file that could not be put back stays with the folder. The
  // outcome of the step that stopped it (done once removed).
  MoveOutcome Remove(bool kept);
  bool Removed() const { return removed_; }
  // What the last Remove stopped at.
  const MoveOutcome& RemovalOutcome() const { return removal_; }

 private:
  RunFolder() = default;
  MoveOutcome RemoveUnready();
  MoveOutcome RemoveOnceDone(bool kept);

  std::string destinationPath_;
  std::string realDestination_;
  std::string name_;
  RunFolderParts parts_;
  std::vector<std::string> names_;
  bool ready_ = false;
  bool goingBack_ = false;
  bool removed_ = false;
  MoveOutcome removal_;
  // Whether PathOf can name a file through /proc/self/fd.
  bool throughDescriptor_ = false;
};

}  // namespace qumo
