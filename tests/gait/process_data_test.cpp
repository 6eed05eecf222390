/*
 * Runs GaitTrack::ProcessData from end to end and checks what it leaves in the track, in the
 * details and output HDF5 files and in the log. Successful runs use a simulated walk, while
 * failing runs get too little data or a setting out of range. The ProcessData tests open a run,
 * build a track on its monitor set, process it and then read the files back through the same run.
 * One further test calls the settings check directly, without a recording.
 */
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "gait/gait_track.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_file.h"
#include "support/expect_near.h"
#include "support/gait_recording.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/motion_simulator_scenarios.h"
#include "support/thrown_message.h"

namespace qumo::gt {
namespace {

// Order matters: entry i is compared with the group numbered i + 1, and the number of entries must
// equal the number of groups under /ProcessingTime. A stage that is added, removed, renamed or
// moved needs the same change here.
const std::vector<std::string> kStageLabels = {"ValidateData",
                                               "Upsample",
                                               "DetectInitialSteps",
                                               "DetectTemplateSteps",
                                               "FindStancePeriods",
                                               "FindStepPairs",
                                               "TrackOrientation",
                                               "EstimateEarthAccelerations",
                                               "EstimateInitialVelocities",
                                               "EstimateFinalVelocities",
                                               "EstimateWalkingSegmentLengths",
                                               "CorrectForBackwardSensors",
                                               "CalculateStepTrajectories",
                                               "DetectToeOff",
                                               "DetectInitialContact",
                                               "DetectMidswing",
                                               "ValidateStepPairs",
                                               "LinkStepPairs",
                                               "ValidateGaitCycleIntervals",
                                               "FindTurns",
                                               "CheckForExcessiveTurns",
                                               "WriteStepPairs",
                                               "CalculateMetrics",
                                               "StoreEventsAndIntervals",
                                               "WriteHaldenOutput"};

const std::string kGait = "/Algorithms/Gait";

// Two straight passes of 15 strides with a turn between them.
testing::SimulatedRecording SimulatedWalk() {
  testing::WalkingSettings walking;
  walking.passes = 2;
  walking.stridesPerPass = 15;
  testing::SimulationSettings simulation;
  return testing::Simulate(testing::WalkingScenario(walking), simulation);
}

// The link is looked up first so that && skips the attribute lookup when the object is absent. A
// false result therefore does not tell whether the object or only its attribute is missing.
bool Has(const std::shared_ptr<H5::H5File>& file, const std::string& object, const std::string& attribute) {
  return hdf::H5LinkExists(file, object) && hdf::H5AttributeExists(file, object, attribute);
}

TEST(ProcessData, SimulatedWalkRunsThroughAllStages) {
  auto run = testing::OpenSimulatedWalk(SimulatedWalk());
  GaitTrack track(*run->monitorSet);
  const testing::LogCapture log(2);
  track.ProcessData();

  EXPECT_FALSE(track.strides.empty());
  EXPECT_EQ(track.validityCriteria.size(), 26u);
  // The walk holds 2 x 15 = 30 strides. A lower bound instead of an exact count lets some be
  // rejected or stay unlinked without failing the test.
  EXPECT_GT(track.GetNoValidLinkedStrides(), 20u);
  EXPECT_FALSE(track.metrics.empty());

  const H5::H5File& details = *run->details;
  const std::vector<std::string> groups = testing::GroupMembers(details, "/ProcessingTime");
  // Fatal on a mismatch, because the loop opens groups by a name it builds itself and would
  // otherwise ask for some that do not exist.
  ASSERT_EQ(groups.size(), kStageLabels.size());
  double percent = 0.0;
  for (std::size_t i = 0; i < kStageLabels.size(); ++i) {
    // The space is part of the group name and pads the number to two characters: i = 8 gives
    // "Stage 9" and i = 9 gives "Stage10". Sorted as text, the names then keep the order of the
    // stages.
    const std::string group = "/ProcessingTime/Stage" + std::string(i < 9 ? " " : "") + std::to_string(i + 1);
    EXPECT_EQ(testing::AttributeString(details, group, "functionName"), kStageLabels[i]) << group;
    EXPECT_GE(testing::AttributeDouble(details, group, "duration"), 0.0) << group;
    percent += testing::AttributeDouble(details, group, "percent");
  }
  // The shares of all stages must add up to the whole run; the tolerance only absorbs rounding in
  // the sum.
  testing::ExpectNear(percent, 100.0, 1e-6);
  EXPECT_EQ(testing::AttributeDouble(details, kGait, "gaitTrackStartedProcessing"), 1.0);
  EXPECT_EQ(testing::AttributeDouble(details, kGait, "gaitTrackFinishedProcessing"), 1.0);
  EXPECT_TRUE(hdf::H5LinkExists(run->details, "/Metrics/Gait"));
  EXPECT_TRUE(hdf::H5LinkExists(run->output, "/Measures/Gait/Lower Limb/Cadence"));
  EXPECT_TRUE(log.Contains("Total"));
  EXPECT_TRUE(log.Contains("FindStepPairs"));
  // Both spaces after "Leaving" belong to the logged text, so closing them up here breaks the
  // match.
  EXPECT_TRUE(log.Contains("Leaving  qumo::gt::GaitTrack::ProcessData()"));
}

TEST(ProcessData, RecordingShorterThanThreeSecondsEndsInTheFirstStage) {
  auto run = testing::OpenGaitRun(testing::StillFeetRecording(2 * 128));
  GaitTrack track(*run->monitorSet);
  const testing::LogCapture log(8);
  const Message message = testing::ThrownMessage([&] { track.ProcessData(); });
  EXPECT_EQ(message.code, INSUFFICIENT_RECORDING_DURATION);
  EXPECT_EQ(message.origination, "ValidateData(const std::string &filename)");
  EXPECT_EQ(log.Count("qumo::gt::GaitTrack::ProcessData() ended with message INSUFFICIENT_RECORDING_DURATION."), 1);
  // A start mark without a finish mark is how an aborted run shows in the details file. The start
  // mark is already written when the first stage throws, whereas the finish mark and the stage
  // timings are not.
  EXPECT_TRUE(Has(run->details, kGait, "gaitTrackStartedProcessing"));
  EXPECT_FALSE(Has(run->details, kGait, "gaitTrackFinishedProcessing"));
  EXPECT_FALSE(hdf::H5LinkExists(run->details, "/ProcessingTime"));
  // This failure adds no /Messages group to either file, so it can be seen only in the thrown
  // message and the log.
  EXPECT_FALSE(hdf::H5LinkExists(run->details, "/Messages"));
  EXPECT_FALSE(hdf::H5LinkExists(run->output, "/Messages"));
}

TEST(ProcessData, WithoutDetailsFileWritesNothingThereAndMetricsStillReachTheOutput) {
  auto run = testing::OpenSimulatedWalk(SimulatedWalk());
  GaitTrack track(*run->monitorSet);
  // Only the track loses its file. The run keeps its own handle, which lets the checks below look
  // into the details file and find nothing written.
  track.detailsFile = nullptr;
  const testing::LogCapture log(2);
  track.ProcessData();
  EXPECT_FALSE(hdf::H5LinkExists(run->details, kGait));
  EXPECT_FALSE(hdf::H5LinkExists(run->details, "/ProcessingTime"));
  EXPECT_FALSE(hdf::H5LinkExists(run->details, "/Metrics"));
  EXPECT_TRUE(hdf::H5LinkExists(run->output, "/Measures/Gait/Lower Limb/Cadence"));
  EXPECT_TRUE(log.Contains("Total"));
}

TEST(ProcessData, SecondRunRepeatsTheFirst) {
  auto run = testing::OpenSimulatedWalk(SimulatedWalk());
  GaitTrack track(*run->monitorSet);
  track.ProcessData();
  // These are copies, because the second run replaces the track's results and references would
  // compare the new values with themselves.
  const arma::mat steps = track.GetStepEpochDays();
  const arma::mat pairs = track.GetValidStridePairEpochDays();
  const std::vector<Metric> metrics = track.metrics;
  const std::size_t segments = track.feet[0].iSegments.size();

  track.ProcessData();
  // A tolerance of 0.0 asks for identical numbers, so nothing carried over from the first run may
  // shift a result even slightly.
  testing::ExpectNear(track.GetStepEpochDays(), steps, 0.0);
  testing::ExpectNear(track.GetValidStridePairEpochDays(), pairs, 0.0);
  // Criteria and segments must be replaced, not appended to; otherwise the second run would leave
  // 2 x 26 = 52 criteria.
  EXPECT_EQ(track.validityCriteria.size(), 26u);
  EXPECT_EQ(track.feet[0].iSegments.size(), segments);
  ASSERT_EQ(track.metrics.size(), metrics.size());
  for (std::size_t m = 0; m < metrics.size(); ++m) {
    EXPECT_EQ(track.metrics[m].code, metrics[m].code);
    testing::ExpectNear(track.metrics[m].values, metrics[m].values, 0.0);
  }
}

TEST(ProcessData, FailedSecondRunLeavesNoMetricsOfTheFirst) {
  auto run = testing::OpenSimulatedWalk(SimulatedWalk());
  GaitTrack track(*run->monitorSet);
  track.ProcessData();
  // Without metrics from the first run, the check for an empty list at the end would prove
  // nothing.
  ASSERT_FALSE(track.metrics.empty());
  // Two seconds: too short for the analysis.
  run->monitorSet->SetSegmentEpochDayEnd(run->monitorSet->GetInitialEpochDay() + 2.0 / 86400.0);
  // The message itself is not examined here; catching it lets the checks on the track run after
  // the failure.
  testing::ThrownMessage([&] { track.ProcessData(); });
  EXPECT_TRUE(track.metrics.empty());
  EXPECT_TRUE(track.strides.empty());
}

TEST(GaitTrackSettingsValidate, DefaultsPassAndEachBrokenSettingIsNamed) {
  EXPECT_NO_THROW(GaitTrackSettings().Validate());
  struct Case {
    const char* name;
    std::function<void(GaitTrackSettings&)> breakIt;
  };
  // Each row breaks one rule and names the setting the message must blame, which need not be the
  // one changed: lowering leftToRightMax is reported under leftToRightMin. Setting stepDurationMin
  // equal to stepDurationMax is refused too, so the minimum must lie strictly below the maximum.
  const std::vector<Case> cases = {
      {"minimumDuration", [](GaitTrackSettings& s) { s.minimumDuration = 0.0; }},
      {"stepDurationMin", [](GaitTrackSettings& s) { s.stepDurationMin = s.stepDurationMax; }},
      {"stillAccelerationMin", [](GaitTrackSettings& s) { s.stillAccelerationMin = 12.0; }},
      {"stillRotation.defaultValue", [](GaitTrackSettings& s) { s.stillRotation.defaultValue = 4.0; }},
      {"edgeCutoff", [](GaitTrackSettings& s) { s.edgeCutoff = std::nan(""); }},
      {"leftToRightMin", [](GaitTrackSettings& s) { s.leftToRightMax = 0.2; }},
      {"templateIterations", [](GaitTrackSettings& s) { s.templateIterations = 0; }},
      {"initialStepAttempts[1].stillRotationRateMax",
       [](GaitTrackSettings& s) { s.initialStepAttempts[1].stillRotationRateMax = -1.0; }},
      {"burstFraction", [](GaitTrackSettings& s) { s.burstFraction = 0.5; }},
      {"excessiveTurningFraction", [](GaitTrackSettings& s) { s.excessiveTurningFraction = 1.5; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh defaults for each row keep one broken setting from hiding the next.
    GaitTrackSettings settings;
    c.breakIt(settings);
    const Message message = testing::ThrownMessage([&] { settings.Validate(); });
    EXPECT_EQ(message.code, INVALID_ARGUMENT);
    // The surrounding spaces make the name match as a whole word, so a longer name that merely
    // contains it does not count.
    EXPECT_NE(message.specificMessage.find(std::string(" ") + c.name + " "), std::string::npos)
        << message.specificMessage;
  }
}

TEST(ProcessData, BrokenSettingEndsTheRunBeforeAnyStage) {
  auto run = testing::OpenSimulatedWalk(SimulatedWalk());
  GaitTrack track(*run->monitorSet);
  track.settings.edgeCutoff = -4.0;
  const Message message = testing::ThrownMessage([&] { track.ProcessData(); });
  EXPECT_EQ(message.code, INVALID_ARGUMENT);
  EXPECT_TRUE(track.metrics.empty());
  // NaN means that no stage has set the sample rate yet. It needs std::isnan because NaN compares
  // unequal even to itself.
  EXPECT_TRUE(std::isnan(track.sampleRate));
  EXPECT_FALSE(Has(run->details, kGait, "gaitTrackFinishedProcessing"));
  EXPECT_FALSE(hdf::H5LinkExists(run->output, "/Measures/Gait"));
}

}  // namespace
}  // namespace qumo::gt
