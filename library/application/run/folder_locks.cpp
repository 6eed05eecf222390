#include "application/run/folder_locks.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace qumo {
namespace {

// 0 once `folder` is locked (or its file system has no locks), EWOULDBLOCK
// when another process held it for the whole wait.
int LockWithin(int folder) {
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    if (flock(folder, LOCK_EX | LOCK_NB) == 0) {
      return 0;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      return 0;
    }
    timespec rest = kLockInterval;
    nanosleep(&rest, nullptr);
  }
  return EWOULDBLOCK;
}

}  // namespace

int FolderLocks::Take(const std::vector<int>& folders) {
  Release();
  // Each folder with its identity and its position, in the order of the
  // identities.
  struct Folder {
    std::pair<dev_t, ino_t> identity;
    int descriptor;
    int position;
  };
  std::vector<Folder> ordered;
  for (std::size_t k = 0; k < folders.size(); ++k) {
    struct stat status {};
    if (folders[k] >= 0 && fstat(folders[k], &status) == 0) {
      ordered.push_back({{status.st_dev, status.st_ino}, folders[k], static_cast<int>(k)});
    }
  }
  std::sort(ordered.begin(), ordered.end(), [](const Folder& a, const Folder& b) { return a.identity < b.identity; });
  held_.reserve(ordered.size());
  for (std::size_t k = 0; k < ordered.size(); ++k) {
    // A second descriptor of a folder already locked would wait for this
    // process's own lock.
    if (k > 0 && ordered[k].identity == ordered[k - 1].identity) {
      continue;
    }
    if (LockWithin(ordered[k].descriptor) != 0) {
      Release();
      return ordered[k].position;
    }
    held_.push_back(ordered[k].descriptor);
  }
  return -1;
}

void FolderLocks::Release() {
  for (const int folder : held_) {
    flock(folder, LOCK_UN);
  }
  held_.clear();
}

}  // namespace qumo
