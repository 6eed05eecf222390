// The head-movement scenario against its own definition: the trunk sensors
// sway about themselves (their mediolateral specific force is g sin(roll)
// and the accelerometer's magnitude stays g), the forehead sensor sits 14 cm
// forward of and 22 cm above the neck joint at the sternum, and the truth's
// angles, cycles and sway extremes follow the prescribed motion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "foundation/units.h"
#include "support/motion_simulator_head.h"

namespace qumo::testing {
namespace {

TEST(HeadMovementScenarioDefinition, TheTrunkSwaysAboutItselfAndTheHeadMovesAboutTheNeck) {
  for (const std::string movement : {"nod", "turn"}) {
    SCOPED_TRACE(movement);
    const HeadMotionSettings settings = NamedHeadMotion(movement);
    const Scenario scenario = HeadMovementScenario(settings);
    EXPECT_DOUBLE_EQ(scenario.duration, 5.0 + 10.0 / 0.5 + 3.0);
    const SimulatedRecording simulation = Simulate(scenario, SimulationSettings{});
    ASSERT_EQ(simulation.sensors.size(), 3u);
    const SimulatedSensor& forehead = simulation.sensors[0];
    const SimulatedSensor& sternum = simulation.sensors[1];
    const SimulatedSensor& lumbar = simulation.sensors[2];
    EXPECT_EQ(forehead.site, SensorSite::Forehead);
    // Rotation about the sensor itself: gravity alone (each sample is the mean
    // over its interval of a turning vector, a little shorter than g).
    for (const SimulatedSensor* trunk : {&sternum, &lumbar}) {
      const arma::vec magnitude = arma::sqrt(arma::sum(arma::square(trunk->accelerometer), 1));
      EXPECT_LT(arma::abs(magnitude - kRecordingGravity).max(), 1e-6);
    }
    // The forehead moves with the head about the neck: it accelerates.
    const arma::vec headMagnitude = arma::sqrt(arma::sum(arma::square(forehead.accelerometer), 1));
    EXPECT_GT(arma::abs(headMagnitude - kRecordingGravity).max(), 0.05);

    const HeadMotionTruth truth = HeadMotionTruthOf(settings, forehead.sampleRate);
    ASSERT_EQ(truth.headAngle.n_elem, forehead.accelerometer.n_rows);
    // Ten movements from the first minimum to the last maximum: nine cycles
    // of maximum, minimum, maximum.
    EXPECT_EQ(truth.cycles.size(), 9u);
    const double head = (1.0 + settings.trunkShare) * settings.amplitude;
    EXPECT_NEAR(arma::abs(truth.headAngle).max(), head, 0.05 * settings.amplitude);
    EXPECT_NEAR(arma::abs(truth.sternumAngle).max(), settings.trunkShare * settings.amplitude, 0.05);
    EXPECT_NEAR(arma::abs(truth.neckAngle).max(), settings.amplitude, 1e-9);
    for (const HeadCycleTruth& cycle : truth.cycles) {
      EXPECT_NEAR(cycle.neckRange, 2.0 * settings.amplitude, 1e-6);
      EXPECT_NEAR(double(cycle.end - cycle.start), forehead.sampleRate / settings.rate, 1.0);
    }
    // The sway: 0.25 Hz, extremes of +-2 (sternum) and +-1 (lumbar) degrees,
    // all after the first cycle's minimum.
    ASSERT_FALSE(truth.sternumSway.empty());
    for (const SwayExtremeTruth& e : truth.sternumSway) {
      EXPECT_GT(e.time, truth.cycles.front().minimum / forehead.sampleRate);
      EXPECT_LE(std::abs(e.angle), 2.0 + 1e-9);
    }
    double largest = 0.0;
    for (const SwayExtremeTruth& e : truth.lumbarSway) largest = std::max(largest, std::abs(e.angle));
    EXPECT_NEAR(largest, std::asin(kRecordingGravity * std::sin(1.0 * kRadiansPerDegree) / 9.81) * 180.0 / kPi, 1e-3);
  }
}

TEST(HeadMovementScenarioDefinition, AnUnknownMovementIsRefused) {
  EXPECT_THROW(NamedHeadMotion("shake"), std::invalid_argument);
  HeadMotionSettings settings;
  settings.movement = "roll";
  EXPECT_THROW(HeadMovementScenario(settings), std::invalid_argument);
}

}  // namespace
}  // namespace qumo::testing
