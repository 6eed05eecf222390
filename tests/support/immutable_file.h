// An earlier file that no process may replace, remove or rename onto, not
// even its owner's (the file system's immutable flag): the way to make one
// rename of a run fail after others have succeeded. Setting the flag needs
// the right to (root, or CAP_LINUX_IMMUTABLE) and a file system that has it.
#pragma once

#include <string>

namespace qumo::testing {

class ImmutableFile {
 public:
  // Sets the flag on the file at `path`; Held() says whether it could.
  explicit ImmutableFile(std::string path);
  // Clears it again, so that the file can be removed.
  ~ImmutableFile();
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;

  bool Held() const { return held_; }
  // Why the flag could not be set ("" when it was).
  const std::string& Refusal() const { return refusal_; }

 private:
  std::string path_;
  bool held_ = false;
  std::string refusal_;
};

}  // namespace qumo::testing
