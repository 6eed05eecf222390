// One file of a run (run_files.h), shared by the creation and the keeping of
// the run's files.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace H5 {
class H5File;
}

#include "foundation/new_file.h"

namespace qumo {

struct RunFile {
  std::string option;
  std::string finalPath;
  std::string temporary;
  // The temporary file, open from its creation until the run ends: what the
  // name must still hold when it is renamed, and what is flushed to the disk.
  int descriptor = -1;
  FileIdentity identity;
  // The HDF5 file the run holds open; empty for a file of another kind.
  std::shared_ptr<H5::H5File> hdf;
  // A log: the logging's refused lines count as its failure.
  bool log = false;
  // Why it could not be written completely; "" when it was.
  std::string failure;

  RunFile() = default;
  RunFile(RunFile&& other) noexcept { *this = std::move(other); }
  RunFile& operator=(RunFile&& other) noexcept {
    option = std::move(other.option);
    finalPath = std::move(other.finalPath);
    temporary = std::move(other.temporary);
    descriptor = other.descriptor;
    other.descriptor = -1;
    identity = other.identity;
    hdf = std::move(other.hdf);
    log = other.log;
    failure = std::move(other.failure);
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
