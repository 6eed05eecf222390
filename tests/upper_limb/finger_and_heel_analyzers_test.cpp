// The finger tapping, finger to nose and heel to shin analysers report six of
// the general features under their own codes, with output paths only where
// the catalogue has them.
#include "upper_limb/finger_and_heel_analyzers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "recording/monitor_set.h"
#include "support/analyser_contract.h"
#include "support/log_capture.h"
#include "support/motion_simulator_limb_movement.h"

namespace qumo::testing {
namespace {

// Both wrists, both hands and both feet moving for 8 s between 1 s at rest.
SimulatedRecording EveryLimbMoving() {
  // Each limb gets its own pair of frequencies, so that features read from the wrong sensor would
  // differ. The left wrist starts with rotation at 1.0 Hz and translation at 1.5 Hz, each later
  // site adds 0.25 Hz to both, and the sixth, the right foot, ends at 2.25 and 2.75 Hz.
  LimbMovementSettings settings;
  settings.stillBefore = 1.0;
  settings.stillAfter = 1.0;
  settings.motionDuration = 8.0;
  double frequency = 1.0;
  for (const SensorSite site : {SensorSite::LeftWrist, SensorSite::RightWrist, SensorSite::LeftHand,
                                SensorSite::RightHand, SensorSite::LeftFoot, SensorSite::RightFoot}) {
    LimbMovement movement;
    movement.site = site;
    movement.rotationRate = 0.5;
    movement.rotationFrequency = frequency;
    movement.translation = 0.01;
    movement.translationFrequency = frequency + 0.5;
    settings.sensors.push_back(movement);
    frequency += 0.25;
  }
  return SimulateLimbMovement(settings);
}

// The factory hands back the derived analyser as a GeneralAnalyzer pointer, so one loop can drive
// all three kinds. firstCode is the first of six consecutive metric codes.
struct SixFeaturesCase {
  const char* name;
  std::function<std::unique_ptr<GeneralAnalyzer>(monitors::MonitorSet&)> make;
  int firstCode;
  monitors::Location location;
  const char* firstIdentifier;  // empty: no output path at this location
};

// The reference is not a stored figure but a plain GeneralAnalyzer run on the same set and
// location, so the six metrics must repeat its values, times and validity flags exactly.
TEST(FingerAndHeelAnalyzers, SixFeaturesEqualTheGeneralCodesWithPathsWhereTheCatalogueHasThem) {
  const auto fingerTap = [](monitors::MonitorSet& set) { return std::make_unique<FingerTap>(set); };
  const auto fingerToNose = [](monitors::MonitorSet& set) { return std::make_unique<FingerToNose>(set); };
  const auto heelShin = [](monitors::MonitorSet& set) { return std::make_unique<HeelShin>(set); };
  const SixFeaturesCase cases[] = {
      {"finger tap, left wrist", fingerTap, 51, monitors::LeftWrist, "FTRRMS"},
      {"finger tap, right wrist", fingerTap, 51, monitors::RightWrist, "FTRRMS"},
      {"finger tap, left hand", fingerTap, 51, monitors::LeftHand, ""},
      {"finger to nose, right wrist", fingerToNose, 57, monitors::RightWrist, "FNRRMS"},
      {"finger to nose, right hand", fingerToNose, 57, monitors::RightHand, ""},
      {"heel to shin, left foot", heelShin, 63, monitors::LeftFoot, "HSRRMS"},
      {"heel to shin, right foot", heelShin, 63, monitors::RightFoot, "HSRRMS"},
      {"heel to shin, left wrist", heelShin, 63, monitors::LeftWrist, ""},
  };
  ContractRun run;
  run.OpenSimulation(EveryLimbMoving(), false);
  // The order matters: entry k is the general code whose values the analyser reports as firstCode
  // + k. For finger to nose, k = 2 pairs code 59 with general code 78.
  const int generalCodes[] = {69, 70, 78, 79, 84, 86};
  for (const SixFeaturesCase& c : cases) {
    SCOPED_TRACE(c.name);
    GeneralAnalyzer general(*run.set);
    general.SetLocation(c.location);
    general.Analyze();
    const std::unique_ptr<GeneralAnalyzer> analyser = c.make(*run.set);
    analyser->SetLocation(c.location);
    analyser->Analyze();
    // Stops the test here on a wrong count, since the loop below indexes six metrics.
    ASSERT_EQ(analyser->metrics.size(), 6u);
    for (int k = 0; k < 6; ++k) {
      const Metric& metric = analyser->metrics[k];
      EXPECT_EQ(static_cast<int>(metric.code), c.firstCode + k);
      EXPECT_EQ(metric.location, GetMetricLocation(c.location));
      // Points into general.metrics, so it is valid only while that list is left alone. It stays
      // null if no metric has the wanted code, and the assertion after the search stops the test
      // before it is dereferenced.
      const Metric* same = nullptr;
      for (const Metric& candidate : general.metrics) {
        if (static_cast<int>(candidate.code) == generalCodes[k]) same = &candidate;
      }
      ASSERT_NE(same, nullptr);
      ExpectNear(metric.values, same->values, 0.0);
      ExpectNear(metric.times, same->times, 0.0);
      // Counts the positions where the flags differ, so zero means that they agree everywhere.
      EXPECT_EQ(arma::accu(metric.validityFlags != same->validityFlags), 0u);
      // A path must be present exactly when the case names an identifier: finger tapping has one
      // at the wrists and none at the left hand. The general metric, checked next, has no path at
      // any of these locations.
      EXPECT_EQ(metric.path.empty(), std::string(c.firstIdentifier).empty());
      EXPECT_TRUE(same->path.empty());
    }
    EXPECT_EQ(analyser->metrics[0].identifier, c.firstIdentifier);
  }
}

// The location is set before the first capture starts, so only lines logged by Analyze are
// counted. The capture at level 2 must see the location once. The second call runs under a capture
// at level 8, which must not see it, so the line has to be logged below the level of errors.
TEST(FingerAndHeelAnalyzers, EveryCallNamesTheLocationAtInfoLevel) {
  ContractRun run;
  run.OpenSimulation(EveryLimbMoving(), false);
  FingerTap analyser(*run.set);
  analyser.SetLocation(monitors::LeftWrist);
  const LogCapture infoLog(2);
  analyser.Analyze();
  EXPECT_EQ(infoLog.Count("location = Left Wrist"), 1);
  const LogCapture errorLog(8);
  analyser.Analyze();
  EXPECT_FALSE(errorLog.Contains("location = "));
}

}  // namespace
}  // namespace qumo::testing
