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
