#include "application/run/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qumo {
namespace {

constexpr int kStandardDescriptors = 3;

bool Closed(int descriptor) { return fcntl(descriptor, F_GETFD) == -1 && errno == EBADF; }

// Opens the standard descriptor `descriptor` when it is closed; true when it
// was opened here. An opening takes the lowest free number, the closed one
// itself, unless another thread filled it meanwhile: then it is open, and
// what was opened here goes again.
bool OpenWhenClosed(int descriptor) noexcept {
  if (!Closed(descriptor)) {
    return false;
  }
  int placeholder = open("/dev/null", O_RDWR);
  if (placeholder < 0) {
    placeholder = open("/", O_RDONLY | O_DIRECTORY);
  }
  if (placeholder >= 0 && placeholder != descriptor) {
    close(placeholder);
  }
  return placeholder == descriptor;
}

}  // namespace

void OpenClosedStandardDescriptors() noexcept {
  for (int descriptor = 0; descriptor < kStandardDescriptors; ++descriptor) {
    OpenWhenClosed(descriptor);
  }
}

StandardDescriptorsForTheRun::StandardDescriptorsForTheRun() noexcept {
  for (int descriptor = 0; descriptor < kStandardDescriptors; ++descriptor) {
    if (OpenWhenClosed(descriptor)) {
      opened_[descriptor] = IdentityOf(descriptor);
    }
  }
}

StandardDescriptorsForTheRun::~StandardDescriptorsForTheRun() {
  for (int descriptor = 0; descriptor < kStandardDescriptors; ++descriptor) {
    if (opened_[descriptor] != FileIdentity{} && IdentityOf(descriptor) == opened_[descriptor]) {
      close(descriptor);
    }
  }
}

}  // namespace qumo
