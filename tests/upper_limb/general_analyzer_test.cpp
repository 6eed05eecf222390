// The general movement analyser's edge cases: its choice of location, the
// magnitudes, the integration of a constant acceleration, short recordings,
// sensors that do not move and the activity indicators at their thresholds.
#include "upper_limb/general_analyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "recording/monitor_set.h"
#include "support/analyser_contract.h"
#include "support/motion_simulator_limb_movement.h"

namespace qumo::testing {
namespace {

// A still recording of `duration` seconds with sensors at `sites`.
SimulatedRecording StillLimbs(double duration, const std::vector<SensorSite>& sites) {
  // With no rest before or after, the recording lasts exactly the given duration. Only the site is
  // set for each sensor, so the stillness comes from the default rotation and translation of
  // LimbMovement.
  LimbMovementSettings settings;
  settings.stillBefore = 0.0;
  settings.stillAfter = 0.0;
  settings.motionDuration = duration;
  for (const SensorSite site : sites) {
    LimbMovement still;
    still.site = site;
    settings.sensors.push_back(still);
  }
  return SimulateLimbMovement(settings);
}

// The left wrist tapping at 2 Hz (1 cm) and turning at 1 Hz (1 rad/s) for
// `duration` seconds.
SimulatedRecording MovingWrist(double duration) {
  // Only the two amplitudes are set here. The site and both frequencies are the defaults of
  // LimbMovement, so changing those would change this movement too.
  LimbMovementSettings settings;
  settings.stillBefore = 0.0;
  settings.stillAfter = 0.0;
  settings.motionDuration = duration;
  LimbMovement wrist;
  wrist.rotationRate = 1.0;
  wrist.translation = 0.01;
  settings.sensors = {wrist};
  return SimulateLimbMovement(settings);
}

// The sites are listed in the order in which they enter the recording, which the expected location
// must not depend on.
struct ChoiceCase {
  const char* name;
  std::vector<SensorSite> sites;
  monitors::Location expected;
};

// A wrist wins over a hand even when the hand is listed first, as with the left hand and right
// wrist. Between two hands the left one wins although the right is listed first. With neither
// wrist nor hand the location is Unknown, and the constructor does not throw.
TEST(GeneralAnalyzer, TheConstructorChoosesTheFirstWristOrHand) {
  const ChoiceCase cases[] = {
      {"right hand only", {SensorSite::RightHand}, monitors::RightHand},
      {"left hand and left wrist", {SensorSite::LeftHand, SensorSite::LeftWrist}, monitors::LeftWrist},
      {"right wrist and left hand", {SensorSite::LeftHand, SensorSite::RightWrist}, monitors::RightWrist},
      {"both hands", {SensorSite::RightHand, SensorSite::LeftHand}, monitors::LeftHand},
      {"feet and lumbar only", {SensorSite::LeftFoot, SensorSite::LumbarSpine}, monitors::Unknown},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    ContractRun run;
    run.OpenSimulation(StillLimbs(2.0, c.sites), false);
    EXPECT_EQ(GeneralAnalyzer(*run.set).location, c.expected);
  }
}

TEST(GeneralAnalyzer, TheGyroscopeMagnitudeIsTheEuclideanNorm) {
  SimulatedRecording recording = StillLimbs(2.0, {SensorSite::LeftWrist});
  // Every gyroscope sample is overwritten with the same 3-4-0 vector, so each magnitude must be
  // sqrt(9 + 16) = 5.
  recording.sensors[0].gyroscope.each_row() = arma::rowvec{3.0, 4.0, 0.0};
  ContractRun run;
  run.OpenSimulation(recording, true);
  GeneralAnalyzer analyser(*run.set);
  analyser.SetLocation(monitors::LeftWrist);
  analyser.WriteSignals();
  // The monitor set is released before the details file is opened for reading. From here on
  // run.set is null, so nothing below may use the set.
  run.set.reset();
  const std::vector<double> magnitudes =
      DataSetDoubles(OpenForReading(run.DetailsPath()), "/Algorithms/General/Left Wrist/Signals/gyroscopesRMS");
  ASSERT_EQ(magnitudes.size(), recording.sensors[0].gyroscope.n_rows);
  for (const double magnitude : magnitudes) EXPECT_NEAR(magnitude, 5.0, 1e-12);
}

// Without drift removal, 0.7 m/s2 held for 10 s would integrate to a velocity of 7 m/s and a
// position of 35 m. Results below 1e-9 show that the constant part is taken out and not merely
// reduced.
TEST(GeneralAnalyzer, AConstantAccelerationGivesNoVelocityAndNoPosition) {
  SimulatedRecording recording = StillLimbs(10.0, {SensorSite::LeftWrist});
  // The sensor's axes are the earth's: the earth acceleration is this constant.
  recording.sensors[0].accelerometer.col(0) += 0.7;
  recording.sensors[0].accelerometer.col(1) -= 0.3;
  ContractRun run;
  run.OpenSimulation(recording, true);
  GeneralAnalyzer analyser(*run.set);
  analyser.SetLocation(monitors::LeftWrist);
  analyser.WriteTranslation();
  // The position is read from the analyser's field, while the velocity is read back from the
  // details file, which needs the set to be released first.
  EXPECT_LT(arma::abs(analyser.earthPosition).max(), 1e-9);
  run.set.reset();
  const std::vector<double> velocity =
      DataSetDoubles(OpenForReading(run.DetailsPath()), "/Algorithms/General/Left Wrist/Signals/earthVelocity");
  // An empty dataset would let the loop below pass without checking a value.
  ASSERT_FALSE(velocity.empty());
  for (const double v : velocity) EXPECT_LT(std::abs(v), 1e-9);
}

struct ShortCase {
  const char* name;
  double duration;  // s
  bool completes;
};

// At the reduced rate of 128 / 6 Hz a 6 s segment takes 128 samples. A recording of 3 s gives 64,
// too few for a segment. One of 6.05 s gives about 129, which holds a segment but not the further
// hop, and one of 6.2 s gives about 132, which is enough for both.
TEST(GeneralAnalyzer, ShortRecordingsFailBeforeAnyEstimateAfterTheSignalsAreWritten) {
  // 100 samples; 3 s; one segment but less than one segment and one hop
  // (128 to 130 reduced samples); the first recording that holds both.
  const ShortCase cases[] = {
      {"100 samples", 100.0 / 128.0, false},
      {"3 s", 3.0, false},
      {"6.05 s", 6.05, false},
      {"6.2 s", 6.2, true},
  };
  for (const ShortCase& c : cases) {
    SCOPED_TRACE(c.name);
    ContractRun run;
    run.OpenSimulation(MovingWrist(c.duration), true);
    GeneralAnalyzer analyser(*run.set);
    analyser.SetLocation(monitors::LeftWrist);
    // The longest case must give the full set of 18 metrics and at least one segment. It then
    // skips the checks below, which are for refused recordings.
    if (c.completes) {
      analyser.Analyze();
      EXPECT_EQ(analyser.metrics.size(), 18u);
      EXPECT_GE(analyser.spectrogramTimes.n_elem, 1u);
      continue;
    }
    // The files show where the refusal comes: the magnitudes and the position are already in the
    // details file, but there is no spectrogram and no metric. Moving the duration check ahead of
    // the signals, or behind the spectrograms, would break these expectations.
    const Message message = ThrownMessage([&] { analyser.Analyze(); });
    EXPECT_EQ(message.code, INSUFFICIENT_RECORDING_DURATION);
    EXPECT_TRUE(analyser.metrics.empty());
    run.set.reset();
    const H5::H5File details = OpenForReading(run.DetailsPath());
    EXPECT_TRUE(details.nameExists("/Algorithms/General/Left Wrist/Signals/gyroscopesRMS"));
    EXPECT_TRUE(details.nameExists("/Algorithms/General/Left Wrist/Signals/earthPosition"));
    EXPECT_FALSE(details.nameExists("/Algorithms/General/Left Wrist/Spectrograms"));
    EXPECT_FALSE(details.nameExists("/Metrics"));
  }
}

// A sensor at rest makes some ratios undefined, and that must show in the validity flags, not as
// an exception. All 18 metrics are still reported.
TEST(GeneralAnalyzer, ASensorThatDoesNotMoveGivesInvalidRatiosNotAFailure) {
  ContractRun run;
  run.OpenSimulation(StillLimbs(10.0, {SensorSite::LeftWrist}), false);
  GeneralAnalyzer analyser(*run.set);
  analyser.SetLocation(monitors::LeftWrist);
  analyser.Analyze();
  ASSERT_EQ(analyser.metrics.size(), 18u);
  // The checks after the loop read the first segment, so there has to be one.
  ASSERT_GT(analyser.spectrogramTimes.n_elem, 0u);
  for (const Metric& metric : analyser.metrics) {
    SCOPED_TRACE(std::to_string(static_cast<int>(metric.code)));
    for (arma::uword w = 0; w < metric.values.n_rows; ++w) {
      // The flag is 0 for a finite value and 1 for NaN or infinity, and this must hold for every
      // metric in every segment.
      EXPECT_EQ(metric.validityFlags(w, 0), std::isfinite(metric.values(w, 0)) ? 0u : 1u);
    }
  }
  // The rotation rate is exactly 0: its RMS is a valid 0, its share of a zero
  // total is not a number and flagged.
  EXPECT_EQ(analyser.metrics[0].values(0, 0), 0.0);
  EXPECT_EQ(analyser.metrics[0].validityFlags(0, 0), 0u);
  EXPECT_TRUE(std::isnan(analyser.metrics[2].values(0, 0)));
  EXPECT_EQ(analyser.metrics[2].validityFlags(0, 0), 1u);
}

// The value of `code` in the metrics after CalculateMetrics on one segment.
double SegmentValue(const GeneralAnalyzer& analyser, int code) {
  // Returns the first metric with the code, which is enough only while each code occurs once in
  // the list. If there is none, the test is marked as failed and NaN is returned. NaN equals
  // nothing, so the caller's comparison fails as well.
  for (const Metric& metric : analyser.metrics) {
    if (static_cast<int>(metric.code) == code) return metric.values(0, 0);
  }
  ADD_FAILURE() << "no code " << code;
  return arma::datum::nan;
}

// The first three numbers go into the analyser's fields, with the portion as a fraction of 1. The
// last two are the indicators expected from them, either 0 or 100.
struct ActivityCase {
  const char* name;
  double midPortion;
  double midRms;  // rad/s
  double peak;    // Hz, position peak frequency
  double rotationActivity;
  double positionActivity;
};

TEST(GeneralAnalyzer, ActivityIndicatorsAtTheirThresholds) {
  const ActivityCase cases[] = {
      {"mid RMS 0.02", 0.8, 0.02, 1.0, 0.0, 100.0},           {"mid RMS 0.03", 0.8, 0.03, 1.0, 100.0, 100.0},
      {"portion 0.7 exactly", 0.7, 0.03, 1.0, 0.0, 100.0},    {"NaN portion", arma::datum::nan, 0.03, 1.0, 0.0, 100.0},
      {"peak at 0.3 Hz exactly", 0.8, 0.03, 0.3, 100.0, 0.0}, {"peak at 2.5 Hz exactly", 0.8, 0.03, 2.5, 100.0, 0.0},
      {"peak at 0.31 Hz", 0.8, 0.03, 0.31, 100.0, 100.0},     {"NaN peak", 0.8, 0.03, arma::datum::nan, 100.0, 0.0},
  };
  ContractRun run;
  // The recording only serves to construct the analyser. Its signals are never analysed, since the
  // fields are filled by hand below.
  run.OpenSimulation(StillLimbs(2.0, {SensorSite::LeftWrist}), false);
  GeneralAnalyzer analyser(*run.set);
  // One analyser serves all the cases, so CalculateMetrics has to replace the metrics of the case
  // before. If it appended, SegmentValue would keep finding the first case's values, and the
  // second case, which expects 100 for code 74 where the first expects 0, would fail.
  for (const ActivityCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every per-segment field gets one element, so that they all describe the same single segment.
    // The three fields that decide the indicators are set separately after this loop.
    for (arma::vec* field :
         {&analyser.rotationRateRMS, &analyser.rotationRateRMSLowRange, &analyser.rotationRatePowerPortionLowRange,
          &analyser.rotationRatePeakFrequency, &analyser.rotationRatePeakToSubharmonicRatio,
          &analyser.rotationRatePeakToAverageRatio, &analyser.positionRMS, &analyser.positionRMSLowRange,
          &analyser.positionPowerPortionLowRange, &analyser.positionRMSMidRange, &analyser.positionPowerPortionMidRange,
          &analyser.positionPeakToSubharmonicRatio, &analyser.positionPeakToAverageRatio,
          &analyser.spectrogramEpochDays, &analyser.spectrogramTimes}) {
      *field = arma::vec{1.0};
    }
    analyser.rotationRatePowerPortionMidRange = arma::vec{c.midPortion};
    analyser.rotationRateRMSMidRange = arma::vec{c.midRms};
    analyser.positionPeakFrequency = arma::vec{c.peak};
    analyser.CalculateMetrics();
    EXPECT_EQ(SegmentValue(analyser, 74), c.rotationActivity);
    EXPECT_EQ(SegmentValue(analyser, 83), c.positionActivity);
  }
}

// Validate is called on the settings alone, with no recording or analyser. The message must
// contain the name of the refused field, so that a caller can tell which setting to correct.
TEST(GeneralAnalyzer, SettingsOutOfRangeAreRefusedByName) {
  GeneralAnalyzerSettings settings;
  settings.reducedRateTarget = 0.0;
  const Message message = ThrownMessage([&] { settings.Validate(); });
  EXPECT_EQ(message.code, INVALID_ARGUMENT);
  EXPECT_NE(message.specificMessage.find("reducedRateTarget"), std::string::npos);
}

}  // namespace
}  // namespace qumo::testing
