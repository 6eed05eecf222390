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
//   ready/     the same folder once every file is complete, checked and on
//              the disk, just before they are moved into place
//   earlier/   the earlier files the moves take aside; removed once the run's
//              files are all in place, put back when a move fails
// A run whose files go to several folders has one such folder in each, with
// the same random part.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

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
  int Destination() const { return destination_; }
  FileIdentity DestinationIdentity() const { return IdentityOf(destination_); }
  // The run's own folder as a person finds it: "<destination>/<name>".
  std::string Path() const;
  // The folder of the run's files ("new", later "ready").
  int Files() const { return files_; }
  // The name under which a writer opens the file `name` of Files(): through
  // the descriptor this process holds (/proc/self/fd/...), so that it
  // reaches this folder whatever happens to the names around it.
  std::string PathOf(const std::string& name) const;

  // Marks every file complete: "new" becomes "ready", on the disk before
  // anything is moved into place. "" when done, otherwise the reason.
  std::string MarkReady();
  // The folder of the earlier files, made on first use; -1 with `reason`.
  int Earlier(std::string& reason);
  // Flushes the destination folder's entries to the disk; "" or the reason.
  std::string FlushDestination() const;

  // Removes the run's folder and everything in it (once): `names`, the
  // files the run knows of, and whatever else is there. Returns false,
  // leaving it, when something in it could not be removed.
  bool Remove(const std::vector<std::string>& names);

 private:
  RunFolder() = default;

  std::string destinationPath_;
  std::string name_;
  int destination_ = -1;
  int folder_ = -1;
  int files_ = -1;
  int earlier_ = -1;
  bool ready_ = false;
  bool removed_ = false;
  // Whether PathOf can name a file through /proc/self/fd.
  bool throughDescriptor_ = false;
};

}  // namespace qumo
