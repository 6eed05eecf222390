// What the battery does not cover for the turn detectors: the lumbar turn
// detection (a free function, not an analyser) gives the same turns twice and
// without a details file and records a missing lumbar sensor in both files;
// the heading-rate detector keeps its results when a later argument is
// refused.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/message.h"
#include "metrics/metric.h"
#include "recording/monitor_set.h"
#include "support/expect_near.h"
#include "support/gait_recording.h"
#include "support/thrown_message.h"
#include "turning/lumbar_turns.h"
#include "turning/turn_detector.h"
#include "turning/turning_runs.h"

namespace qumo {
namespace {

// Copies the value matrices out of the detector, so that the snapshot stays as it was whatever
// later calls do to detector.metrics.
std::vector<arma::mat> MetricValues(const TurnDetector& detector) {
  std::vector<arma::mat> values;
  for (const Metric& metric : detector.metrics) values.push_back(metric.values);
  return values;
}

// The size check must come first, because b is indexed by a's length. A failed ASSERT leaves only
// this helper, not the test that called it. The tolerance of 0.0 asks for equal values, not close
// ones.
void ExpectSameValues(const std::vector<arma::mat>& a, const std::vector<arma::mat>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) testing::ExpectNear(a[i], b[i], 0.0);
}

// The second call on the same monitor set would show any state left behind by the first. The third
// uses a separate set opened without files, which would show any dependence of the turns on
// writing details.
TEST(LumbarTurnsContract, SameTurnsTwiceAndWithoutADetailsFile) {
  const testing::SimulatedRecording recording = testing::SimulateTurningCase({"turns", 3, true});
  const auto withFiles = testing::OpenSimulatedWalk(recording);
  const auto withoutFiles = testing::OpenSimulatedWalk(recording, false);

  const std::vector<LumbarTurn> lumbar = DetectTurns(*withFiles->monitorSet);
  const std::vector<LumbarTurn> again = DetectTurns(*withFiles->monitorSet);
  const std::vector<LumbarTurn> bare = DetectTurns(*withoutFiles->monitorSet);
  // An empty result would make the loop below pass without comparing anything, and the two size
  // checks keep the index k valid in the other lists.
  ASSERT_FALSE(lumbar.empty());
  ASSERT_EQ(again.size(), lumbar.size());
  ASSERT_EQ(bare.size(), lumbar.size());
  for (std::size_t k = 0; k < lumbar.size(); ++k) {
    for (const std::vector<LumbarTurn>* other : {&again, &bare}) {
      EXPECT_EQ((*other)[k].startSample, lumbar[k].startSample);
      EXPECT_EQ((*other)[k].endSample, lumbar[k].endSample);
      // The doubles are compared exactly on purpose: the same input through the same steps must
      // give the same bits, so no tolerance is needed.
      EXPECT_EQ((*other)[k].angle, lumbar[k].angle);
      EXPECT_EQ((*other)[k].turnJerk, lumbar[k].turnJerk);
    }
  }
}

// The refusal has to reach the caller as a thrown message and also be stored under /Messages in
// the output and the details file. The absent /Measures and /Events groups show that it comes
// before any result is written to the output.
TEST(LumbarTurnsContract, AMissingLumbarSensorIsRecordedInBothFilesAndWritesNoMetric) {
  const auto run = testing::OpenGaitRun(testing::StillFeetRecording(1280));
  EXPECT_EQ(testing::ThrownMessage([&] { DetectTurns(*run->monitorSet); }).code, NEEDED_SENSOR_MISSING);
  for (const auto& file : {run->output, run->details}) {
    EXPECT_TRUE(file->nameExists("/Messages/NEEDED_SENSOR_MISSING"));
  }
  EXPECT_FALSE(run->output->nameExists("/Measures"));
  EXPECT_FALSE(run->output->nameExists("/Events"));
}

// The detector runs first so that there are results to lose. The values and epoch days are copied
// before the two refused calls, one with a foot as location and one with a NaN day, and compared
// with the detector's state afterwards.
TEST(TurnDetectorContract, ARefusedArgumentLeavesTheResults) {
  const testing::SimulatedRecording recording = testing::SimulateTurningCase({"turns", 1, false});
  const auto run = testing::OpenSimulatedWalk(recording);
  TurnDetector detector(*run->monitorSet);
  detector.DetectTurns();
  const std::vector<arma::mat> before = MetricValues(detector);
  const arma::mat days = detector.GetTurnEpochDays();
  EXPECT_EQ(testing::ThrownMessage([&] { detector.SetLocations({monitors::LeftFoot}); }).code, INVALID_ARGUMENT);
  EXPECT_EQ(testing::ThrownMessage([&] { detector.SetStepEpochDays(arma::vec{arma::datum::nan}); }).code,
            INVALID_ARGUMENT);
  ExpectSameValues(MetricValues(detector), before);
  testing::ExpectNear(detector.GetTurnEpochDays(), days, 0.0);
  // The refused location must not have been stored either: the list still holds the lumbar spine
  // alone.
  EXPECT_EQ(detector.locations, std::vector<monitors::Location>{monitors::LumbarSpine});
}

}  // namespace
}  // namespace qumo
