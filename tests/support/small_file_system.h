// A memory file system of a given size mounted at a new folder for as long
// as the object lives: a disk that fills up, for the tests of what runs do
// when their writes are refused. Mounting needs the rights to (root); a test
// without them asks Mounted() and skips.
#pragma once

#include <cstdint>
#include <string>

namespace qumo::testing {

class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& folder, std::uintmax_t bytes);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool Mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

}  // namespace qumo::testing
