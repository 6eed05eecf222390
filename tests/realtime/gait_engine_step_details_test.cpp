// A step's details group, and a step that the pipeline cannot use: it is
// kept with status 6, written like any rejected step, and gives no entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "realtime/gait_engine_implementation.h"
#include "support/hdf_read_back.h"
#include "support/temp_directory.h"

namespace qumo::realtime::gait {
namespace {

// Checks how a step number becomes a group path, then runs one hand-built step through the
// pipeline and reads the resulting HDF5 file back. The step goes straight into the engine's
// left-foot queue, so no samples are processed and no detection runs. Its outcome is compared in
// three places: the queued step itself, the feedback metrics and the file.
TEST(GaitTrackStepDetails, GroupNamesAreZeroFilledToThreeDigits) {
  // Three digits is a minimum width, not a limit: 1000 keeps all four of its digits.
  const std::pair<int, const char*> cases[] = {
      {0, "/Steps/Step000"}, {7, "/Steps/Step007"}, {999, "/Steps/Step999"}, {1000, "/Steps/Step1000"}};
  for (const auto& [number, path] : cases) {
    EXPECT_EQ(StepGroupPath(number), path);
  }
}

// A left-foot step of 10 rows, still at rows 1-2 and 6-9 around its instant
// at row 5, whose orientation rows are all zero: no rotation can use them.
Step StepWithoutOrientation() {
  Step step;
  InitializeStep(step);
  step.stepNumber = 12;
  const std::string pattern = "m..mmm....";
  const auto n = static_cast<arma::uword>(pattern.size());
  step.magnitudes.zeros(n, 4);
  for (arma::uword i = 0; i < n; ++i) {
    // The columns hold squared magnitudes: gravity squared in every row, and 4.0 for a rate of 2
    // rad/s in the moving rows.
    step.magnitudes(i, 0) = 9.81 * 9.81;
    step.magnitudes(i, 1) = pattern[i] == 'm' ? 4.0 : 0.0;
  }
  // Row 0 is sample 1000, so the instant at 1005 is row 5 and the previous instant is row 0.
  step.iStart = 1000;
  step.iLastStep = 1000;
  step.itStep = 1005;
  step.acceleration.zeros(n, 3);
  step.gyro.zeros(n, 3);
  step.orientation.zeros(n, 4);
  return step;
}

TEST(GaitTrackStepDetails, AStepThePipelineCannotUseIsKeptWrittenAndGivesNoEntries) {
  testing::TempDirectory directory;
  const std::string path = directory.File("details.h5");
  {
    // The engine lives in an inner scope so that it is destroyed before the file is opened for
    // reading.
    GaitTrackImplementation engine{GaitEngineSettings()};
    ASSERT_EQ(engine.InitializeState(128, 0, 1, -1, -1, -1), 0);
    ASSERT_EQ(engine.SetDetailsFile(path), 0);
    engine.unpairedStepsL.PushBack(StepWithoutOrientation());
    // Only the left foot is flagged as having a new step, matching the one queue that was filled.
    engine.detectStepsTemplateInfo.newTemplateStep = {true, false};
    engine.RunStepPipeline();
    const Step& step = engine.unpairedStepsL.Newest();
    EXPECT_EQ(step.valid, 6);
    // The end is exclusive when a moving row follows, here row 3, but a period reaching the end of
    // the step stops at its last row, 9.
    EXPECT_EQ(step.stancePeriod0, (std::vector<int>{1, 3}));
    EXPECT_EQ(step.stancePeriod1, (std::vector<int>{6, 9}));
    for (const Metric& metric : engine.GetFeedback().Metrics) {
      if (metric.id != AVERAGE_1S_GYRO) {
        EXPECT_TRUE(metric.values.empty()) << metric.id;
      }
    }
  }
  const H5::H5File file = testing::OpenForReading(path);
  const std::string group = "/Steps/Step012";
  EXPECT_EQ(testing::AttributeDouble(file, group, "valid"), 6.0);
  EXPECT_EQ(testing::AttributeDouble(file, group, "side"), 0.0);
  EXPECT_EQ(testing::AttributeDouble(file, group, "iStanceStart0"), 1.0);
  EXPECT_EQ(testing::AttributeDouble(file, group, "iStanceEnd1"), 9.0);
  EXPECT_EQ(testing::DataSetDims(file, group + "/magnitudesSP"), (std::vector<hsize_t>{10, 2}));
  EXPECT_EQ(testing::DataSetDims(file, group + "/orientation"), (std::vector<hsize_t>{10, 4}));
  // Never filled: empty data sets.
  EXPECT_EQ(testing::DataSetDims(file, group + "/position"), (std::vector<hsize_t>{0, 0}));
  // An empty vector is still written with one dimension, an empty matrix with two.
  EXPECT_EQ(testing::DataSetDims(file, group + "/heightForward"), (std::vector<hsize_t>{0}));
  EXPECT_EQ(testing::DataSetDims(file, group + "/armAngle"), (std::vector<hsize_t>{0}));
  const std::vector<std::string> members = testing::GroupMembers(file, group);
  // Only presence is checked here, so further members in the group would not fail the test.
  for (const char* name : {"acceleration", "finalAcceleration", "gyro", "orientation", "position", "positionEarth",
                           "velocity", "pitch", "heading", "magnitudes", "heightForward", "heightBackward",
                           "trunkAngle", "armAngle", "templateAverage", "templateSigma", "magnitudesSP"}) {
    EXPECT_NE(std::find(members.begin(), members.end(), name), members.end()) << name;
  }
}

}  // namespace
}  // namespace qumo::realtime::gait
