// Stride length on simulated days against the generator's truth: the
// per-second lengths of each bout's steady part against the pendulum formula
// from the true excursions and against the true strides, with the contacts
// the analyser detects; the model factors and the sensor height.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "passive/lumbar_passive.h"
#include "passive/lumbar_runs.h"
#include "support/expect_near.h"

namespace qumo {
namespace {

constexpr double kStrideLead = 0.5;          // s, sequences start this early
constexpr double kStrideTrail = 1.0;         // s, and end this late
constexpr double kStrideSteadyInside = 2.0;  // s inside the true bout
// Of the pendulum formula's length. The two causal high-passes reshape the
// cusped height profile of the pendulum walk (lowest at each contact, and
// the angle rate dipping at mid-stance): the displacement they leave spans
// 79 to 80 % of the true excursion, which the square root turns into lengths
// 9.5 to 10.7 % below the formula. numpy's run of the same filters on an
// ideal pendulum walk of this gait shows the same 79 to 80 %.
constexpr double kStrideFormulaShare = 0.11;
constexpr double kStrideTrueShare = 0.06;  // of the true stride
constexpr double kStrideRatioSpread = 0.02;

// Each bout's sequence, its contacts as the analyser detects them.
LumbarPassive& DetectedStrides(LumbarPassive& lumbar, const testing::LumbarDayTruth& truth,
                               LumbarPassive::StrideLengthModel model) {
  std::vector<std::pair<double, double>> spans;
  for (const auto& bout : truth.bouts) spans.push_back({bout.start - kStrideLead, bout.end + kStrideTrail});
  lumbar.SetGaitSequences(testing::Sequences(spans));
  lumbar.DetectInitialContacts();
  lumbar.EstimateStrideLength(model);
  return lumbar;
}

struct BoutStrides {
  double estimate;  // m, median per-second length of the steady part
  double formula;   // m, median of K sqrt(|2 L h - h^2|) over its true steps
  double stride;    // m, median true stride
};

BoutStrides SteadyStrides(const LumbarPassive::GaitSequence& sequence, const testing::LumbarBoutTruth& bout, double k,
                          double height) {
  const double from = bout.start + kStrideSteadyInside;
  const double to = bout.end - kStrideSteadyInside;
  std::vector<double> estimates, formula, strides;
  for (arma::uword j = 0; j < sequence.strideLengthPerSecond.n_elem; ++j) {
    const double centre = sequence.start + static_cast<double>(j) + 1.0;
    if (centre >= from && centre <= to) estimates.push_back(sequence.strideLengthPerSecond(j));
  }
  for (std::size_t s = 0; s < bout.steps.size(); ++s) {
    const testing::LumbarStepTruth& step = bout.steps[s];
    if (step.initialContact < from || step.nextContact > to) continue;
    const double h = step.verticalExcursion;
    formula.push_back(k * std::sqrt(std::abs(2.0 * height * h - h * h)));
    if (s < bout.strideLengths.size()) strides.push_back(bout.strideLengths[s]);
  }
  EXPECT_FALSE(estimates.empty());
  EXPECT_FALSE(formula.empty());
  if (estimates.empty() || formula.empty() || strides.empty()) return {0.0, 0.0, 0.0};
  return {testing::MedianOf(estimates), testing::MedianOf(formula), testing::MedianOf(strides)};
}

using StrideCase = std::tuple<testing::LumbarDayCase, double>;
class LumbarStrideLengthFigures : public ::testing::TestWithParam<StrideCase> {};

TEST_P(LumbarStrideLengthFigures, SteadySecondsFollowTheTruth) {
  const auto& [dayCase, rate] = GetParam();
  const auto run = testing::OpenLumbarDay(testing::ThreeBoutDay(dayCase.seed, dayCase.noisy, rate), false);
  LumbarPassive lumbar(*run->set);
  DetectedStrides(lumbar, run->day.truth, LumbarPassive::KFactor4587);
  for (std::size_t b = 0; b < run->day.truth.bouts.size(); ++b) {
    SCOPED_TRACE("bout " + std::to_string(b));
    const BoutStrides found =
        SteadyStrides(lumbar.gaitSequences[b], run->day.truth.bouts[b], 4.587, lumbar.sensorHeight);
    EXPECT_NEAR(found.estimate, found.formula, kStrideFormulaShare * found.formula);
    EXPECT_NEAR(found.estimate, found.stride, kStrideTrueShare * found.stride);
  }
}

INSTANTIATE_TEST_SUITE_P(Days, LumbarStrideLengthFigures,
                         ::testing::Combine(::testing::ValuesIn(testing::LumbarDayCases()),
                                            ::testing::Values(128.0, 100.0)),
                         [](const auto& info) {
                           return testing::LumbarDayCaseName(std::get<0>(info.param)) + "_" +
                                  std::to_string(static_cast<int>(std::get<1>(info.param))) + "Hz";
                         });

// A day of one bout of `stepLength` on a pendulum of `height`, analysed
// with that sensor height.
struct PendulumWalk {
  std::unique_ptr<testing::LumbarRun> run;
  std::unique_ptr<LumbarPassive> lumbar;
};

PendulumWalk WalkOnPendulum(double stepLength, double height, double analysedHeight,
                            LumbarPassive::StrideLengthModel model) {
  testing::LumbarDaySettings settings;
  settings.duration = 50.0;
  settings.sensorHeight = height;
  settings.bouts.push_back({10.0, 50, 0.55, stepLength});
  PendulumWalk walk;
  walk.run = testing::OpenLumbarDay(settings, false);
  walk.lumbar = std::make_unique<LumbarPassive>(*walk.run->set);
  walk.lumbar->sensorHeight = analysedHeight;
  DetectedStrides(*walk.lumbar, walk.run->day.truth, model);
  return walk;
}

TEST(LumbarStrideLengthFigures, TheRatioToTheTrueStrideHoldsOverStepLengthsAndHeights) {
  double lowest = arma::datum::inf, highest = -arma::datum::inf;
  for (const double stepLength : {0.5, 0.65, 0.8}) {
    for (const double height : {0.9, 1.0, 1.1}) {
      const PendulumWalk walk = WalkOnPendulum(stepLength, height, height, LumbarPassive::KFactor4587);
      const BoutStrides found =
          SteadyStrides(walk.lumbar->gaitSequences[0], walk.run->day.truth.bouts[0], 4.587, height);
      const double ratio = found.estimate / found.stride;
      lowest = std::min(lowest, ratio);
      highest = std::max(highest, ratio);
    }
  }
  EXPECT_LE(highest / lowest, 1.0 + kStrideRatioSpread);
}

TEST(LumbarStrideLengthFigures, ModelFactorsScaleAndHeightsFollowThePendulum) {
  const PendulumWalk base = WalkOnPendulum(0.65, 1.0, 1.0347, LumbarPassive::KFactor4587);
  const arma::vec& lengths = base.lumbar->gaitSequences[0].strideLengths;
  ASSERT_GT(lengths.n_elem, 10u);
  ASSERT_TRUE(arma::all(lengths > 0.1 && lengths < 2.5));
  // Every length scales by K / 4.587 exactly.
  for (const auto& [model, k] : {std::pair{LumbarPassive::KFactor4739, 4.739}, {LumbarPassive::KFactor4990, 4.99}}) {
    const PendulumWalk other = WalkOnPendulum(0.65, 1.0, 1.0347, model);
    testing::ExpectNearRelative(other.lumbar->gaitSequences[0].strideLengths, lengths * (k / 4.587), 1e-12);
  }
  // Another sensor height L' turns each excursion h into K sqrt(|2 L' h - h^2|).
  for (const double height : {0.9, 1.1}) {
    const PendulumWalk other = WalkOnPendulum(0.65, 1.0, height, LumbarPassive::KFactor4587);
    arma::vec expected(lengths.n_elem);
    for (arma::uword c = 0; c < lengths.n_elem; ++c) {
      const double l = lengths(c) / 4.587;
      const double h = 1.0347 - std::sqrt(1.0347 * 1.0347 - l * l);
      expected(c) = 4.587 * std::sqrt(std::abs(2.0 * height * h - h * h));
    }
    testing::ExpectNearRelative(other.lumbar->gaitSequences[0].strideLengths, expected, 1e-9);
  }
}

// Slow short steps while the trunk swings sideways, as in turns: a lateral
// acceleration of 2 m/s2 at 0.25 Hz varies more than the small vertical
// bounce, so the bout's first principal direction lies horizontal; the
// stride lengths must still come from the rise and fall along gravity, as
// they do without the sway.
TEST(LumbarStrideLengthFigures, ALateralSwayLargerThanTheBounceLeavesTheLengths) {
  testing::LumbarDaySettings settings;
  settings.duration = 60.0;
  settings.bouts.push_back({10.0, 50, 0.9, 0.3});
  testing::LumbarDay day = testing::SimulateLumbarDay(settings);
  testing::LumbarDay swaying = day;
  const arma::vec time = arma::regspace(0.0, static_cast<double>(day.accelerometer.n_rows) - 1.0) / day.sampleRate;
  swaying.accelerometer.col(1) += 2.0 * arma::sin(2.0 * arma::datum::pi * 0.25 * time);
  // Compared per contact: the per-second values pass the outlier filter,
  // which may keep a length in one walk that it replaces in the other.
  std::vector<arma::vec> perContact;
  for (const testing::LumbarDay* walk : std::initializer_list<const testing::LumbarDay*>{&day, &swaying}) {
    const auto run = testing::OpenLumbarRecording(testing::LumbarDayRecording(*walk, settings), false);
    LumbarPassive lumbar(*run->set);
    DetectedStrides(lumbar, day.truth, LumbarPassive::KFactor4587);
    perContact.push_back(lumbar.gaitSequences[0].strideLengths);
  }
  ASSERT_EQ(perContact[1].n_elem, perContact[0].n_elem);
  ASSERT_GT(perContact[0].n_elem, 40u);
  testing::ExpectNearRelative(perContact[1], perContact[0], 0.02);
}

// A bout cut at its first contact, as a bout detector or a reference system
// cuts it: the sequence opens on the standing sensor's full gravity, and its
// first strides must read as the walk's strides (the steady ones above read
// 4 to 6 % long; from a zero filter state the first three read 165 %, 39 %
// and 14 % long).
TEST(LumbarStrideLengthFigures, ABoutCutAtItsFirstContactKeepsItsFirstStrides) {
  testing::LumbarDaySettings settings;
  settings.duration = 30.0;
  settings.bouts.push_back({10.0, 10, 0.55, 0.65});
  const auto run = testing::OpenLumbarDay(settings, false);
  const testing::LumbarBoutTruth& bout = run->day.truth.bouts[0];
  std::vector<LumbarPassive::GaitSequence> sequences = testing::Sequences({{bout.start, bout.end}});
  sequences[0].initialContacts = arma::vec(bout.initialContacts);
  LumbarPassive lumbar(*run->set);
  lumbar.SetGaitSequences(sequences);
  lumbar.EstimateStrideLength(LumbarPassive::KFactor4587);
  const arma::vec& lengths = lumbar.gaitSequences[0].strideLengths;
  ASSERT_GE(bout.strideLengths.size(), 3u);
  ASSERT_EQ(lengths.n_elem, bout.initialContacts.size());
  for (arma::uword k = 0; k < 3; ++k) {
    EXPECT_NEAR(lengths(k), bout.strideLengths[k], kStrideTrueShare * bout.strideLengths[k]) << "stride " << k;
  }
}

}  // namespace
}  // namespace qumo
