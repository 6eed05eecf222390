// The timed-up-and-go scenario: its pieces join without a jump in the
// sensors' orientation, the trial's truth is consistent with the sit-to-stand
// and walking truth it is made of, and the lumbar sensor's heading ends
// where it began.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/units.h"
#include "support/motion_simulator_tug.h"

namespace qumo::testing {
namespace {

// The largest rotation between successive orientation samples (rad).
double LargestStep(const arma::mat& orientation) {
  double largest = 0.0;
  for (arma::uword k = 1; k < orientation.n_rows; ++k) {
    const double dot = std::min(1.0, std::abs(arma::dot(orientation.row(k), orientation.row(k - 1))));
    largest = std::max(largest, 2.0 * std::acos(dot));
  }
  return largest;
}

TEST(TimedUpAndGoScenario, PiecesJoinSmoothlyAndTheTruthAddsUp) {
  for (std::uint64_t seed = 1; seed <= 2; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TimedUpAndGoSettings settings;
    settings.seed = seed;
    const Scenario scenario = TimedUpAndGoScenario(settings);
    const TimedUpAndGoTruth truth = TimedUpAndGoTruthOf(settings);
    SimulationSettings simulation;
    simulation.seed = seed;
    const SimulatedRecording recording = Simulate(scenario, simulation);
    ASSERT_EQ(recording.sensors.size(), 2u);
    for (const SimulatedSensor& sensor : recording.sensors) {
      // Turning at the walk's fastest, a sample moves the sensor by far less
      // than 0.1 rad; a jump at a join would not.
      EXPECT_LT(LargestStep(sensor.orientation), 0.1) << sensor.label;
      const arma::vec magnitude = arma::sqrt(arma::sum(arma::square(sensor.accelerometer), 1));
      EXPECT_LT(arma::abs(magnitude - kRecordingGravity).max(), 40.0) << sensor.label;
    }
    // Seated still at both ends: the lumbar sensor reads gravity alone.
    const arma::mat& acc = recording.sensors[0].accelerometer;
    EXPECT_NEAR(arma::norm(acc.row(0)), kRecordingGravity, 1e-6);
    EXPECT_NEAR(arma::norm(acc.row(acc.n_rows - 1)), kRecordingGravity, 1e-6);
    EXPECT_LT(
        arma::norm(recording.sensors[0].orientation.row(0) - recording.sensors[0].orientation.row(acc.n_rows - 1)),
        1e-9);

    ASSERT_EQ(truth.sitDown.size(), 1u);
    EXPECT_EQ(truth.standUp.kind, 1);
    EXPECT_EQ(truth.sitDown[0].kind, -1);
    EXPECT_GT(truth.walkStart, truth.standUp.end);
    ASSERT_EQ(truth.turns.size(), 2u);
    EXPECT_GT(truth.turns[0].start, truth.walkStart);
    EXPECT_NEAR(truth.turns[0].angle, 180.0, 1e-6);
    EXPECT_NEAR(truth.turns[1].angle, -180.0, 1e-6);
    EXPECT_LT(truth.turns[1].end, truth.sitDown[0].start);
    EXPECT_DOUBLE_EQ(truth.duration, truth.sitDown[0].end95 - truth.standUp.start5);
    EXPECT_NEAR(scenario.duration, truth.sitDown[0].end + settings.seated, 1e-9);
    EXPECT_EQ(scenario.truth.turns.size(), 2u);
  }
}

TEST(TimedUpAndGoScenario, EndingWhileWalkingHasNoSitDown) {
  TimedUpAndGoSettings settings;
  settings.endWhileWalking = true;
  const TimedUpAndGoTruth truth = TimedUpAndGoTruthOf(settings);
  EXPECT_TRUE(truth.sitDown.empty());
  EXPECT_TRUE(std::isnan(truth.duration));
  const Scenario scenario = TimedUpAndGoScenario(settings);
  EXPECT_LT(scenario.duration, TimedUpAndGoScenario(TimedUpAndGoSettings{}).duration);
  EXPECT_THROW(TimedUpAndGoScenario(TimedUpAndGoSettings{0.0}), std::invalid_argument);
}

}  // namespace
}  // namespace qumo::testing
