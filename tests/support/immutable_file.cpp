/*
 * Sets a file's immutable flag on construction and clears it on destruction, through one helper
 * that returns the system's reason on failure.
 */
#include "support/immutable_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace qumo::testing {
namespace {

// Sets or clears the flag; "" when done, otherwise the system's reason.
std::string SetImmutable(const std::string& path, bool immutable) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    return std::strerror(errno);
  }
  int flags = 0;
  std::string failure;
  // The present flags are read first, so that writing them back changes only the immutable bit.
  if (ioctl(descriptor, FS_IOC_GETFLAGS, &flags) != 0) {
    failure = std::strerror(errno);
  } else {
    flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    if (ioctl(descriptor, FS_IOC_SETFLAGS, &flags) != 0) {
      failure = std::strerror(errno);
    }
  }
  // The reason is already copied into a string, so close cannot alter it through errno.
  close(descriptor);
  return failure;
}

}  // namespace

ImmutableFile::ImmutableFile(std::string path) : path_(std::move(path)) {
  refusal_ = SetImmutable(path_, true);
  held_ = refusal_.empty();
}

ImmutableFile::~ImmutableFile() {
  // Clears the flag only if this object managed to set it.
  if (held_) {
    SetImmutable(path_, false);
  }
}

}  // namespace qumo::testing
