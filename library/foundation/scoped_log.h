// qumo::ScopedLog: the entry and leaving lines of one step of work, written by
// one object so that they always pair up: "Entering <name>" when it is made,
// "Leaving  <name>" when it goes out of scope, also when the step throws (then
// with " (failed)"), and the step's wall time at debug level. Steps whose
// leaving line has always been "Leaving <name>", with one blank, keep it with
// kOneBlank: log readers match these lines by their text.
#pragma once

#include <chrono>
#include <string>

namespace qumo {

class ScopedLog {
 public:
  enum Label { kTwoBlanks, kOneBlank };

  explicit ScopedLog(std::string name, Label label = kTwoBlanks);
  ~ScopedLog();
  ScopedLog(const ScopedLog&) = delete;
  ScopedLog& operator=(const ScopedLog&) = delete;

 private:
  std::string name_;
  Label label_;
  int exceptionsAtEntry_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace qumo
