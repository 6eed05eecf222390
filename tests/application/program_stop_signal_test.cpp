// A program stopped by TERM the moment its details file has
// its final name, as the finished files are being moved into place: the
// output and details files are then both the run's own or both the earlier
// ones, never one of each, and no temporary file is left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "application_run_fixture.h"
#include "support/build_variant.h"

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
};

void PrintTo(const StoppedProgram& program, std::ostream* out) { *out << program.name; }

class ProgramStopSignal : public testing::ApplicationRunTest, public ::testing::WithParamInterface<StoppedProgram> {};

// The file's identity on disk: a file moved into place is another one.
ino_t Inode(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

TEST_P(ProgramStopSignal, ASignalWhileTheFilesAreMovedLeavesThemBothNewOrBothOld) {
  WriteInput("in.h5");
  std::vector<std::string> words = {"-i", "@in.h5", GetParam().resultsOption, "@out.h5", "-d", "@det.h5"};
  words.insert(words.end(), GetParam().required.begin(), GetParam().required.end());
  for (int attempt = 0; attempt < 5; ++attempt) {
    SCOPED_TRACE(attempt);
    WriteOldResults("out.h5");
    WriteOldResults("det.h5");
    const std::string oldOutput = ReadWholeFile(File("out.h5"));
    const std::string oldDetails = ReadWholeFile(File("det.h5"));
    const ino_t oldDetailsInode = Inode(File("det.h5"));

    const pid_t child = StartProgram(testing::ProgramPath(GetParam().name), words);
    int status = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Inode(File("det.h5")) == oldDetailsInode && std::chrono::steady_clock::now() < deadline) {
      if (waitpid(child, &status, WNOHANG) == child) {
        ended = true;
        break;
      }
    }
    if (!ended) {
      kill(child, SIGTERM);
      ASSERT_EQ(waitpid(child, &status, 0), child);
    }
    const bool newOutput = ReadWholeFile(File("out.h5")) != oldOutput;
    const bool newDetails = ReadWholeFile(File("det.h5")) != oldDetails;
    EXPECT_TRUE(newDetails || !ended) << "the run ended without moving its details file into place";
    EXPECT_EQ(newOutput, newDetails);
    for (const std::string& entry : FolderEntries()) {
      EXPECT_EQ(entry.find(".partial-"), std::string::npos) << entry;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramStopSignal,
    ::testing::Values(StoppedProgram{"SiteCheck", "-o", {}}, StoppedProgram{"PlanarMotionReport", "-o", {"-j", "knee"}},
                      StoppedProgram{"MotionRangeReport", "-o", {}}, StoppedProgram{"JointAngleReport", "-o", {}},
                      StoppedProgram{"PassiveDayReport", "-z", {}}, StoppedProgram{"ContinuousDayReport", "-o", {}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qumo
