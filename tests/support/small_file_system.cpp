/*
 * Mounts a size-limited tmpfs on a folder it creates, and unmounts it on destruction only if the
 * mount succeeded.
 */
#include "support/small_file_system.h"

#include <sys/mount.h>

#include <filesystem>

namespace qumo::testing {

SmallFileSystem::SmallFileSystem(const std::string& folder, std::uintmax_t bytes) : folder_(folder) {
  std::filesystem::create_directory(folder_);
  const std::string options = "size=" + std::to_string(bytes);
  // A refused mount leaves an ordinary folder without the size limit.
  mounted_ = mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallFileSystem::~SmallFileSystem() {
  if (mounted_) {
    umount(folder_.c_str());
  }
}

}  // namespace qumo::testing
