// The log a run appends to in place (RunFiles::OpenAppendedLog, run_files.h).
#pragma once

#include <unistd.h>

#include "application/run/written_paths.h"
#include "foundation/new_file.h"

namespace qumo {

// Its descriptor is the only way the run reaches it.
struct AppendedLog {
  WrittenPath path;
  int descriptor = -1;  // -1 until it is opened (a missing log: at Create)
  FileIdentity identity;

  AppendedLog() = default;
  AppendedLog(const AppendedLog&) = delete;
  AppendedLog& operator=(const AppendedLog&) = delete;
  ~AppendedLog() {
    if (descriptor >= 0) {
      close(descriptor);
    }
  }
};

}  // namespace qumo
