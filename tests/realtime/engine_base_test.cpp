// The state texts of the two streaming engines, through the table helper
// they share, including values outside their state machines.
#include <gtest/gtest.h>

#include <cstdint>

#include "realtime/gait_engine_implementation.h"
#include "realtime/mtbi_implementation.h"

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

}  // namespace
}  // namespace qumo::realtime
