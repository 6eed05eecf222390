// A test program built like the programs that run a test class (default
// construction, SetInputArguments(argc, argv), RunApplication as the exit
// status), run as a child process: its exit statuses, its console, and files
// that another program can open once it has ended.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "application_run_fixture.h"
#include "foundation/message.h"
#include "support/build_variant.h"
#include "support/hdf_read_back.h"

namespace qumo {
namespace {

namespace fs = std::filesystem;

using testing::AttributeDouble;
using testing::HasRootAttribute;
using testing::OpenForReading;
using testing::RunResult;

class TestProgram : public testing::ApplicationRunTest {
 protected:
  RunResult RunProgram(const std::vector<std::string>& words) const {
    return ApplicationRunTest::RunProgram(testing::ApplicationTestProgram(), words);
  }
};

TEST_F(TestProgram, ParserExitsTouchNoFile) {
  WriteInput("in.h5");
  const std::vector<std::string> before = FolderEntries();

  const RunResult noArguments = RunProgram({});
  EXPECT_EQ(noArguments.status, 1);
  EXPECT_NE(noArguments.standardError.find("Required argument missing: inputFile"), std::string::npos);

  const RunResult version = RunProgram({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_NE(version.standardOutput.find("version: 0.1"), std::string::npos) << version.standardOutput;

  const RunResult help = RunProgram({"-i", "@in.h5", "-o", "@out.h5", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.standardOutput.find("--skipAnkleGait"), std::string::npos);

  EXPECT_EQ(FolderEntries(), before);
}

// The programs end without the clean-up at exit, where the sanitized build
// checks for leaks: they are checked at their end all the same, and a leak
// ends the run with the sanitizer's report instead of the run's status.
TEST_F(TestProgram, ALeakIsReportedInTheSanitizedBuild) {
  if (!testing::SanitizedBuild()) {
    GTEST_SKIP() << "Only the sanitized build checks for leaks.";
  }
  WriteInput("in.h5");
  const RunResult result = RunProgram({"--test-class=Leaking", "-i", "@in.h5", "-o", "@out.h5"});
  EXPECT_NE(result.status, 0);
  EXPECT_TRUE(testing::Contains(result.standardError, "ERROR: LeakSanitizer: detected memory leaks"))
      << result.standardError;
  EXPECT_TRUE(testing::Contains(result.standardError, "Direct leak of 4099 byte(s) in 1 object(s)"))
      << result.standardError;
}

TEST_F(TestProgram, ReturnsTheRunStatus) {
  WriteInput("in.h5");
  const std::string notARecording = WriteOldResults("not_a_recording.h5");
  const MessageCode loaderCode = testing::RecordingModelRefusal(notARecording);

  struct Case {
    std::string name;
    std::vector<std::string> words;
    int status;
  };
  for (const Case& run : {Case{"valid run", {"-i", "@in.h5", "-o", "@out.h5", "-d", "@details.h5"}, 0},
                          Case{"missing input", {"-i", "@missing.h5", "-o", "@out.h5"}, INVALID_FILE},
                          Case{"input as output", {"-i", "@in.h5", "-o", "@in.h5"}, INVALID_ARGUMENT},
                          Case{"recording refused",
                               {"-i", "@not_a_recording.h5", "-o", "@out.h5", "-d", "@details.h5"},
                               static_cast<int>(loaderCode)}}) {
    SCOPED_TRACE(run.name);
    const RunResult result = RunProgram(run.words);
    EXPECT_EQ(result.status, run.status) << result.standardError;
    EXPECT_EQ(result.standardError.empty(), run.status == 0) << result.standardError;
  }
}

TEST_F(TestProgram, FilesAreCompleteOnceTheProgramHasEnded) {
  WriteInput("in.h5");
  const RunResult result = RunProgram({"-i", "@in.h5", "-o", "@out.h5", "-d", "@details.h5", "-l", "@run.log"});
  ASSERT_EQ(result.status, 0) << result.standardError;
  EXPECT_EQ(AttributeDouble(OpenForReading(File("details.h5")), "/", "finishedProcessing"), 1.0);
  EXPECT_TRUE(HasRootAttribute(File("out.h5"), "BuildVersion"));
  EXPECT_TRUE(fs::exists(File("run.log")));
}

}  // namespace
}  // namespace qumo
