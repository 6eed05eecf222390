/*
 * Makes a uniquely named folder at construction and deletes its whole tree at destruction, so the
 * object must outlive every use of its paths.
 */
#include "support/temp_directory.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace qumo::testing {

TempDirectory::TempDirectory(ScratchOn on) {
  const char* base = std::getenv("TMPDIR");
  if (on == ScratchOn::kMemory && access("/dev/shm", W_OK | X_OK) == 0) {
    base = "/dev/shm";
  }
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/qumo-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary folder from " + pattern);
  }
  path_ = buffer.data();
}

TempDirectory::~TempDirectory() {
  // Taking an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDirectory::File(const std::string& name) const { return path_ + "/" + name; }

}  // namespace qumo::testing
