// A fresh, empty folder for one test's files, removed with everything in it
// when the object goes out of scope.
#pragma once

#include <string>

namespace qumo::testing {

// Where a scratch folder is made: in TMPDIR (/tmp without it), or in
// memory (/dev/shm, where there is one) for a test that makes and kills many
// runs and proves nothing by their files reaching a disk, whose flushes then
// cost nothing.
enum class ScratchOn { kDisk, kMemory };

class TempDirectory {
 public:
  explicit TempDirectory(ScratchOn on = ScratchOn::kDisk);
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace qumo::testing
