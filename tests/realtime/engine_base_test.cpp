// The state texts of the two streaming engines, through the table helper
// they share, including values outside their state machines; the details
// file they share the opening of.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>

#include "foundation/message.h"
#include "hdf/hdf_memory_exhaustion.h"
#include "realtime/gait_engine.h"
#include "realtime/gait_engine_implementation.h"
#include "realtime/mtbi.h"
#include "realtime/mtbi_implementation.h"
#include "support/spawned_program.h"
#include "support/temp_directory.h"

namespace qumo::realtime {
namespace {

TEST(EngineBase, EachEngineNamesItsStatesAndItsOwnTextForAnyOtherValue) {
  struct Case {
    std::int32_t state;
    const char* gait;
    const char* mtbi;
  };
  const Case cases[] = {{0, "Uninitialized", "Uninitialized"},
                        {1, "Estimating Bias", "Calibrating"},
                        {2, "Detecting Steps", "Detecting Cycles"},
                        {3, "", "Error: Invalid state"},
                        {-1, "", "Error: Invalid state"}};
  for (const Case& c : cases) {
    EXPECT_EQ(gait::GaitTrackImplementation::RecordingStateToString(static_cast<gait::recordingStates>(c.state)),
              c.gait)
        << c.state;
    EXPECT_EQ(mtbi::MTBIImplementation::RecordingStateToString(static_cast<mtbi::recordingStates>(c.state)), c.mtbi)
        << c.state;
  }
}

// Once memory has run out inside the HDF5 library of the process, neither
// engine opens a details file through it: the gait engine answers 1, the
// head-movement engine throws STD_EXCEPTION_CAUGHT saying why, and no file
// is made. In a child process: the HDF5 library's lost trust lasts for the
// process.
TEST(EngineBase, NoDetailsFileIsOpenedOnceTheHdfLibraryCannotBeTrusted) {
  testing::TempDirectory folder;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    hdf::NoteHdfAllocationFailure();
    int failures = 0;
    gait::GaitTrack gaitEngine;
    failures |= gaitEngine.SetDetailsFile(folder.File("gait.h5")) == 1 ? 0 : 1;
    mtbi::MTBI headEngine;
    try {
      headEngine.SetDetailsFile(folder.File("head.h5"));
      failures |= 2;
    } catch (const Message& refused) {
      failures |=
          refused.code == STD_EXCEPTION_CAUGHT && refused.specificMessage.find("cannot be trusted") != std::string::npos
              ? 0
              : 2;
    }
    failures |= std::filesystem::is_empty(folder.path()) ? 0 : 4;
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // 1: the gait engine took the file; 2: the head-movement engine did, or
  // refused it otherwise; 4: a file was made.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testing::DescribeWaitStatus(status);
}

}  // namespace
}  // namespace qumo::realtime
