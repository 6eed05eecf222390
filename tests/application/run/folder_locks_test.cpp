// The locks under which runs and recoveries move files (folder_locks.h): a
// lock another process holds is waited for a bounded time, then given up
// with nothing held; a folder given twice is locked once, not waited for.
#include "application/run/folder_locks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "support/call_hooks.h"
#include "support/temp_directory.h"

namespace qumo {
namespace {

// A folder opened anew: another holder of its lock than any other opening.
int OpenAnew(const std::string& folder) { return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// Counts the waits for a lock in `waits`, each over at once: the test need
// not sit through them.
testing::CallHooks CountingWaits(int& waits) {
  testing::CallHooks hooks;
  hooks.beforeSleep = [&waits] {
    ++waits;
    return false;
  };
  return hooks;
}

bool LockedElsewhere(const std::string& folder) {
  const int probe = OpenAnew(folder);
  const bool locked = flock(probe, LOCK_EX | LOCK_NB) != 0;
  close(probe);
  return locked;
}

TEST(FolderLocks, ALockHeldElsewhereIsWaitedForThenGivenUpWithNothingHeld) {
  const testing::TempDirectory scratch;
  std::filesystem::create_directory(scratch.File("free"));
  std::filesystem::create_directory(scratch.File("held"));
  const int held = OpenAnew(scratch.File("held"));
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  const int free = OpenAnew(scratch.File("free"));
  const int wanted = OpenAnew(scratch.File("held"));
  int waits = 0;
  {
    const testing::ScopedCallHooks installed(CountingWaits(waits));
    FolderLocks locks;
    EXPECT_EQ(locks.Take({free, wanted}), 1);
  }
  EXPECT_EQ(waits, kLockAttempts);
  EXPECT_FALSE(LockedElsewhere(scratch.File("free")));
  // Once the other holder lets go, it is taken, and held until released.
  close(held);
  FolderLocks locks;
  EXPECT_EQ(locks.Take({free, wanted}), -1);
  EXPECT_TRUE(LockedElsewhere(scratch.File("free")));
  EXPECT_TRUE(LockedElsewhere(scratch.File("held")));
  locks.Release();
  EXPECT_FALSE(LockedElsewhere(scratch.File("held")));
  close(free);
  close(wanted);
}

TEST(FolderLocks, AFolderGivenTwiceIsLockedOnce) {
  const testing::TempDirectory scratch;
  const int first = OpenAnew(scratch.path());
  const int second = OpenAnew(scratch.path());
  int waits = 0;
  const testing::ScopedCallHooks installed(CountingWaits(waits));
  FolderLocks locks;
  EXPECT_EQ(locks.Take({first, -1, second}), -1);
  EXPECT_EQ(waits, 0);
  EXPECT_TRUE(LockedElsewhere(scratch.path()));
  locks.Release();
  close(first);
  close(second);
}

}  // namespace
}  // namespace qumo
