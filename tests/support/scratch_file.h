// A scratch HDF5 file in a folder of its own, for tests that write through the
// library and read the result back independently of it. The folder and the
// file are removed when the object goes out of scope.
#pragma once

#include <H5Cpp.h>

#include <memory>
#include <string>

#include "support/temp_directory.h"

namespace qumo::testing {

class ScratchFile {
 public:
  ScratchFile();
  // The open file, for the writers.
  std::shared_ptr<H5::H5File> handle() const { return handle_; }
  // Closes the writers' handle (flushing what they wrote) and opens the file
  // read-only.
  H5::H5File Reopen();

 private:
  TempDirectory directory_;
  std::string path_;
  std::shared_ptr<H5::H5File> handle_;
};

}  // namespace qumo::testing
