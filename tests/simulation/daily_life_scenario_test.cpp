// The daily-life timeline: walks, shuffles, standing and non-wear one after
// the other, with the truth of its bouts and non-wear as written beside a
// recording.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/hdf_read_back.h"
#include "support/motion_simulator_daily_life.h"
#include "support/motion_simulator_output.h"
#include "support/temp_directory.h"

namespace qumo::testing {
namespace {

DailyLifeSettings ShortDailyLife() {
  using A = DailyLifeActivity;
  DailyLifeSettings settings;
  settings.timeline = {{A::Standing, 10.0},    {A::Walking, 0.0, 4, 1}, {A::NonWear, 30.0},
                       {A::Shuffling, 0.0, 1}, {A::Standing, 5.0},      {A::Walking, 0.0, 3, 2}};
  return settings;
}

TEST(DailyLifeScenario, SegmentsFollowOneAnotherWithTheirTruth) {
  std::vector<DailyLifeBout> bouts;
  std::vector<std::pair<double, double>> nonWear;
  const Scenario scenario = DailyLifeScenario(ShortDailyLife(), &bouts, &nonWear);
  ASSERT_EQ(bouts.size(), 2u);
  ASSERT_EQ(nonWear.size(), 1u);
  EXPECT_GT(bouts[0].start, 10.0);
  EXPECT_LT(bouts[0].end, nonWear[0].first);
  EXPECT_DOUBLE_EQ(nonWear[0].second - nonWear[0].first, 30.0);
  EXPECT_GT(bouts[1].start, nonWear[0].second + 5.0);
  EXPECT_LE(bouts[1].end, scenario.duration);
  // Strides of the left foot, turns included: at least the straight ones.
  EXPECT_GE(bouts[0].strides, 3);
  EXPECT_GE(bouts[1].strides, 2 * 3 - 1);
  // Steps of the shuffle lie between the non-wear and the second walk; none
  // lies in the standing or the non-wear.
  int shuffleSteps = 0;
  for (const StepTruth& step : scenario.truth.steps) {
    EXPECT_FALSE(step.toeOff < nonWear[0].second && step.initialContact > nonWear[0].first) << step.toeOff;
    EXPECT_GT(step.toeOff, 10.0);
    shuffleSteps += step.toeOff > nonWear[0].second && step.initialContact < bouts[1].start ? 1 : 0;
  }
  EXPECT_GE(shuffleSteps, 2);
  EXPECT_LE(shuffleSteps, 4);
  EXPECT_EQ(scenario.sensors.size(), 4u);
}

TEST(DailyLifeScenario, TruthFileHoldsTheBoutsAndNonWear) {
  TempDirectory folder;
  const std::string truthPath = folder.File("truth.h5");
  WriteGroundTruth(truthPath, GroundTruth{});
  WriteDailyLifeTruth(truthPath, ShortDailyLife());
  std::vector<DailyLifeBout> bouts;
  std::vector<std::pair<double, double>> nonWear;
  DailyLifeScenario(ShortDailyLife(), &bouts, &nonWear);
  const H5::H5File file = OpenForReading(truthPath);
  const std::vector<double> start = DataSetDoubles(file, "/Bouts/Start");
  const std::vector<double> end = DataSetDoubles(file, "/Bouts/End");
  const std::vector<double> strides = DataSetDoubles(file, "/Bouts/Strides");
  ASSERT_EQ(start.size(), 2u);
  for (std::size_t b = 0; b < 2; ++b) {
    EXPECT_EQ(start[b], bouts[b].start);
    EXPECT_EQ(end[b], bouts[b].end);
    EXPECT_EQ(strides[b], bouts[b].strides);
  }
  EXPECT_EQ(DataSetDoubles(file, "/NonWear/Start"), std::vector<double>{nonWear[0].first});
  EXPECT_EQ(DataSetDoubles(file, "/NonWear/End"), std::vector<double>{nonWear[0].second});
}

}  // namespace
}  // namespace qumo::testing

namespace qumo::testing {
namespace {

// A rest tremor of the left wrist between standing: the wrist turns about
// its forearm (sensor x) at the tremor's frequency and amplitude while every
// other sensor rests; worn standing joins the walks' quiet ends; the truth
// file holds the tremor and the standing.
TEST(DailyLifeScenario, RestTremorOfOneWristAndWornStanding) {
  using A = DailyLifeActivity;
  DailyLifeSettings settings;
  settings.wrists = true;
  settings.lumbar = true;
  DailyLifeSegment tremor{A::Tremor, 20.0};
  tremor.frequency = 5.5;
  tremor.rotation = 0.035;
  settings.timeline = {{A::Standing, 10.0}, {A::Walking, 0.0, 3, 1}, {A::Standing, 5.0}, tremor, {A::Standing, 5.0}};
  const SimulatedDailyLife day = SimulateDailyLife(settings);
  ASSERT_EQ(day.simulation.sensors.size(), 7u);
  ASSERT_EQ(day.tremors.size(), 1u);
  const DailyLifeTremor& truth = day.tremors[0];
  EXPECT_EQ(truth.wrist, Foot::Left);
  EXPECT_DOUBLE_EQ(truth.end - truth.start, 20.0);
  EXPECT_DOUBLE_EQ(truth.frequency, 5.5);
  // The stretch of standing after the walk ends where the tremor starts.
  ASSERT_EQ(day.standing.size(), 3u);
  EXPECT_DOUBLE_EQ(day.standing[1].second, truth.start);
  EXPECT_DOUBLE_EQ(day.standing[2].first, truth.end);
  EXPECT_LT(day.standing[0].second, day.bouts.at(0).start);
  for (const SimulatedSensor& sensor : day.simulation.sensors) {
    SCOPED_TRACE(sensor.label);
    const arma::uword from = static_cast<arma::uword>((truth.start + 1.0) * 128.0);
    const arma::uword to = static_cast<arma::uword>((truth.end - 1.0) * 128.0);
    const arma::mat rates = sensor.gyroscope.rows(from, to);
    if (sensor.site == SensorSite::LeftWrist) {
      // Peak rate about the forearm: rotation x 2 pi f.
      EXPECT_NEAR(arma::abs(rates.col(0)).max(), 0.035 * 2.0 * arma::datum::pi * 5.5, 0.02);
      EXPECT_LT(arma::abs(rates.cols(1, 2)).max(), 1e-9);
    } else {
      EXPECT_LT(arma::abs(rates).max(), 1e-9);
    }
  }
  TempDirectory folder;
  const std::string truthPath = folder.File("truth.h5");
  WriteGroundTruth(truthPath, GroundTruth{});
  WriteDailyLifeTruth(truthPath, settings);
  const H5::H5File file = OpenForReading(truthPath);
  EXPECT_EQ(DataSetDoubles(file, "/Tremor/Left Wrist/Start"), std::vector<double>{truth.start});
  EXPECT_EQ(DataSetDoubles(file, "/Tremor/Left Wrist/Frequency"), std::vector<double>{5.5});
  EXPECT_EQ(DataSetDoubles(file, "/Standing/End").size(), 3u);
  EXPECT_FALSE(file.nameExists("/Tremor/Right Wrist"));
  // A tremor needs the wrists.
  settings.wrists = false;
  EXPECT_THROW(DailyLifeScenario(settings), std::invalid_argument);
}

}  // namespace
}  // namespace qumo::testing
