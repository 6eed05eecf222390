// Two runs of the same files that reach their moves together, one of them
// stopped at any step of its keeping while the other keeps its own, or both
// at once without stops (their moves slowed down so that they overlap): they
// move their files one after the other, so that every name holds the files
// of one run, and what each says is true: a run that kept its files had them
// all in place, one that could not keep them (it waited too long for the
// other) replaced nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "application/application_run_fixture.h"
#include "run_files_fixture.h"
#include "run_recovery_fixture.h"
#include "support/temp_directory.h"
#include "support/whole_file.h"

namespace qumo {
namespace {

using testing::Contains;

const testing::Layout kSharedLayout = {
    "two folders", {"a/out.h5", "b/det.h5", "a/run.log"}, {"a/out.h5", "b/det.h5", "a/run.log"}};

// How one of the two runs ended.
struct RunEnd {
  int status = -1;
  std::string report;
};

RunEnd EndOf(pid_t run, const std::string& standardError) {
  int status = 0;
  EXPECT_EQ(waitpid(run, &status, 0), run);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testing::ReadWholeFile(standardError)};
}

// Every name holds the files of one of the runs, that run kept them, and a
// run that kept none says that it replaced nothing.
void ExpectOneOfTheRuns(const std::string& root, const std::map<std::string, RunEnd>& ends) {
  const std::map<std::string, std::string> files = testing::FilesUnder(root);
  bool oneRun = false;
  for (const auto& [tag, end] : ends) {
    if (files == testing::SetsOf(kSharedLayout, tag).kept) {
      oneRun = true;
      EXPECT_EQ(end.status, testing::kRunKept) << tag << " has its files in place, but said\n" << end.report;
    }
    if (end.status != testing::kRunKept) {
      EXPECT_EQ(end.status, testing::kRunNotKept) << tag;
      EXPECT_TRUE(Contains(end.report, "Nothing was replaced: the earlier files are as they were.")) << end.report;
    }
  }
  EXPECT_TRUE(oneRun) << "not the files of one run\n" << testing::Tree(root);
  EXPECT_EQ(testing::RunFoldersUnder(root), std::vector<std::string>{});
}

TEST(RunFilesConcurrent, TwoRunsOfTheSameFilesOneStoppedAtAnyStepLeaveTheFilesOfOneRun) {
  for (int n = 1;; ++n) {
    SCOPED_TRACE("the first run stopped before call " + std::to_string(n));
    const testing::TempDirectory folder(testing::ScratchOn::kMemory);
    const std::string root = folder.path();
    testing::WriteEarlierFiles(folder, kSharedLayout);
    testing::RunPlan first;
    first.root = root;
    first.layout = &kSharedLayout;
    first.tag = "first";
    first.stopAt = n;
    first.signal = SIGSTOP;
    first.standardError = folder.File("first.err");
    const pid_t firstRun = testing::StartRun(first);
    int status = 0;
    ASSERT_EQ(waitpid(firstRun, &status, WUNTRACED), firstRun);
    if (!WIFSTOPPED(status)) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == testing::kRunKept) << status;
      break;
    }
    // The second run gives up at once where it would wait for the first.
    testing::RunPlan second = first;
    second.tag = "second";
    second.stopAt = 0;
    second.impatient = true;
    second.standardError = folder.File("second.err");
    const RunEnd secondEnd = EndOf(testing::StartRun(second), second.standardError);
    if (secondEnd.status != testing::kRunKept) {
      EXPECT_TRUE(Contains(secondEnd.report, "locked for more than 10 s while it moved files")) << secondEnd.report;
    }
    kill(firstRun, SIGCONT);
    const RunEnd firstEnd = EndOf(firstRun, first.standardError);
    std::remove(first.standardError.c_str());
    std::remove(second.standardError.c_str());
    ExpectOneOfTheRuns(root, {{"first", firstEnd}, {"second", secondEnd}});
    if (::testing::Test::HasFailure()) {
      return;
    }
  }
}

TEST(RunFilesConcurrent, TwoRunsOfTheSameFilesThatEndTogetherLeaveTheFilesOfOneRun) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const testing::TempDirectory folder(testing::ScratchOn::kMemory);
    const std::string root = folder.path();
    testing::WriteEarlierFiles(folder, kSharedLayout);
    int start[2] = {-1, -1};
    ASSERT_EQ(pipe2(start, O_CLOEXEC), 0);
    std::map<std::string, pid_t> runs;
    for (const char* tag : {"first", "second"}) {
      testing::RunPlan plan;
      plan.root = root;
      plan.layout = &kSharedLayout;
      plan.tag = tag;
      plan.startKeeping = start[0];
      plan.slow = true;
      plan.standardError = folder.File(std::string(tag) + ".err");
      runs[tag] = testing::StartRun(plan);
    }
    // One byte for each: both go on at once.
    EXPECT_EQ(write(start[1], "gg", 2), 2);
    close(start[0]);
    close(start[1]);
    std::map<std::string, RunEnd> ends;
    for (const auto& [tag, run] : runs) {
      ends[tag] = EndOf(run, folder.File(tag + ".err"));
      std::remove(folder.File(tag + ".err").c_str());
    }
    ExpectOneOfTheRuns(root, ends);
    for (const auto& [tag, end] : ends) {
      EXPECT_EQ(end.status, testing::kRunKept) << tag << "\n" << end.report;
    }
    if (::testing::Test::HasFailure()) {
      return;
    }
  }
}

}  // namespace
}  // namespace qumo
