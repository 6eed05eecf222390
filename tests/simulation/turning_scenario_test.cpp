// The turning scenarios against their own truth: the trunk sensors' vertical
// earth-frame rate turns through each true angle with the true peak rate
// inside the true interval and is still outside, and stepping feet land on
// the trunk's heading at their true contacts.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "numeric/quaternion.h"
#include "support/motion_simulator_output.h"
#include "support/motion_simulator_turning.h"

namespace qumo::testing {
namespace {

constexpr double kTurningRate = 128.0;
constexpr double kDegreesPerRad = 180.0 / 3.141592653589793;

TEST(TurningScenario, TrunkSensorsTurnThroughTheTrueAnglesAtTheTruePeakRates) {
  const SimulatedRecording recording = Simulate(NamedScenario("turns", 1), SimulationSettings());
  ASSERT_EQ(recording.truth.turns.size(), 10u);
  ASSERT_EQ(recording.sensors.size(), 2u);
  for (const SimulatedSensor& sensor : recording.sensors) {
    const arma::vec rate = RotateVectors(sensor.gyroscope, sensor.orientation).col(2) * kDegreesPerRad;
    double previousEnd = 0.0;
    for (const TurnTruth& turn : recording.truth.turns) {
      const auto first = static_cast<arma::uword>(std::ceil(turn.start * kTurningRate));
      const auto last = static_cast<arma::uword>(std::floor(turn.end * kTurningRate));
      const arma::vec inside = rate.subvec(first, last);
      EXPECT_NEAR(arma::accu(inside) / kTurningRate, turn.angle, 0.05) << sensor.label << " " << turn.start;
      const double peak = turn.angle > 0 ? inside.max() : inside.min();
      EXPECT_NEAR(peak, turn.peakRate, 0.01) << sensor.label << " " << turn.start;
      // The samples at the edges average the sensor over a sample period
      // that reaches into the turn.
      const arma::vec before = rate.subvec(static_cast<arma::uword>(std::ceil(previousEnd * kTurningRate)) + 1,
                                           static_cast<arma::uword>(std::floor(turn.start * kTurningRate)) - 1);
      EXPECT_LT(arma::abs(before).max(), 1e-6) << sensor.label << " " << turn.start;
      previousEnd = turn.end;
    }
  }
  // Standing 5 s at both ends.
  EXPECT_DOUBLE_EQ(recording.truth.turns.front().start, 5.0);
  EXPECT_NEAR(recording.sensors.front().timeStamps.size() / kTurningRate - recording.truth.turns.back().end, 5.0,
              1.0 / kTurningRate);
}

TEST(TurningScenario, SteppingFeetLandOnTheTrunksHeadingAtTheirContacts) {
  const SimulatedRecording recording = Simulate(NamedScenario("turn-360", 2), SimulationSettings());
  ASSERT_EQ(recording.sensors.size(), 4u);
  ASSERT_EQ(recording.truth.turns.size(), 1u);
  const TurnTruth& turn = recording.truth.turns.front();
  EXPECT_EQ(turn.angle, 360.0);
  // One contact every 0.5 s from 0.5 s into the turn until 0.5 s after it.
  EXPECT_EQ(recording.truth.steps.size(), static_cast<std::size_t>(std::floor((turn.end - turn.start) / 0.5)) + 1);
  const arma::vec trunkRate = RotateVectors(recording.sensors[0].gyroscope, recording.sensors[0].orientation).col(2);
  const arma::vec trunkHeading = arma::cumsum(trunkRate) / kTurningRate;
  for (const StepTruth& step : recording.truth.steps) {
    const SimulatedSensor& foot = recording.sensors[step.foot == Foot::Left ? 2 : 3];
    const auto contact = static_cast<arma::uword>(std::lround(step.initialContact * kTurningRate));
    const arma::vec footRate = RotateVectors(foot.gyroscope, foot.orientation).col(2);
    const double footHeading = arma::accu(footRate.head(contact + 1)) / kTurningRate;
    EXPECT_NEAR(footHeading, trunkHeading(contact), 0.02) << step.initialContact;
    // The foot rests after its contact (the contact's own sample averages
    // the end of the swing).
    EXPECT_LT(arma::norm(foot.gyroscope.row(contact + 1)), 1e-6) << step.initialContact;
  }
}

TEST(TurningScenario, RefusesTurnsItsRampsAloneExceed) {
  TurningSettings settings;
  settings.turns = {{20.0, 60.0, 0.5, 0.0}};
  EXPECT_THROW(TurningScenario(settings), std::invalid_argument);
  settings.turns = {{90.0, 60.0, 0.5, -1.0}};
  EXPECT_THROW(TurningScenario(settings), std::invalid_argument);
}

}  // namespace
}  // namespace qumo::testing
