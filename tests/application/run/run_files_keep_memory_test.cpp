// Memory that runs out while a run keeps its files (RunFiles::Keep), at any
// allocation of the keeping, together with a move that fails at any step:
// the moves and the way back make no allocation, so they are never stopped
// half-way, and the report is true. After each: the new files all in place
// and kept, or every earlier file back and "Nothing was replaced", or the
// report names each earlier file that did not go back and where it is. No
// file is ever lost.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "application/application_run_fixture.h"
#include "application/run/run_files.h"
#include "run_files_fixture.h"
#include "support/allocation_failure.h"
#include "support/call_hooks.h"
#include "support/spawned_program.h"
#include "support/temp_directory.h"
#include "support/whole_file.h"

namespace qumo {
namespace {

using testing::Contains;
using testing::ReadWholeFile;
using testing::WriteText;

// The run's files (short names: the call hooks allocate nothing for them),
// one that takes an earlier file's place and one that has none.
const std::vector<std::string> kNames = {"out.txt", "log.txt"};
const std::vector<std::string> kWithEarlier = {"out.txt"};

std::string EarlierOf(const std::string& name) { return "earlier " + name + "\n"; }
std::string NewOf(const std::string& name) { return "new " + name + "\n"; }

struct Ending {
  bool kept = false;
  std::string report;
  bool allocationFailed = false;
  bool stepFailed = false;
};

// One run whose keeping has its `nth` allocation fail (0: none) and its
// `step`-th folder call fail with EIO (0: none), in a child process whose
// standard error, where the run's filter of it writes the report, is a file.
Ending KeepWithFailures(const testing::TempDirectory& folder, std::uint64_t nth, int step) {
  for (const std::string& name : kWithEarlier) {
    WriteText(folder.File(name), EarlierOf(name));
  }
  constexpr int kKept = 1;
  constexpr int kAllocationFailed = 2;
  constexpr int kStepFailed = 4;
  const testing::TempDirectory streams;
  const int status = testing::InChild(
      [&] {
        RunFiles files("test");
        std::vector<WrittenPath> written;
        for (const std::string& name : kNames) {
          written.push_back({"-o", folder.File(name)});
        }
        const RunFiles::Created created = files.Create({}, written, false);
        for (std::size_t k = 0; k < kNames.size(); ++k) {
          WriteText(created.text[k], NewOf(kNames[k]));
        }
        int calls = 0;
        bool stepFailed = false;
        testing::CallHooks hooks;
        hooks.beforeFolderCall = [&](const testing::FolderCall&) {
          if (++calls != step) {
            return 0;
          }
          stepFailed = true;
          return EIO;
        };
        const testing::ScopedCallHooks installed(hooks);
        const testing::FailingAllocation failing(nth);
        const bool kept = files.Keep();
        return (kept ? kKept : 0) | (failing.Failed() ? kAllocationFailed : 0) | (stepFailed ? kStepFailed : 0);
      },
      streams.File("err"));
  EXPECT_TRUE(WIFEXITED(status)) << testing::DescribeWaitStatus(status);
  const int ended = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
  Ending ending;
  ending.kept = (ended & kKept) != 0;
  ending.allocationFailed = (ended & kAllocationFailed) != 0;
  ending.stepFailed = (ended & kStepFailed) != 0;
  ending.report = ReadWholeFile(streams.File("err"));
  return ending;
}

// Every earlier file and every new one is somewhere under the folder, and
// the final names hold what the report says.
void ExpectNothingLost(const testing::TempDirectory& folder, const Ending& ending) {
  const std::map<std::string, std::string> files = testing::FilesUnder(folder.path());
  const auto somewhere = [&](const std::string& content) {
    for (const auto& [path, held] : files) {
      if (held == content) {
        return true;
      }
    }
    return false;
  };
  for (const std::string& name : kWithEarlier) {
    EXPECT_TRUE(ending.kept || somewhere(EarlierOf(name))) << name << " lost its earlier file\n" << ending.report;
  }
  if (ending.kept) {
    for (const std::string& name : kNames) {
      EXPECT_EQ(ReadWholeFile(folder.File(name)), NewOf(name));
    }
    // A removal that failed leaves the run's folder, which the report names.
    if (!Contains(ending.report, "could not be removed")) {
      EXPECT_EQ(testing::RunFoldersUnder(folder.path()), std::vector<std::string>{}) << ending.report;
    }
    return;
  }
  ASSERT_EQ(ending.report.rfind("STD_EXCEPTION_CAUGHT\n", 0), 0u) << ending.report;
  if (Contains(ending.report, "Nothing was replaced: the earlier files are as they were.")) {
    for (const std::string& name : kWithEarlier) {
      EXPECT_EQ(ReadWholeFile(folder.File(name)), EarlierOf(name)) << ending.report;
    }
    EXPECT_FALSE(std::filesystem::exists(folder.File("log.txt"))) << ending.report;
    return;
  }
  // Each earlier file that is not at its name is where the report says.
  std::string named;
  static const std::regex kWhere("its earlier file is at '([^']*)'");
  for (std::sregex_iterator at(ending.report.begin(), ending.report.end(), kWhere), end; at != end; ++at) {
    named += ReadWholeFile((*at)[1].str());
  }
  for (const std::string& name : kWithEarlier) {
    if (ReadWholeFile(folder.File(name)) != EarlierOf(name)) {
      EXPECT_TRUE(Contains(named, EarlierOf(name))) << name << "\n" << ending.report;
    }
  }
}

TEST(RunFilesKeepMemory, AnAllocationThatFailsAtAnyStepOfTheKeepingLosesNoFile) {
  for (int step = 0;; ++step) {
    SCOPED_TRACE("folder call " + std::to_string(step) + " fails");
    bool stepReached = step == 0;
    for (std::uint64_t nth = 1;; ++nth) {
      SCOPED_TRACE("allocation " + std::to_string(nth) + " fails");
      testing::TempDirectory folder(testing::ScratchOn::kMemory);
      const Ending ending = KeepWithFailures(folder, nth, step);
      ExpectNothingLost(folder, ending);
      stepReached = stepReached || ending.stepFailed;
      if (!ending.allocationFailed || ::testing::Test::HasFailure()) {
        break;
      }
    }
    if (!stepReached || ::testing::Test::HasFailure()) {
      break;
    }
  }
}

}  // namespace
}  // namespace qumo
