// The gait bout detector on the simulated "daily-life" recording (40 minutes
// of walking bouts, shuffles, a bout of three alternations and two bouts six
// seconds apart between worn standing), seeds 1 to 3, noise-free and noisy:
// potential steps, potential bouts and the feet's bout analysis against the
// truth of the timeline.
#include <gtest/gtest.h>

#include <algorithm>
#include <armadillo>
#include <array>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "ankle_gait/gait_watch.h"
#include "foundation/units.h"
#include "recording/monitor_set.h"
#include "support/analyser_contract.h"
#include "support/motion_simulator_daily_life.h"

namespace qumo::testing {
namespace {

constexpr double kDayRate = 128.0;

struct DailyLifeRun {
  SimulatedDailyLife day;
  ContractRun run;
};

// Whether sample time `t` lies in or just before a true swing of that foot.
bool NearSwingOf(const GroundTruth& truth, Foot foot, double t) {
  constexpr double kLead = 0.2;  // s: the step of a swing from rest falls a little before its toe-off
  for (const StepTruth& step : truth.steps) {
    if (step.foot == foot && t >= step.toeOff - kLead && t <= step.initialContact) {
      return true;
    }
  }
  return false;
}

// Every potential step lies at a true swing of its foot: none while standing.
void CheckPotentialSteps(const std::array<arma::uvec, 2>& steps, const GroundTruth& truth) {
  for (int s = 0; s < 2; ++s) {
    for (arma::uword i : steps[s]) {
      EXPECT_TRUE(NearSwingOf(truth, s == 0 ? Foot::Left : Foot::Right, i / kDayRate))
          << "potential step of side " << s << " at " << i / kDayRate << " s";
    }
  }
}

// Each truth bout inside exactly one potential bout and no other potential
// bout (none from shuffles or the bout of three alternations); each bout's
// margins as the detector widens them.
void CheckPotentialBouts(const GaitWatch& watch, const std::array<arma::uvec, 2>& steps,
                         const std::vector<DailyLifeBout>& truth, arma::uword n) {
  ASSERT_EQ(watch.potentialBouts.size(), truth.size());
  const arma::uvec all = arma::sort(arma::join_cols(steps[0], steps[1]));
  const arma::uword margin = 5 * 128;
  for (std::size_t b = 0; b < truth.size(); ++b) {
    SCOPED_TRACE("bout " + std::to_string(b));
    const GaitWatch::BoutSegment& bout = watch.potentialBouts[b];
    const arma::uword first = bout.iStart;
    const arma::uword last = bout.iStart + bout.nSamples - 1;
    EXPECT_LE(first / kDayRate, truth[b].start);
    EXPECT_GE(last / kDayRate, truth[b].end);
    const arma::uvec inside = all.elem(arma::find(all >= first && all <= last));
    ASSERT_FALSE(inside.is_empty());
    const bool sharesStart =
        b > 0 && first - (watch.potentialBouts[b - 1].iStart + watch.potentialBouts[b - 1].nSamples) < 4;
    const bool sharesEnd = b + 1 < truth.size() && watch.potentialBouts[b + 1].iStart - (last + 1) < 4;
    if (b == 0) {
      // The first bout is widened twice from its first left step.
      const arma::uword firstLeft = arma::uvec(steps[0].elem(arma::find(steps[0] >= first))).min();
      EXPECT_EQ(first, firstLeft > 2 * margin ? firstLeft - 2 * margin : 0u);
    } else if (!sharesStart) {
      // A bout opens at the first step of the other side after the gap, so
      // that one step of the walk may lie before its opening step.
      EXPECT_TRUE(arma::any(all == first + margin));
      EXPECT_LE(arma::accu(inside < first + margin), 1u);
    }
    if (!sharesEnd) {
      // The last bout may be clipped at the recording's end.
      const arma::uword closing = last == n - 1 ? inside.max() : last - margin;
      EXPECT_TRUE(arma::any(all == closing));
      EXPECT_LE(arma::accu(inside > closing), 1u);
    }
  }
  // The two walks six seconds apart share their gap: a neighbour's pad is
  // (gap / 2 - 1) samples, so the two bouts end up two or three samples apart.
  int shared = 0;
  for (std::size_t b = 0; b + 1 < truth.size(); ++b) {
    const arma::uword next = watch.potentialBouts[b + 1].iStart;
    const arma::uword end = watch.potentialBouts[b].iStart + watch.potentialBouts[b].nSamples - 1;
    if (truth[b + 1].start - truth[b].end < 10.0) {
      ++shared;
      EXPECT_GE(next - end, 2u);
      EXPECT_LE(next - end, 3u);
    }
  }
  EXPECT_EQ(shared, 1);
}

// The feet's bout analysis: every walk valid, its strides within one of the
// truth's, every step inside a true swing of its walk.
void CheckFeetBouts(GaitWatchFeet& watch, const DailyLifeRun& day) {
  const std::vector<DailyLifeBout>& truth = day.day.bouts;
  ASSERT_EQ(watch.validBoutEpochDays.n_rows, truth.size());
  const arma::vec strides = arma::vec(watch.validLinkedStepEpochDays.col(0));
  const double e0 = day.run.set->GetInitialEpochDay();
  for (std::size_t b = 0; b < truth.size(); ++b) {
    const double start = (watch.validBoutEpochDays(b, 0) - e0) * kSecondsPerDay;
    const double end = (watch.validBoutEpochDays(b, 1) - e0) * kSecondsPerDay;
    EXPECT_LE(start, truth[b].start) << "bout " << b;
    EXPECT_GE(end, truth[b].end) << "bout " << b;
  }
  const Metric* strideLength = nullptr;
  for (const Metric& metric : watch.metrics) {
    if (static_cast<int>(metric.code) == 207) {
      strideLength = &metric;
    }
  }
  ASSERT_NE(strideLength, nullptr);
  for (std::size_t b = 0; b < truth.size(); ++b) {
    const arma::uword rows = arma::accu(strideLength->boutIndices == b);
    EXPECT_NEAR(double(rows), truth[b].strides, 1.0) << "bout " << b;
  }
  for (double step : watch.allStepsEpochDays) {
    const double t = (step - e0) * kSecondsPerDay;
    bool inSwing = false;
    for (const StepTruth& truthStep : day.day.simulation.truth.steps) {
      inSwing = inSwing || (t >= truthStep.toeOff && t <= truthStep.initialContact);
    }
    EXPECT_TRUE(inSwing) << "step at " << t << " s";
  }
  // The summaries of a day in which bouts were found are all finite.
  for (const Metric& metric : watch.metrics) {
    if (static_cast<int>(metric.code) >= 438) {
      EXPECT_TRUE(metric.values.is_finite()) << "code " << metric.code;
    }
  }
}

class GaitWatchDailyLife : public ::testing::TestWithParam<std::tuple<std::uint64_t, bool>> {};

// One test per recording: simulating forty minutes takes seconds.
TEST_P(GaitWatchDailyLife, StepsBoutsAndBoutAnalysisMatchTheTimeline) {
  DailyLifeRun day;
  DailyLifeSettings settings = NamedDailyLifeSettings("daily-life", std::get<0>(GetParam()));
  settings.noisy = std::get<1>(GetParam());
  day.day = SimulateDailyLife(settings);
  day.run.OpenSimulation(day.day.simulation, false);
  GaitWatchFeet watch(*day.run.set);
  {
    SCOPED_TRACE("potential steps");
    CheckPotentialSteps(watch.FindPotentialSteps(), day.day.simulation.truth);
  }
  {
    SCOPED_TRACE("potential bouts");
    watch.FindPotentialBouts();
    CheckPotentialBouts(watch, watch.FindPotentialSteps(), day.day.bouts, day.run.set->GetNoSamples());
  }
  {
    SCOPED_TRACE("bout analysis");
    watch.DetectGait();
    CheckFeetBouts(watch, day);
  }
}

// Nearly three hours: a walk, 160 minutes of non-wear between worn standing,
// and a walk with a turn. Non-wear cannot be told from worn standing at rest,
// so the non-wear period found spans the truth's and the standing beside it.
TEST(GaitWatchDailyLifeHours, NonWearWearTimeAndBoutsOverHours) {
  using A = DailyLifeActivity;
  DailyLifeSettings settings;
  settings.noisy = true;
  settings.timeline = {{A::Standing, 60.0}, {A::Walking, 0.0, 20, 1}, {A::Standing, 120.0}, {A::NonWear, 9600.0},
                       {A::Standing, 60.0}, {A::Walking, 0.0, 20, 2}, {A::Standing, 120.0}};
  DailyLifeRun day;
  day.day = SimulateDailyLife(settings);
  day.run.OpenSimulation(day.day.simulation, false);
  ASSERT_EQ(day.day.bouts.size(), 2u);
  ASSERT_EQ(day.day.nonWear.size(), 1u);
  const double fs = kDayRate;
  const double nonWearStart = day.day.nonWear[0].first;
  const double nonWearEnd = day.day.nonWear[0].second;
  GaitWatchFeet watch(*day.run.set);

  const std::vector<GaitWatch::StillPeriod> nonWear = watch.EstimateWeartime();
  ASSERT_EQ(nonWear.size(), 1u);
  EXPECT_LE(nonWear[0].first / fs, nonWearStart);
  EXPECT_GE(nonWear[0].second / fs, nonWearEnd - 1.0 / fs);
  EXPECT_GT(nonWear[0].first / fs, day.day.bouts[0].end);
  EXPECT_LT(nonWear[0].second / fs, day.day.bouts[1].start);
  ASSERT_EQ(watch.metrics.size(), 2u);
  const double minutes = (nonWear[0].second - nonWear[0].first + 1) / fs / 60.0;
  EXPECT_NEAR(watch.metrics[1].values(0, 0), minutes, 1e-9);
  EXPECT_NEAR(watch.metrics[0].values(0, 0) + watch.metrics[1].values(0, 0), day.run.set->GetDuration() / 60.0,
              1.0 / fs / 60.0);

  const std::vector<GaitWatch::StillPeriod> still = watch.EstimateStillness();
  int covering = 0;
  for (const GaitWatch::StillPeriod& period : still) {
    covering += period.first / fs <= nonWearStart + 1.0 && period.second / fs >= nonWearEnd - 1.0 ? 1 : 0;
  }
  EXPECT_EQ(covering, 1);

  CheckPotentialSteps(watch.FindPotentialSteps(), day.day.simulation.truth);
  watch.DetectGait();
  CheckFeetBouts(watch, day);
}

INSTANTIATE_TEST_SUITE_P(SeedsAndNoise, GaitWatchDailyLife,
                         ::testing::Combine(::testing::Values(1u, 2u, 3u), ::testing::Bool()), [](const auto& info) {
                           return "Seed" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "Noisy" : "NoiseFree");
                         });

}  // namespace
}  // namespace qumo::testing
