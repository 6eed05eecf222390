// How every program moves its finished files into place: renamed one right
// after the other, with no write of any of them in between (so that a KILL
// has the least chance to fall between two), and, when stopped by TERM the
// moment its details file has its final name, all of them (output, details,
// SiteCheck's code tables) the run's own or all the earlier ones, never a
// mixture, with no temporary file left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "application_run_fixture.h"
#include "foundation/message_code.h"
#include "support/build_variant.h"
#include "support/folder_events.h"

namespace qumo {
namespace {

using testing::ReadWholeFile;

struct StoppedProgram {
  std::string name;
  // The option of the file beside the details file: the output, or the day
  // report's results.
  std::string resultsOption;
  // Words a run needs besides -i, the results and -d.
  std::vector<std::string> required;
  // Further files the run writes (names in the scratch folder), beside the
  // option that names each.
  std::vector<std::pair<std::string, std::string>> more = {};
};

void PrintTo(const StoppedProgram& program, std::ostream* out) { *out << program.name; }

class ProgramStopSignal : public testing::ApplicationRunTest, public ::testing::WithParamInterface<StoppedProgram> {};

// The file's identity on disk: a file moved into place is another one.
ino_t Inode(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Waits until `ready` holds or the child ends by itself, then stops it with
// TERM; returns its wait status, and in `ended` whether it ended by itself.
int StopWhen(pid_t child, const std::function<bool()>& ready, bool& ended) {
  int status = 0;
  ended = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ready() && std::chrono::steady_clock::now() < deadline) {
    if (waitpid(child, &status, WNOHANG) == child) {
      ended = true;
      return status;
    }
  }
  kill(child, SIGTERM);
  EXPECT_EQ(waitpid(child, &status, 0), child);
  return status;
}

constexpr char kEarlierTable[] = "an earlier table\n";

std::vector<std::string> RunWords(const StoppedProgram& program) {
  std::vector<std::string> words = {"-i", "@in.h5", program.resultsOption, "@out.h5", "-d", "@det.h5"};
  words.insert(words.end(), program.required.begin(), program.required.end());
  for (const auto& [option, name] : program.more) {
    words.push_back(option);
    words.push_back("@" + name);
  }
  return words;
}

TEST_P(ProgramStopSignal, ASignalWhileTheFilesAreMovedLeavesThemAllNewOrAllOld) {
  WriteInput("in.h5");
  const std::vector<std::string> words = RunWords(GetParam());
  for (int attempt = 0; attempt < 5; ++attempt) {
    SCOPED_TRACE(attempt);
    WriteOldResults("out.h5");
    WriteOldResults("det.h5");
    for (const auto& [option, name] : GetParam().more) {
      WriteText(name, kEarlierTable);
    }
    const std::string oldOutput = ReadWholeFile(File("out.h5"));
    const std::string oldDetails = ReadWholeFile(File("det.h5"));
    const ino_t oldDetailsInode = Inode(File("det.h5"));

    const pid_t child = StartProgram(testing::ProgramPath(GetParam().name), words);
    bool ended = false;
    StopWhen(
        child, [&] { return Inode(File("det.h5")) != oldDetailsInode; }, ended);
    const bool newOutput = ReadWholeFile(File("out.h5")) != oldOutput;
    const bool newDetails = ReadWholeFile(File("det.h5")) != oldDetails;
    EXPECT_TRUE(newDetails || !ended) << "the run ended without moving its details file into place";
    EXPECT_EQ(newOutput, newDetails);
    for (const auto& [option, name] : GetParam().more) {
      EXPECT_EQ(ReadWholeFile(File(name)) != kEarlierTable, newDetails) << option;
    }
    for (const std::string& entry : FolderEntries()) {
      EXPECT_EQ(entry.find(".partial-"), std::string::npos) << entry;
    }
  }
}

// Between the first rename of a finished file to its final name and the
// last, nothing is written to any file of the folder.
TEST_P(ProgramStopSignal, TheFinishedFilesAreRenamedOneRightAfterTheOther) {
  WriteInput("in.h5");
  WriteText("run.log", "an earlier run\n");
  std::vector<std::string> words = RunWords(GetParam());
  words.insert(words.end(), {"-l", "@run.log", "-L", "debug"});
  testing::FolderEvents events(File(""), true);
  const testing::RunResult run = RunProgram(testing::ProgramPath(GetParam().name), words);
  ASSERT_NE(run.status, -1) << run.standardError;
  std::vector<std::string> moved;
  std::vector<std::string> writtenBetween;
  std::vector<std::string> writtenSinceFirstMove;
  for (const testing::FolderEvent& event : events.Take()) {
    if (event.kind == testing::FolderEvent::Kind::MovedIn) {
      moved.push_back(event.name);
      writtenBetween.insert(writtenBetween.end(), writtenSinceFirstMove.begin(), writtenSinceFirstMove.end());
      writtenSinceFirstMove.clear();
    } else if (event.kind == testing::FolderEvent::Kind::Written && !moved.empty()) {
      writtenSinceFirstMove.push_back(event.name);
    }
  }
  std::vector<std::string> expected = {"out.h5", "det.h5"};
  for (const auto& [option, name] : GetParam().more) {
    expected.push_back(name);
  }
  for (const std::string& name : expected) {
    EXPECT_NE(std::find(moved.begin(), moved.end(), name), moved.end()) << name << " was not moved into place";
  }
  EXPECT_TRUE(writtenBetween.empty()) << "written between two renames: " << writtenBetween.front();
}

class SiteCheckTables : public testing::ApplicationRunTest {};

// TERM once SiteCheck has written a code table: the tables, written under
// their temporary names, go with the other temporary files, and every
// earlier file stays (a run that ends before the signal leaves all new).
TEST_F(SiteCheckTables, AStopSignalAfterTheTablesLeavesEveryEarlierFile) {
  WriteInput("in.h5");
  int stopped = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    SCOPED_TRACE(attempt);
    WriteOldResults("out.h5");
    WriteOldResults("det.h5");
    WriteText("codes.tsv", kEarlierTable);
    WriteText("metrics.tsv", kEarlierTable);
    const std::string oldOutput = ReadWholeFile(File("out.h5"));
    const pid_t child = StartProgram(testing::ProgramPath("SiteCheck"),
                                     {"-i", "@in.h5", "-o", "@out.h5", "-d", "@det.h5", "-c", "@codes.tsv", "-m",
                                      "@metrics.tsv", "-L", "debug", "-l", "@run.log"});
    const auto tableWritten = [&] {
      std::error_code missing;
      const std::vector<std::string> partialTables = TemporaryFilesOf("codes.tsv");
      const std::uintmax_t partialSize =
          partialTables.empty() ? 0 : std::filesystem::file_size(partialTables.front(), missing);
      return ReadWholeFile(File("codes.tsv")) != kEarlierTable || (!missing && partialSize > 0);
    };
    bool ended = false;
    const int status = StopWhen(child, tableWritten, ended);
    const bool byTheSignal = WIFSIGNALED(status);
    stopped += byTheSignal ? 1 : 0;
    EXPECT_EQ(ReadWholeFile(File("codes.tsv")) != kEarlierTable, !byTheSignal);
    EXPECT_EQ(ReadWholeFile(File("metrics.tsv")) != kEarlierTable, !byTheSignal);
    EXPECT_EQ(ReadWholeFile(File("out.h5")) != oldOutput, !byTheSignal);
    for (const std::string& entry : FolderEntries()) {
      EXPECT_EQ(entry.find(".partial-"), std::string::npos) << entry;
    }
  }
  EXPECT_GT(stopped, 0) << "no run was stopped before it ended";
}

// A code table whose temporary file someone removes while the run lasts: the
// run keeps none of its files (48) instead of leaving the earlier table
// beside the new output.
TEST_F(SiteCheckTables, ATableRemovedWhileTheRunLastsKeepsEveryEarlierFile) {
  WriteInput("in.h5");
  int removed = 0;
  for (int attempt = 0; attempt < 5 && removed == 0; ++attempt) {
    SCOPED_TRACE(attempt);
    WriteOldResults("out.h5");
    WriteText("codes.tsv", kEarlierTable);
    const std::string oldOutput = ReadWholeFile(File("out.h5"));
    const pid_t child =
        StartProgram(testing::ProgramPath("SiteCheck"),
                     {"-i", "@in.h5", "-o", "@out.h5", "-c", "@codes.tsv", "-L", "debug", "-l", "@run.log"});
    int status = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::error_code missing;
    std::string partialTable;
    const auto tableWritten = [&] {
      const std::vector<std::string> partialTables = TemporaryFilesOf("codes.tsv");
      partialTable = partialTables.empty() ? "" : partialTables.front();
      return !partialTable.empty() && std::filesystem::file_size(partialTable, missing) > 0 && !missing;
    };
    while (!tableWritten() && std::chrono::steady_clock::now() < deadline) {
      if (waitpid(child, &status, WNOHANG) == child) {
        ended = true;
        break;
      }
    }
    if (ended) {
      continue;
    }
    removed += std::filesystem::remove(partialTable) ? 1 : 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (removed == 0) {
      continue;
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), STD_EXCEPTION_CAUGHT);
    EXPECT_EQ(ReadWholeFile(File("codes.tsv")), kEarlierTable);
    EXPECT_EQ(ReadWholeFile(File("out.h5")), oldOutput);
    for (const std::string& entry : FolderEntries()) {
      EXPECT_EQ(entry.find(".partial-"), std::string::npos) << entry;
    }
  }
  EXPECT_GT(removed, 0) << "every run ended before its table could be removed";
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramStopSignal,
    ::testing::Values(StoppedProgram{"AnkleWalkReport", "-o", {}},
                      StoppedProgram{"SiteCheck", "-o", {}, {{"-c", "codes.tsv"}, {"-m", "metrics.tsv"}}},
                      StoppedProgram{"PlanarMotionReport", "-o", {"-j", "knee"}},
                      StoppedProgram{"MotionRangeReport", "-o", {}}, StoppedProgram{"JointAngleReport", "-o", {}},
                      StoppedProgram{"PassiveDayReport", "-z", {}}, StoppedProgram{"ContinuousDayReport", "-o", {}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qumo
