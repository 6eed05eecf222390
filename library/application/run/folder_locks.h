// The locks under which one process at a time looks for unfinished runs in
// a folder and moves files into or out of it: a run from its check for
// unfinished runs of its files to the removal of its folders, a recovery
// (qumo-recover-run) while it acts. Two runs of the same files that end at
// once then move their files one after the other, never some of each.
//
// Each lock is an exclusive flock on a folder, taken in one order by every
// process (that of the folders' identities), so that two never wait for
// each other; a lock another process holds is waited for at most
// kLockAttempts times kLockInterval, never for ever. A file system without
// such locks (some network file systems) leaves its folders unlocked.
#pragma once

#include <ctime>
#include <vector>

namespace qumo {

inline constexpr int kLockAttempts = 200;
inline constexpr timespec kLockInterval{0, 50'000'000};
// The longest wait for one lock, in seconds, as reports give it.
inline constexpr int kLockPatienceSeconds = 10;
static_assert(kLockAttempts * kLockInterval.tv_nsec == kLockPatienceSeconds * 1'000'000'000LL);

class FolderLocks {
 public:
  FolderLocks() = default;
  ~FolderLocks() { Release(); }
  FolderLocks(const FolderLocks&) = delete;
  FolderLocks& operator=(const FolderLocks&) = delete;

  // Locks each folder of `folders` (open descriptors, which stay open while
  // the locks are held; -1 and a folder given twice count once). Returns -1
  // once all are held, or the position in `folders` of one that another
  // process held for longer than the wait, with none held.
  int Take(const std::vector<int>& folders);
  // Releases every lock held.
  void Release();

 private:
  std::vector<int> held_;
};

}  // namespace qumo
