// qumo::ScopedLog: the entry and leaving lines of one step of work, written by
// one object so that they always pair up: "Entering <name>" when it is made,
// "Leaving  <name>" when it goes out of scope, also when the step throws (then
// with " (failed)"), and the step's wall time at debug level.
#pragma once

#include <chrono>
#include <string>

namespace qumo {

class ScopedLog {
 public:
  explicit ScopedLog(std::string name);
  ~ScopedLog();
  ScopedLog(const ScopedLog&) = delete;
  ScopedLog& operator=(const ScopedLog&) = delete;

 private:
  std::string name_;
  int exceptionsAtEntry_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace qumo
