/*
 * Checks that a companion file shares the fate of its run. One function inspects what a kept run
 * left; the other reruns the test in a child process under a file-size limit and compares the
 * folder before and after. The second takes its limit from the sizes of existing files, so a
 * complete run must have written them first.
 */
#include "companion_keeping.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "application_run_fixture.h"
#include "folder_changes.h"
#include "foundation/message_code.h"
#include "limited_child_run.h"
#include "support/hdf_read_back.h"

namespace qumo::testing {

void ExpectTheCompanionKept(const std::string& folder, const std::string& companion, const std::string& member) {
  // ASSERT leaves this function only, before the open below would throw on a file that is not
  // HDF5.
  ASSERT_TRUE(H5::H5File::isHdf5(companion)) << "not the engine's details: " << ReadWholeFile(companion);
  EXPECT_TRUE(OpenForReading(companion).nameExists(member));
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(Contains(name, ".partial-") || Contains(name, ".earlier-")) << name;
  }
}

void ExpectACompanionOverTheLimitToKeepNothing(const std::function<std::unique_ptr<Application>()>& makeTest,
                                               const std::vector<std::string>& commandLine, const std::string& folder,
                                               const std::string& companion, const std::vector<std::string>& others) {
  std::uintmax_t largestOther = 0;
  for (const std::string& other : others) {
    largestOther = std::max(largestOther, std::filesystem::file_size(other));
  }
  const std::uintmax_t companionSize = std::filesystem::file_size(companion);
  // With 200 for the largest other file and a companion of 300 the limit is 250, which only the
  // companion exceeds. With a companion of 80 it is 40, and other files may fail first.
  const std::uint64_t limit = companionSize > largestOther ? (largestOther + companionSize) / 2 : companionSize / 2;
  for (const bool earlierCompanion : {true, false}) {
    SCOPED_TRACE(earlierCompanion ? "with an earlier companion" : "without one");
    if (earlierCompanion) {
      // The temporary stream closes at the end of the statement, so the text is on disk before the
      // snapshot.
      std::ofstream(companion) << "an earlier engine's details\n";
    } else {
      std::filesystem::remove(companion);
    }
    const std::map<std::string, EntryState> before = Snapshot(folder);
    const LimitedRun limited = RunInLimitedChild(makeTest, commandLine, limit);
    // The exit status means something only after a normal exit; a child killed by the limit's
    // signal fails here.
    EXPECT_TRUE(WIFEXITED(limited.waitStatus) && WEXITSTATUS(limited.waitStatus) == STD_EXCEPTION_CAUGHT)
        << limited.waitStatus << "\n"
        << limited.standardError;
    if (companionSize > largestOther) {
      EXPECT_TRUE(Contains(limited.standardError, "Could not write -d '" + companion + "': File too large."))
          << limited.standardError;
    }
    EXPECT_TRUE(Contains(limited.standardError, "File too large")) << limited.standardError;
    EXPECT_EQ(ChangedEntries(before, Snapshot(folder)), std::vector<std::string>{});
    EXPECT_EQ(std::filesystem::exists(companion), earlierCompanion);
  }
}

}  // namespace qumo::testing
