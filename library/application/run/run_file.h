// One file of a run (run_files.h), shared by the creation and the keeping of
// the run's files.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "application/run/run_folder.h"
#include "application/run/run_folder_steps.h"
#include "foundation/new_file.h"

namespace H5 {
class H5File;
}

namespace qumo {

struct RunFile {
  std::string option;
  std::string finalPath;
  // The run's folder it is written in, and its name there: the final name's
  // last part.
  RunFolder* folder = nullptr;
  std::string name;
  // The name its writers open it by (RunFolder::PathOf).
  std::string temporary;
  // The file, open from its creation until the run ends: what is flushed to
  // the disk and what the final name must hold once it is moved there.
  int descriptor = -1;
  FileIdentity identity;
  // The mode a new file gets here (0666 under the umask), no wider than the
  // user's earlier file had when the run began: the widest the run's file
  // may get in place of any earlier file but that one, or of none.
  mode_t newFileMode = 0644;
  // The HDF5 file the run holds open; empty for a file of another kind.
  std::shared_ptr<H5::H5File> hdf;
  // A log: the logging's refused lines count as its failure.
  bool log = false;
  // Why it could not be written completely; "" when it was.
  std::string failure;
  // The earlier file at the final name when the run made its own: this
  // user's regular file with no other name, the only earlier file whose
  // permission bits the run's file may take (zero: none).
  FileIdentity earlierAtStart;
  // What the moves did with it, kept for the report made after them.
  bool moveTried = false;
  MoveOutcome placing;
  MoveOutcome puttingBack;

  RunFile() = default;
  RunFile(RunFile&& other) noexcept { *this = std::move(other); }
  RunFile& operator=(RunFile&& other) noexcept {
    if (this == &other) {
      return *this;
    }
    if (descriptor >= 0) {
      close(descriptor);
    }
    option = std::move(other.option);
    finalPath = std::move(other.finalPath);
    folder = other.folder;
    name = std::move(other.name);
    temporary = std::move(other.temporary);
    descriptor = other.descriptor;
    other.descriptor = -1;
    identity = other.identity;
    newFileMode = other.newFileMode;
    hdf = std::move(other.hdf);
    log = other.log;
    failure = std::move(other.failure);
    earlierAtStart = other.earlierAtStart;
    moveTried = other.moveTried;
    placing = other.placing;
    puttingBack = other.puttingBack;
    return *this;
  }
  RunFile(const RunFile&) = delete;
  RunFile& operator=(const RunFile&) = delete;
  ~RunFile() {
    if (descriptor >= 0) {
      close(descriptor);
    }
  }

  // The file as the person running the program named it.
  std::string Named() const { return option + " '" + finalPath + "'"; }
};

}  // namespace qumo
