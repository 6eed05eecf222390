// The leg agility analyser on the simulator's heel-tapping trains, whose taps
// vary in height and period: every tap found at its true peak, the intervals
// equal to the true ones and none dropped, with and without sensor noise;
// and a train with one tap left out, whose pause only the two intervals
// spanning it cross.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "recording/monitor_set.h"
#include "support/gait_recording.h"
#include "support/motion_simulator_heel_tapping.h"
#include "support/seeds.h"
#include "support/sensor_noise.h"
#include "transitions/leg_agility.h"

namespace qumo {
namespace {

constexpr double kTappingRate = 128.0;

// One interval between two extremes of a kind: its midpoint and its length (s).
struct TapInterval {
  double middle = 0.0;
  double length = 0.0;
};

// The true intervals between consecutive peaks of a foot and between the
// valleys where one tap ends and the next begins (each tap's start after the
// first: its peak less half its period).
std::vector<TapInterval> TrueIntervals(const std::vector<testing::HeelTapTruth>& taps) {
  std::vector<TapInterval> intervals;
  for (std::size_t k = 0; k + 1 < taps.size(); ++k) {
    intervals.push_back({0.5 * (taps[k].peak + taps[k + 1].peak), taps[k + 1].peak - taps[k].peak});
  }
  for (std::size_t k = 1; k + 1 < taps.size(); ++k) {
    intervals.push_back({taps[k].peak, taps[k].period});
  }
  return intervals;
}

std::vector<testing::HeelTapTruth> TapsOf(const std::vector<testing::HeelTapTruth>& all, testing::Foot foot) {
  std::vector<testing::HeelTapTruth> taps;
  for (const testing::HeelTapTruth& tap : all) {
    if (tap.foot == foot) taps.push_back(tap);
  }
  return taps;
}

// Every interval between consecutive entries of the maxima and of the minima,
// before the outlier rule.
std::vector<TapInterval> FoundIntervals(const LegAgility& analyser, double fs) {
  std::vector<TapInterval> intervals;
  for (const std::vector<unsigned>* extremes : {&analyser.iHeightMaxima, &analyser.iHeightMinima}) {
    for (std::size_t k = 0; k + 1 < extremes->size(); ++k) {
      const double a = (*extremes)[k] / fs;
      const double b = (*extremes)[k + 1] / fs;
      intervals.push_back({0.5 * (a + b), b - a});
    }
  }
  return intervals;
}

// The true interval whose midpoint is nearest `middle`.
TapInterval NearestInterval(const std::vector<TapInterval>& intervals, double middle) {
  TapInterval nearest{1e9, 0.0};
  for (const TapInterval& interval : intervals) {
    if (std::abs(interval.middle - middle) < std::abs(nearest.middle - middle)) nearest = interval;
  }
  return nearest;
}

struct TappedFoot {
  testing::Foot foot;
  monitors::Location location;
  const char* name;
};

const std::vector<TappedFoot> kTappedFeet = {{testing::Foot::Left, monitors::LeftFoot, "left"},
                                             {testing::Foot::Right, monitors::RightFoot, "right"}};

testing::SimulationSettings TappingSimulation(std::uint64_t seed, bool noisy) {
  testing::SimulationSettings simulation;
  simulation.seed = seed;
  if (noisy) {
    simulation.errors = testing::WalkNoise();
  }
  return simulation;
}

TEST(LegAgilityOnTappingTrains, EveryTapFoundAtItsPeakAndEveryIntervalKept) {
  for (const std::uint64_t seed : testing::Seeds(3)) {
    for (const bool noisy : {false, true}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (noisy ? ", noisy" : ", noise-free"));
      const testing::HeelTappingSettings settings = testing::NamedHeelTappingSettings(seed);
      const std::vector<testing::HeelTapTruth> truth = testing::HeelTapTruthOf(settings);
      const auto run = testing::OpenSimulatedWalk(
          testing::Simulate(testing::HeelTappingScenario(settings), TappingSimulation(seed, noisy)));
      LegAgility analyser(*run->monitorSet);
      for (const TappedFoot& foot : kTappedFeet) {
        SCOPED_TRACE(foot.name);
        analyser.SetLocation(foot.location);
        analyser.Analyze();
        const std::vector<testing::HeelTapTruth> taps = TapsOf(truth, foot.foot);
        // One maximum per tap and none while the foot stands: each at its
        // tap's peak.
        ASSERT_EQ(analyser.iHeightMaxima.size(), taps.size());
        for (std::size_t k = 0; k < taps.size(); ++k) {
          EXPECT_NEAR(analyser.iHeightMaxima[k], taps[k].peak * kTappingRate, 4.0) << "tap " << k;
        }
        // Nothing dropped by the outlier rule, every interval the true one.
        const std::vector<TapInterval> found = FoundIntervals(analyser, run->monitorSet->effectiveSampleRate);
        const Metric& intervals = analyser.metrics.at(2);
        ASSERT_EQ(intervals.values.n_rows, found.size());
        const std::vector<TapInterval> expected = TrueIntervals(taps);
        EXPECT_EQ(found.size(), expected.size());
        for (arma::uword row = 0; row < intervals.values.n_rows; ++row) {
          const TapInterval nearest = NearestInterval(expected, intervals.times(row, 0));
          EXPECT_NEAR(intervals.times(row, 0), nearest.middle, 0.1) << "row " << row;
          EXPECT_NEAR(intervals.values(row, 0), nearest.length, 0.025) << "row " << row;
        }
      }
    }
  }
}

TEST(LegAgilityOnTappingTrains, APauseDropsOnlyTheTwoIntervalsSpanningIt) {
  for (const std::uint64_t seed : testing::Seeds(3)) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    testing::HeelTappingSettings settings = testing::NamedHeelTappingSettings(seed);
    settings.restingTap = 6;
    const std::vector<testing::HeelTapTruth> taps = TapsOf(testing::HeelTapTruthOf(settings), testing::Foot::Left);
    ASSERT_EQ(taps.size(), 11u);
    // The foot rests from the end of the sixth tap for one period.
    const double pauseStart = taps[5].peak + 0.5 * taps[5].period;
    const double pauseEnd = taps[6].peak - 0.5 * taps[6].period;
    ASSERT_GT(pauseEnd - pauseStart, 0.3);
    const auto run = testing::OpenSimulatedWalk(
        testing::Simulate(testing::HeelTappingScenario(settings), TappingSimulation(seed, false)));
    LegAgility analyser(*run->monitorSet);
    analyser.SetLocation(monitors::LeftFoot);
    analyser.Analyze();
    ASSERT_EQ(analyser.iHeightMaxima.size(), 11u);
    const std::vector<TapInterval> found = FoundIntervals(analyser, run->monitorSet->effectiveSampleRate);
    std::vector<TapInterval> spanning;
    std::vector<TapInterval> others;
    for (const TapInterval& interval : found) {
      const bool spans =
          interval.middle - 0.5 * interval.length < pauseStart && interval.middle + 0.5 * interval.length > pauseEnd;
      (spans ? spanning : others).push_back(interval);
    }
    ASSERT_EQ(spanning.size(), 2u);
    const Metric& intervals = analyser.metrics.at(2);
    ASSERT_EQ(intervals.values.n_rows, others.size());
    for (arma::uword row = 0; row < intervals.values.n_rows; ++row) {
      const TapInterval nearest = NearestInterval(others, intervals.times(row, 0));
      EXPECT_NEAR(intervals.times(row, 0), nearest.middle, 1e-9) << "row " << row;
      EXPECT_NEAR(intervals.values(row, 0), nearest.length, 1e-9) << "row " << row;
    }
  }
}

}  // namespace
}  // namespace qumo
