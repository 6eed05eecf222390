// The heel-tapping scenario checked against its definition: the tapping
// foot's vertical acceleration is the raised-cosine lift's, the other foot
// rests, the truth lists the taps of the drawn schedule, a left-out tap keeps
// the foot down, and a pitching foot still rises as prescribed.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "foundation/units.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_heel_tapping.h"
#include "support/motion_simulator_output.h"
#include "support/temp_directory.h"

namespace {

constexpr double kHeelTapSimulationRate = 128.0;

// The earth-frame vertical component of the accelerometer, sample by sample.
arma::vec EarthVerticalAcceleration(const qumo::testing::SimulatedSensor& sensor) {
  arma::vec vertical(sensor.orientation.n_rows);
  for (arma::uword i = 0; i < vertical.n_elem; ++i) {
    const double w = sensor.orientation(i, 0), x = sensor.orientation(i, 1), y = sensor.orientation(i, 2),
                 z = sensor.orientation(i, 3);
    // Third row of the sensor-to-earth rotation matrix.
    const arma::rowvec up{2.0 * (x * z - w * y), 2.0 * (y * z + w * x), 1.0 - 2.0 * (x * x + y * y)};
    vertical(i) = arma::dot(up, sensor.accelerometer.row(i));
  }
  return vertical;
}

// Sample times of the vertical acceleration at which a foot leaves its rest
// by more than 1e-6 m/s2.
arma::uvec MovingSamples(const qumo::testing::SimulatedSensor& sensor) {
  return arma::find(arma::abs(EarthVerticalAcceleration(sensor) - qumo::kRecordingGravity) > 1e-6);
}

TEST(HeelTappingScenario, TruthListsEachFootsTapsOfTheDrawnSchedule) {
  const qumo::testing::HeelTappingSettings settings = qumo::testing::NamedHeelTappingSettings(2);
  const std::vector<qumo::testing::HeelTapTruth> truth = qumo::testing::HeelTapTruthOf(settings);
  ASSERT_EQ(truth.size(), 24u);
  for (std::size_t k = 0; k < truth.size(); ++k) {
    EXPECT_EQ(truth[k].foot, k < 12 ? qumo::testing::Foot::Left : qumo::testing::Foot::Right);
    EXPECT_NEAR(truth[k].height, 0.10, 0.02);
    EXPECT_NEAR(truth[k].period, 0.5, 0.1);
    if (k > 0 && k != 12) {
      // Consecutive taps of a train follow each other without a gap.
      EXPECT_NEAR(truth[k].peak - truth[k - 1].peak, 0.5 * (truth[k - 1].period + truth[k].period), 1e-12);
    }
  }
  EXPECT_NEAR(truth.front().peak, 3.0 + 0.5 * truth.front().period, 1e-12);
  EXPECT_NEAR(truth[12].peak - 0.5 * truth[12].period - (truth[11].peak + 0.5 * truth[11].period), 3.0, 1e-12);
  // The taps vary, and another seed draws others.
  EXPECT_NE(truth[0].height, truth[1].height);
  EXPECT_NE(truth[0].period, qumo::testing::HeelTapTruthOf(qumo::testing::NamedHeelTappingSettings(3))[0].period);
  const qumo::testing::Scenario scenario = qumo::testing::HeelTappingScenario(settings);
  EXPECT_NEAR(scenario.duration, truth.back().peak + 0.5 * truth.back().period + 3.0, 1e-12);
}

TEST(HeelTappingScenario, TheTappingFootFollowsTheLiftAndTheOtherRests) {
  const qumo::testing::HeelTappingSettings settings = qumo::testing::NamedHeelTappingSettings(1);
  const std::vector<qumo::testing::HeelTapTruth> truth = qumo::testing::HeelTapTruthOf(settings);
  const auto sim = qumo::testing::Simulate(qumo::testing::HeelTappingScenario(settings), {});
  ASSERT_EQ(sim.sensors.size(), 2u);
  EXPECT_EQ(sim.sensors[0].label, "Left Foot");
  EXPECT_EQ(sim.sensors[1].label, "Right Foot");
  for (const qumo::testing::HeelTapTruth& tap : truth) {
    const auto& sensor = sim.sensors[tap.foot == qumo::testing::Foot::Left ? 0 : 1];
    const arma::vec vertical = EarthVerticalAcceleration(sensor);
    // At the top of the lift h (1 - cos)/2 the acceleration is -h w^2 / 2;
    // the nearest sample lies within half a sample of the peak.
    const double w = 2.0 * qumo::kPi / tap.period;
    const auto nearest = static_cast<arma::uword>(std::lround(tap.peak * kHeelTapSimulationRate));
    const double offset = nearest / kHeelTapSimulationRate - tap.peak;
    EXPECT_NEAR(vertical(nearest) - qumo::kRecordingGravity, -0.5 * tap.height * w * w * std::cos(w * offset),
                2e-3 * tap.height * w * w);
    // Without a heel pivot the foot does not turn.
    EXPECT_LT(arma::abs(sensor.gyroscope).max(), 1e-12);
  }
  // Each foot moves only within its own train.
  const double leftEnd = truth[11].peak + 0.5 * truth[11].period;
  const double rightStart = truth[12].peak - 0.5 * truth[12].period;
  const arma::uvec leftMoving = MovingSamples(sim.sensors[0]);
  const arma::uvec rightMoving = MovingSamples(sim.sensors[1]);
  ASSERT_FALSE(leftMoving.is_empty());
  ASSERT_FALSE(rightMoving.is_empty());
  EXPECT_GE(leftMoving.min() / kHeelTapSimulationRate, 3.0 - 1.0 / kHeelTapSimulationRate);
  EXPECT_LE(leftMoving.max() / kHeelTapSimulationRate, leftEnd + 1.0 / kHeelTapSimulationRate);
  EXPECT_GE(rightMoving.min() / kHeelTapSimulationRate, rightStart - 1.0 / kHeelTapSimulationRate);
}

TEST(HeelTappingScenario, ALeftOutTapKeepsTheFootDownForItsPeriod) {
  qumo::testing::HeelTappingSettings settings = qumo::testing::NamedHeelTappingSettings(1);
  settings.restingTap = 4;
  const std::vector<qumo::testing::HeelTapTruth> truth = qumo::testing::HeelTapTruthOf(settings);
  ASSERT_EQ(truth.size(), 22u);
  // The schedule is the one drawn with every tap, less the fifth of each foot.
  const std::vector<qumo::testing::HeelTapTruth> full =
      qumo::testing::HeelTapTruthOf(qumo::testing::NamedHeelTappingSettings(1));
  EXPECT_EQ(truth[4].peak, full[5].peak);
  const double pauseStart = truth[3].peak + 0.5 * truth[3].period;
  const double pauseEnd = truth[4].peak - 0.5 * truth[4].period;
  EXPECT_NEAR(pauseEnd - pauseStart, full[4].period, 1e-12);
  const auto sim = qumo::testing::Simulate(qumo::testing::HeelTappingScenario(settings), {});
  const arma::vec vertical = EarthVerticalAcceleration(sim.sensors[0]);
  const auto first = static_cast<arma::uword>(std::ceil(pauseStart * kHeelTapSimulationRate)) + 1;
  const auto last = static_cast<arma::uword>(std::floor(pauseEnd * kHeelTapSimulationRate)) - 1;
  EXPECT_LT(arma::abs(vertical.subvec(first, last) - qumo::kRecordingGravity).max(), 1e-9);
}

TEST(HeelTappingScenario, APitchingFootStillRisesAsPrescribed) {
  qumo::testing::HeelTappingSettings settings = qumo::testing::NamedHeelTappingSettings(1);
  const auto level = qumo::testing::Simulate(qumo::testing::HeelTappingScenario(settings), {});
  settings.heelPivot = 15.0;
  const auto pitching = qumo::testing::Simulate(qumo::testing::HeelTappingScenario(settings), {});
  // The foot turns about its lateral axis only, ...
  EXPECT_GT(arma::abs(pitching.sensors[0].gyroscope.col(1)).max(), 0.5);
  EXPECT_LT(arma::abs(pitching.sensors[0].gyroscope.cols(arma::uvec{0, 2})).max(), 1e-12);
  // ... by 15 degrees at the top of each lift, ...
  const qumo::testing::HeelTapTruth tap = qumo::testing::HeelTapTruthOf(settings)[0];
  const auto top = static_cast<arma::uword>(std::lround(tap.peak * kHeelTapSimulationRate));
  const double pitch = 2.0 * std::acos(pitching.sensors[0].orientation(top, 0)) * qumo::kDegreesPerRadian;
  EXPECT_NEAR(pitch, 15.0, 0.1);
  // ... while its vertical acceleration stays that of the level foot.
  EXPECT_LT(
      arma::abs(EarthVerticalAcceleration(pitching.sensors[0]) - EarthVerticalAcceleration(level.sensors[0])).max(),
      2e-3);
}

TEST(HeelTappingScenario, RefusesSettingsWithoutATrain) {
  const auto refused = [](auto change) {
    qumo::testing::HeelTappingSettings settings;
    change(settings);
    return [settings] { qumo::testing::HeelTappingScenario(settings); };
  };
  EXPECT_THROW(refused([](auto& s) { s.taps = 1; })(), std::invalid_argument);
  EXPECT_THROW(refused([](auto& s) { s.tapRate = 0.0; })(), std::invalid_argument);
  EXPECT_THROW(refused([](auto& s) { s.tapHeight = -0.1; })(), std::invalid_argument);
  EXPECT_THROW(refused([](auto& s) { s.variability = 0.3; })(), std::invalid_argument);
}

TEST(HeelTappingScenario, NamedRecordingCarriesTheTaps) {
  qumo::testing::TempDirectory dir;
  qumo::testing::GenerateRecording("heel-tapping", 2, {}, dir.File("taps.h5"), dir.File("taps_truth.h5"));
  const H5::H5File file = qumo::testing::OpenForReading(dir.File("taps_truth.h5"));
  const std::vector<qumo::testing::HeelTapTruth> truth =
      qumo::testing::HeelTapTruthOf(qumo::testing::NamedHeelTappingSettings(2));
  const std::vector<double> peaks = qumo::testing::DataSetDoubles(file, "/Taps/Peak");
  const std::vector<double> feet = qumo::testing::DataSetDoubles(file, "/Taps/Foot");
  const std::vector<double> heights = qumo::testing::DataSetDoubles(file, "/Taps/Height");
  const std::vector<double> periods = qumo::testing::DataSetDoubles(file, "/Taps/Period");
  ASSERT_EQ(peaks.size(), truth.size());
  ASSERT_EQ(feet.size(), truth.size());
  ASSERT_EQ(heights.size(), truth.size());
  ASSERT_EQ(periods.size(), truth.size());
  for (std::size_t k = 0; k < truth.size(); ++k) {
    EXPECT_EQ(peaks[k], truth[k].peak);
    EXPECT_EQ(feet[k], truth[k].foot == qumo::testing::Foot::Left ? 0.0 : 1.0);
    EXPECT_EQ(heights[k], truth[k].height);
    EXPECT_EQ(periods[k], truth[k].period);
  }
}

}  // namespace
