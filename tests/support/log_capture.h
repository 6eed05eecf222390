// Sends the library's log to a temporary file for the life of the object, so a
// test can check which lines were written; afterwards only errors are logged
// again, to the standard output, as the test entry point sets it up.
#pragma once

#include <string>

#include "support/temp_directory.h"

namespace qumo::testing {

class LogCapture {
 public:
  // `level` as qumo::Logging numbers it (1 debug, 2 info, 4 warning, 8 error).
  explicit LogCapture(int level);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything logged so far.
  std::string Text() const;
  bool Contains(const std::string& text) const;
  // How often `text` occurs in the log.
  int Count(const std::string& text) const;

 private:
  TempDirectory directory_;
  std::string file_;
};

}  // namespace qumo::testing
