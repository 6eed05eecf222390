// The folder watch the file-keeping tests judge their order by: the kinds
// and names of the events in the order they happened, a wait that returns
// as soon as there is one, and a queue the kernel overflowed, which must be
// reported, never taken for an order in which nothing happened.
#include "support/folder_events.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_directory.h"

namespace qumo::testing {
namespace {

using Kind = FolderEvent::Kind;

// The events as "kind name" lines, for messages that show the order.
std::vector<std::string> Described(const std::vector<FolderEvent>& events) {
  static const char* const kNames[] = {"created", "opened", "written", "moved in", "moved out", "removed"};
  std::vector<std::string> lines;
  for (const FolderEvent& event : events) {
    lines.push_back(std::string(kNames[static_cast<int>(event.kind)]) + " " + event.name);
  }
  return lines;
}

// The kernel's limit on the events queued for one watcher.
long MaxQueuedEvents() {
  long limit = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
  return limit;
}

TEST(FolderEvents, RenamesAndRemovalsAreReportedInTheirOrder) {
  TempDirectory folder;
  FolderEvents events(folder.path(), true);
  std::ofstream(folder.File("a.partial")) << "a";
  ASSERT_EQ(std::rename(folder.File("a.partial").c_str(), folder.File("a").c_str()), 0);
  ASSERT_EQ(std::remove(folder.File("a").c_str()), 0);
  EXPECT_EQ(Described(events.Take()),
            (std::vector<std::string>{"created a.partial", "opened a.partial", "written a.partial",
                                      "moved out a.partial", "moved in a", "removed a"}));
}

TEST(FolderEvents, OnlyTheKindsAskedForAreReported) {
  TempDirectory folder;
  FolderEvents events(folder.path(), {Kind::MovedIn, Kind::Removed});
  std::ofstream(folder.File("b.partial")) << "b";
  ASSERT_EQ(std::rename(folder.File("b.partial").c_str(), folder.File("b").c_str()), 0);
  ASSERT_EQ(std::remove(folder.File("b").c_str()), 0);
  EXPECT_EQ(Described(events.Take()), (std::vector<std::string>{"moved in b", "removed b"}));
}

TEST(FolderEvents, AWaitEndsWithTheFirstEventOrAfterItsTimeout) {
  TempDirectory folder;
  FolderEvents events(folder.path(), {Kind::Created});
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(events.Wait(std::chrono::milliseconds(50)).empty());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
  std::ofstream(folder.File("c")) << "c";
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(Described(events.Wait(std::chrono::seconds(60))), std::vector<std::string>{"created c"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// Writes that alternate between two files are distinct events, which the
// kernel cannot merge; one more than its queue holds makes it drop some.
TEST(FolderEvents, AnOverflowedQueueIsReportedAsDroppedEvents) {
  const long limit = MaxQueuedEvents();
  if (limit <= 0 || limit > (1L << 22)) {
    GTEST_SKIP() << "the kernel's queue limit is unknown or too large to fill: " << limit;
  }
  TempDirectory folder;
  const int files[] = {open(folder.File("x").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644),
                       open(folder.File("y").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)};
  ASSERT_GE(files[0], 0);
  ASSERT_GE(files[1], 0);
  const auto writeAlternately = [&](long writes) {
    for (long k = 0; k < writes; ++k) {
      ASSERT_EQ(write(files[k % 2], "w", 1), 1);
    }
  };
  {
    FolderEvents events(folder.path(), {Kind::Written});
    writeAlternately(limit - 1);
    const std::vector<FolderEvent> taken = events.Take();
    ASSERT_EQ(static_cast<long>(taken.size()), limit - 1) << "writes to two files in turn were merged";
    EXPECT_EQ(taken.front().name, "x");
    EXPECT_EQ(taken[1].name, "y");
  }
  FolderEvents events(folder.path(), {Kind::Written});
  writeAlternately(limit + 10);
  EXPECT_THROW(events.Take(), FolderEventsDropped);
  close(files[0]);
  close(files[1]);
}

}  // namespace
}  // namespace qumo::testing
