// A scratch folder that lives as long as the test process, for inputs made
// once and copied into the cases that read them.
#pragma once

#include <unistd.h>

#include <memory>
#include <string>

#include "support/temp_directory.h"

namespace qumo::testing {

// A forked child that exits (a death test) runs the static destructors too:
// it leaves the folder to the process that made it.
class ProcessFolder {
 public:
  ProcessFolder() : folder_(std::make_unique<TempDirectory>()), owner_(getpid()) {}
  ~ProcessFolder() {
    if (getpid() != owner_) {
      static_cast<void>(folder_.release());
    }
  }
  ProcessFolder(const ProcessFolder&) = delete;
  ProcessFolder& operator=(const ProcessFolder&) = delete;
  std::string File(const std::string& name) const { return folder_->File(name); }

 private:
  std::unique_ptr<TempDirectory> folder_;
  pid_t owner_;
};

}  // namespace qumo::testing
