// The location detector on sensors turning at known rates: the most active
// location, the smoothed magnitudes against their closed form, ties, still
// recordings, short recordings and the delays.
#include "upper_limb/location_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "foundation/units.h"
#include "numeric/kernel_filter.h"
#include "recording/monitor_set.h"
#include "support/analyser_contract.h"
#include "support/motion_simulator_limb_movement.h"
#include "support/seeds.h"
#include "upper_limb/kernel_response.h"

namespace qumo::testing {
namespace {

// Drives the detector over simulated recordings whose sensors turn sinusoidally at 1 Hz, so the
// strongest sensor and the size of its magnitudes are known beforehand. A list of site and rate
// pairs becomes simulator settings, a ContractRun opens the simulated recording, and Detect
// returns the location and leaves it in detectedLocation. Tests that read stored results release
// the monitor set first and then open the file; the magnitudes and attributes lie under this
// group.
const std::string kDetectionGroup = "/Algorithms/Location Detection";

struct Turning {
  SensorSite site;
  double rate;  // rad/s, amplitude at 1 Hz (0: still)
};

// Each sensor turns about one axis only, so its gyroscope magnitude is the absolute value of a
// single sine with the given rate as its peak. The closed form used further down depends on that.
// The default 20 s of turning gives a 26 s recording once the still parts are added, a length
// several tests count on.
LimbMovementSettings TurningSensors(const std::vector<Turning>& sensors, double motionDuration = 20.0) {
  LimbMovementSettings settings;
  settings.motionDuration = motionDuration;
  for (const Turning& turning : sensors) {
    LimbMovement movement;
    movement.site = turning.site;
    movement.rotationRate = turning.rate;
    movement.rotationFrequency = 1.0;
    movement.rotationAxis = 0;
    settings.sensors.push_back(movement);
  }
  return settings;
}

const std::vector<Turning> kThreeSensors = {
    {SensorSite::LeftWrist, 2.0}, {SensorSite::RightWrist, 1.0}, {SensorSite::LumbarSpine, 0.3}};

TEST(LocationDetector, TheFastestTurningSensorWins) {
  for (const std::uint64_t seed : Seeds(3)) {
    for (const bool noisy : {false, true}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (noisy ? " noisy" : " clean"));
      ContractRun run;
      run.OpenSimulation(SimulateLimbMovement(TurningSensors(kThreeSensors), seed, noisy), false);
      LocationDetector detector(*run.set);
      EXPECT_EQ(detector.Detect(), monitors::LeftWrist);
      EXPECT_EQ(detector.detectedLocation, monitors::LeftWrist);
    }
  }
}

TEST(LocationDetector, WithoutTheStillPartsEachMeanMagnitudeMatchesItsClosedForm) {
  ContractRun run;
  run.OpenSimulation(SimulateLimbMovement(TurningSensors(kThreeSensors)), true);
  // The delays cut 7 s from the 26 s, more than the 6 s of stillness, and leave 19 s, which is 19
  // whole cycles at 1 Hz. The mean is therefore taken over complete periods.
  LocationDetector detector(*run.set, 3.5, 3.5);
  EXPECT_EQ(detector.Detect(), monitors::LeftWrist);
  run.set.reset();
  const H5::H5File details = OpenForReading(run.DetailsPath());
  const double response = KernelResponse(128.0, LocationDetector::kSmoothingCutoff, 1.0);
  for (const Turning& turning : kThreeSensors) {
    const std::string name = SensorSiteLabel(turning.site) == "Lumbar" ? "Lumbar Spine" : SensorSiteLabel(turning.site);
    SCOPED_TRACE(name);
    const std::vector<double> magnitudes = DataSetDoubles(details, kDetectionGroup + "/" + name + "/gyroscopesRMS");
    // 26 s at 128 Hz without 3.5 s at each end.
    ASSERT_NEAR(static_cast<double>(magnitudes.size()), 26.0 * 128.0 - 7.0 * 128.0, 2.0);
    // The mean of a rectified sine is 2 / pi of its peak, and smoothing scales that peak by the
    // filter's response at 1 Hz. For the left wrist this is 2 / pi * 2.0 = 1.273 rad/s times the
    // response. The factor applies because the components are smoothed before the magnitude is
    // taken; smoothing the magnitude itself would leave its mean unscaled.
    const double expected = 2.0 / kPi * turning.rate * response;
    EXPECT_NEAR(arma::mean(arma::vec(magnitudes)), expected, 0.02 * expected);
    EXPECT_TRUE(details.nameExists(kDetectionGroup + "/" + name + "/earthAccelerationRMS"));
  }
  EXPECT_EQ(AttributeString(details, kDetectionGroup, "activeLocation"), "Left Wrist");
  EXPECT_EQ(AttributeDouble(details, kDetectionGroup, "cutoffFrequency"), 3.0);
  EXPECT_NEAR(AttributeDouble(details, kDetectionGroup, "sampleRate"), 128.0, 0.01);  // the effective rate
}

TEST(LocationDetector, OfTwoEqualSensorsTheLowerLocationWins) {
  ContractRun run;
  // The right hand comes first in the list, so an answer that followed the order of the sensors
  // would fail.
  run.OpenSimulation(SimulateLimbMovement(TurningSensors({{SensorSite::RightHand, 1.0}, {SensorSite::LeftHand, 1.0}})),
                     false);
  EXPECT_EQ(LocationDetector(*run.set).Detect(), monitors::LeftHand);
}

TEST(LocationDetector, NothingMovingGivesUnknown) {
  // Exactly still where the detector looks: the sensors turn only in the
  // last 2 s, which the end delay leaves out. A sensor still from its first
  // sample to its last would be refused as dead, and a worn sensor's noise
  // is movement, however small, to this detector.
  LimbMovementSettings settings = TurningSensors({{SensorSite::LeftWrist, 1.0}, {SensorSite::LumbarSpine, 1.0}}, 2.0);
  settings.stillBefore = 20.0;
  settings.stillAfter = 0.0;
  ContractRun run;
  run.OpenSimulation(SimulateLimbMovement(settings), true);
  LocationDetector detector(*run.set);
  // 20 s still and 2 s of turning make 22 s. Leaving out 2.5 s ends the judged part at 19.5 s,
  // half a second before the turning starts.
  detector.endDelay = 2.5;
  EXPECT_EQ(detector.Detect(), monitors::Unknown);
  run.set.reset();
  EXPECT_EQ(AttributeString(OpenForReading(run.DetailsPath()), kDetectionGroup, "activeLocation"), "Unknown");
}

TEST(LocationDetector, ASecondRunOnAStillSegmentDoesNotKeepTheFirstAnswer) {
  ContractRun run;
  run.OpenSimulation(SimulateLimbMovement(TurningSensors(kThreeSensors)), true);
  // Both runs use one detector object: the second must replace the location left by the first, and
  // the stored attribute too.
  LocationDetector detector(*run.set);
  EXPECT_EQ(detector.Detect(), monitors::LeftWrist);
  // Only the first 2.5 s, before anything moves.
  detector.endDelay = 26.0 - 2.5;
  EXPECT_EQ(detector.Detect(), monitors::Unknown);
  run.set.reset();
  EXPECT_EQ(AttributeString(OpenForReading(run.DetailsPath()), kDetectionGroup, "activeLocation"), "Unknown");
}

TEST(LocationDetector, ARecordingShorterThanTheKernelIsJudgedUnsmoothedWithAWarning) {
  LimbMovementSettings settings = TurningSensors({{SensorSite::LeftWrist, 1.0}, {SensorSite::RightWrist, 2.0}}, 0.3);
  settings.stillBefore = 0.0;
  settings.stillAfter = 0.0;
  const SimulatedRecording recording = SimulateLimbMovement(settings);
  // Secures the premise: 0.3 s at 128 Hz is about 38 samples, fewer than the kernel needs. With a
  // shorter kernel the signal would be smoothed, and the comparison with raw magnitudes below
  // would no longer hold.
  ASSERT_GT(GetKernelFilterDuration(128.0, 3.0), 0.3);
  ContractRun run;
  run.OpenSimulation(recording, true);
  EXPECT_EQ(LocationDetector(*run.set).Detect(), monitors::RightWrist);
  run.set.reset();
  EXPECT_TRUE(OpenForReading(run.DetailsPath()).nameExists("/Messages/NO_SIGNAL_SMOOTHING"));
  EXPECT_FALSE(OpenForReading(run.OutputPath()).nameExists("/Messages"));
  const std::vector<double> magnitudes =
      DataSetDoubles(OpenForReading(run.DetailsPath()), kDetectionGroup + "/Right Wrist/gyroscopesRMS");
  const arma::vec unsmoothed = arma::sqrt(arma::sum(arma::square(recording.sensors[1].gyroscope), 1));
  ExpectNear(arma::vec(magnitudes), unsmoothed, 1e-12);
}

struct DelayCase {
  const char* name;
  double startDelay;
  double endDelay;
  MessageCode code;
};

TEST(LocationDetector, DelaysThatLeaveNothingOrAreNegativeAreRefused) {
  // The recording lasts 26 s, so 13 + 13 leaves exactly nothing and counts as too short.
  // Not-a-number has its own case because it compares false with any number, so a plain test for
  // below zero would let it pass.
  const DelayCase cases[] = {
      {"start delay beyond the end", 30.0, 0.0, INSUFFICIENT_RECORDING_DURATION},
      {"delays covering the recording", 13.0, 13.0, INSUFFICIENT_RECORDING_DURATION},
      {"negative start delay", -1.0, 0.0, INVALID_ARGUMENT},
      {"negative end delay", 0.0, -0.5, INVALID_ARGUMENT},
      {"start delay not a number", arma::datum::nan, 0.0, INVALID_ARGUMENT},
  };
  ContractRun run;
  run.OpenSimulation(SimulateLimbMovement(TurningSensors(kThreeSensors)), false);
  for (const DelayCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The constructor accepts the bad delays; the refusal comes from Detect, and the location must
    // still read Unknown afterwards.
    LocationDetector detector(*run.set, c.startDelay, c.endDelay);
    EXPECT_EQ(ThrownMessage([&] { detector.Detect(); }).code, c.code);
    EXPECT_EQ(detector.detectedLocation, monitors::Unknown);
  }
}

TEST(LocationDetector, ASensorAtAnotherRateIsRefused) {
  ContractRun run;
  run.OpenSimulation(SimulateLimbMovement(TurningSensors(kThreeSensors), 1, false, 100.0), false);
  EXPECT_EQ(ThrownMessage([&] { LocationDetector(*run.set).Detect(); }).code, INVALID_SAMPLE_RATE);
}

}  // namespace
}  // namespace qumo::testing
