// The simulate_recording tool run as a child process: files it cannot write
// end with a clear error and status 1, never with an abort; a missing folder
// is found before anything is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "application_run_fixture.h"

namespace qumo {
namespace {

// Adds nothing to the shared fixture; the name only groups the tests. A word such as "@walk.h5"
// and File("walk.h5") name the same file, which lets a test look for what the child process wrote.
class SimulateRecordingProgram : public testing::ApplicationRunTest {};

TEST_F(SimulateRecordingProgram, AFileInAFolderThatDoesNotExistIsAClearError) {
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    std::string missing;
  };
  // The truth case pairs a good -o path with a bad -t path. The check below that walk.h5 is absent
  // therefore shows that both folders are looked at before the first file is written.
  for (const Case& run : {Case{"recording", {"-o", "@absent/walk.h5"}, File("absent/walk.h5")},
                          Case{"truth", {"-o", "@walk.h5", "-t", "@absent/truth.h5"}, File("absent/truth.h5")}}) {
    SCOPED_TRACE(run.name);
    std::vector<std::string> words = {"--scenario", "walking", "--seed", "3"};
    words.insert(words.end(), run.paths.begin(), run.paths.end());
    const testing::RunResult result = RunProgram(QUMO_SIMULATE_RECORDING, words);
    EXPECT_EQ(result.status, 1) << result.standardError;
    EXPECT_EQ(result.standardError, "error: the folder of " + run.missing + " does not exist\n");
    EXPECT_FALSE(std::filesystem::exists(File("walk.h5")));
  }
  // The same scenario and seed succeed once the folder exists, so the failures above come from the
  // paths alone. No -t is given here: the truth file's name, walk_truth.h5, is derived from the -o
  // path.
  const testing::RunResult written =
      RunProgram(QUMO_SIMULATE_RECORDING, {"--scenario", "walking", "--seed", "3", "-o", "@walk.h5"});
  EXPECT_EQ(written.status, 0) << written.standardError;
  EXPECT_TRUE(std::filesystem::exists(File("walk_truth.h5")));
}

TEST_F(SimulateRecordingProgram, AFileTheLibraryCannotCreateIsAClearError) {
  // A folder that already holds the file's name makes creation fail although its parent exists, so
  // the run gets past the missing-folder check.
  std::filesystem::create_directory(File("taken.h5"));
  const testing::RunResult result =
      RunProgram(QUMO_SIMULATE_RECORDING, {"--scenario", "walking", "-o", "@walk.h5", "-t", "@taken.h5"});
  EXPECT_EQ(result.status, 1) << result.standardError;
  // Only the start of the line is compared, as the rest of the text is left open.
  EXPECT_EQ(result.standardError.rfind("error: writing failed: ", 0), 0u) << result.standardError;
}

// --hours is for the days that are written hour by hour, and must be a length.
TEST_F(SimulateRecordingProgram, HoursOnlyForTheDaysAndOnlyALength) {
  struct Case {
    std::vector<std::string> words;
    std::string error;
  };
  for (const Case& run :
       {Case{{"--scenario", "walking", "--hours", "2"},
             "error: --hours is for daily-life-day, lower-back-day and "
             "wrist-lumbar-week\n"},
        Case{{"--scenario", "lower-back-day", "--hours", "0"}, "error: --hours must be above 0 and at most a year\n"},
        Case{{"--scenario", "wrist-lumbar-week", "-f", "4"},
             "error: wrist-lumbar-week is written in format 5 only\n"}}) {
    // The second word is the scenario's name, so each case must begin with --scenario.
    SCOPED_TRACE(run.words[1]);
    std::vector<std::string> words = run.words;
    words.insert(words.end(), {"-o", "@day.h5"});
    const testing::RunResult result = RunProgram(QUMO_SIMULATE_RECORDING, words);
    EXPECT_EQ(result.status, 1) << result.standardError;
    EXPECT_EQ(result.standardError, run.error);
    EXPECT_FALSE(std::filesystem::exists(File("day.h5")));
  }
  // 0.05 hours is 180 s, which keeps the run short. It must follow the loop, whose cases expect
  // day.h5 to be absent.
  const testing::RunResult written = RunProgram(
      QUMO_SIMULATE_RECORDING, {"--scenario", "lower-back-day", "--hours", "0.05", "--seed", "2", "-o", "@day.h5"});
  EXPECT_EQ(written.status, 0) << written.standardError;
  EXPECT_TRUE(std::filesystem::exists(File("day.h5")));
  // Unlike the walking scenario, this one leaves no truth file beside the recording.
  EXPECT_FALSE(std::filesystem::exists(File("day_truth.h5")));
}

}  // namespace
}  // namespace qumo
