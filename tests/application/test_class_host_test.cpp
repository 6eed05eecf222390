// A host that runs test classes all day in one process (a server, a virtual
// machine that loads the library): runs that keep their files, runs refused
// because their files may not grow, runs that TERM stops and whose signal
// the host's own handler takes, runs during which the host installs
// handlers of its own. After each, the host's process is as the host left
// it: the same descriptors, no removed file held open, every signal handled
// as it was (handler, flags, mask), the same signal mask and new-handler;
// and it ends normally, through the clean-up at exit
// (programs/test_class_host.cpp says what it checks).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "application_run_fixture.h"
#include "support/spawned_program.h"
#include "support/temp_directory.h"
#include "support/whole_file.h"

namespace qumo {
namespace {

class TestClassHost : public testing::ApplicationRunTest {};

TEST_F(TestClassHost, EveryRunLeavesTheHostsProcessAsItFoundIt) {
  const testing::RunResult simulated = RunProgram(QUMO_SIMULATE_RECORDING, {"--scenario", "sway", "--output", "@in.h5"});
  ASSERT_EQ(simulated.status, 0) << simulated.standardError;
  std::filesystem::create_directory(File("runs"));
  testing::TempDirectory streams;
  // Three times each kind of run; a few kilobytes, as prlimit --fsize=20000.
  const pid_t host = testing::SpawnProgram({QUMO_TEST_CLASS_HOST, File("in.h5"), File("runs"), "12", "20000"},
                                           streams.File("out"), streams.File("err"));
  int status = 0;
  ASSERT_EQ(waitpid(host, &status, 0), host);
  const std::string output = testing::ReadWholeFile(streams.File("out"));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the host " << testing::DescribeWaitStatus(status) << "\n"
      << output << testing::ReadWholeFile(streams.File("err"));
  EXPECT_NE(output.find("12 runs, 0 differences"), std::string::npos) << output;
  EXPECT_EQ(output.find("the first run left"), std::string::npos) << output;
}

}  // namespace
}  // namespace qumo
