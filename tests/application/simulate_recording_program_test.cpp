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

class SimulateRecordingProgram : public testing::ApplicationRunTest {};

TEST_F(SimulateRecordingProgram, AFileInAFolderThatDoesNotExistIsAClearError) {
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    std::string missing;
  };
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
  const testing::RunResult written =
      RunProgram(QUMO_SIMULATE_RECORDING, {"--scenario", "walking", "--seed", "3", "-o", "@walk.h5"});
  EXPECT_EQ(written.status, 0) << written.standardError;
  EXPECT_TRUE(std::filesystem::exists(File("walk_truth.h5")));
}

TEST_F(SimulateRecordingProgram, AFileTheLibraryCannotCreateIsAClearError) {
  std::filesystem::create_directory(File("taken.h5"));
  const testing::RunResult result =
      RunProgram(QUMO_SIMULATE_RECORDING, {"--scenario", "walking", "-o", "@walk.h5", "-t", "@taken.h5"});
  EXPECT_EQ(result.status, 1) << result.standardError;
  EXPECT_EQ(result.standardError.rfind("error: writing failed: ", 0), 0u) << result.standardError;
}

}  // namespace
}  // namespace qumo
