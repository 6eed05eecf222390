// Potential steps on hand-built magnitudes: the other side rests (a dip of
// its rotation rate inside the still band of its acceleration) while the
// stepping side swings. At 100 Hz, 0.75 s is 75 samples.
#include <gtest/gtest.h>

#include <armadillo>
#include <cmath>
#include <string>
#include <vector>

#include "ankle_gait/gait_watch.h"
#include "numeric/kernel_filter.h"
#include "support/expect_near.h"
#include "support/thrown_message.h"

namespace qumo::testing {
namespace {

constexpr double kStepsTestRate = 100.0;
constexpr arma::uword kStepsTestLength = 400;
constexpr double kFeetStillRotationRate = 0.85;

// The other side moving (above the still band, turning) and the own side
// swinging everywhere; each case then places its rests.
struct HandBuiltSides {
  arma::vec own = arma::vec(kStepsTestLength, arma::fill::value(1.0));
  arma::vec otherAcceleration = arma::vec(kStepsTestLength, arma::fill::value(11.0));
  arma::vec otherRotationRate = arma::vec(kStepsTestLength, arma::fill::value(1.0));

  void Rest(arma::uword i, double rotationRate = 0.1, double acceleration = 9.8) {
    otherAcceleration[i] = acceleration;
    otherRotationRate[i] = rotationRate;
  }
  // The other side neither turns nor pushes from `first` to `last`.
  void NoTransition(arma::uword first, arma::uword last) {
    otherAcceleration.subvec(first, last).fill(10.0);
    otherRotationRate.subvec(first, last).fill(0.5);
  }
  std::vector<arma::uword> Steps() const {
    const arma::uvec steps = FindPotentialStepsOfSide(own, otherAcceleration, otherRotationRate, kFeetStillRotationRate,
                                                      kStepsTestRate, GaitWatchSettings());
    return std::vector<arma::uword>(steps.begin(), steps.end());
  }
};

struct PotentialStepCase {
  std::string name;
  void (*build)(HandBuiltSides&);
  std::vector<arma::uword> expected;
};

class PotentialStepTable : public ::testing::TestWithParam<PotentialStepCase> {};

TEST_P(PotentialStepTable, FindsTheExpectedSteps) {
  HandBuiltSides sides;
  GetParam().build(sides);
  EXPECT_EQ(sides.Steps(), GetParam().expected);
}

const PotentialStepCase kPotentialStepCases[] = {
    {"OneRest", [](HandBuiltSides& s) { s.Rest(100); }, {100}},
    {"NoRestNoStep", [](HandBuiltSides&) {}, {}},
    {"FirstAndLastSamplesNeverCandidates",
     [](HandBuiltSides& s) {
       s.Rest(0);
       s.Rest(kStepsTestLength - 1);
     },
     {}},
    {"AccelerationAtLowerStillLimit", [](HandBuiltSides& s) { s.Rest(100, 0.1, 9.414336); }, {}},
    {"AccelerationJustAboveLowerStillLimit", [](HandBuiltSides& s) { s.Rest(100, 0.1, 9.4144); }, {100}},
    {"AccelerationAtUpperStillLimit", [](HandBuiltSides& s) { s.Rest(100, 0.1, 10.591128); }, {}},
    {"RotationRateAtStillLimit", [](HandBuiltSides& s) { s.Rest(100, kFeetStillRotationRate); }, {}},
    {"RotationRateJustBelowStillLimit", [](HandBuiltSides& s) { s.Rest(100, 0.849); }, {100}},
    {"EqualNeighbourThenLowerIsNoMinimum",
     [](HandBuiltSides& s) {
       s.Rest(100);
       s.Rest(101);
       s.Rest(102, 0.05);
     },
     {102}},
    {"FlatRestCountsOnceAtItsMiddle",
     [](HandBuiltSides& s) {
       for (arma::uword i = 100; i <= 104; ++i) {
         s.Rest(i, 0.0);
       }
     },
     {102}},
    {"FlatRestOfTwoSamplesAtItsFirst",
     [](HandBuiltSides& s) {
       s.Rest(100, 0.0);
       s.Rest(101, 0.0);
     },
     {100}},
    {"FlatRestReachingTheLastSampleIsNoMinimum",
     [](HandBuiltSides& s) {
       for (arma::uword i = 390; i < kStepsTestLength; ++i) {
         s.Rest(i, 0.0);
       }
     },
     {}},
    {"ExactlyMinimumSpacingBothSurvive",
     [](HandBuiltSides& s) {
       s.Rest(100);
       s.Rest(175);
     },
     {100, 175}},
    {"TooCloseLowerOwnRateGoesLater",
     [](HandBuiltSides& s) {
       s.Rest(100);
       s.Rest(174);
       s.own[100] = 1.2;
       s.own[174] = 0.9;
     },
     {100}},
    {"TooCloseLowerOwnRateGoesEarlier",
     [](HandBuiltSides& s) {
       s.Rest(100);
       s.Rest(174);
       s.own[100] = 0.9;
       s.own[174] = 1.2;
     },
     {174}},
    {"TooCloseEqualOwnRatesEarlierGoes",
     [](HandBuiltSides& s) {
       s.Rest(100);
       s.Rest(174);
     },
     {174}},
    {"NoTransitionBetweenRestsKeepsOne",
     [](HandBuiltSides& s) {
       s.NoTransition(101, 299);
       s.Rest(100);
       s.Rest(300);
     },
     {300}},
    {"SpacingRepeatsUntilStable",
     // The first pass drops 140, too close to both neighbours; 100 and 170
     // are then neighbours and too close, so the next pass drops 170.
     [](HandBuiltSides& s) {
       s.Rest(100);
       s.Rest(140);
       s.Rest(170);
       s.own[100] = 0.9;
       s.own[140] = 0.7;
       s.own[170] = 0.8;
     },
     {100}},
    {"OwnRateAtSwingLimitSurvives",
     [](HandBuiltSides& s) {
       s.Rest(100);
       s.own[100] = 0.6;
     },
     {100}},
    {"OwnRateBelowSwingLimitRemoved",
     [](HandBuiltSides& s) {
       s.Rest(100);
       s.Rest(200);
       s.own[100] = 0.599;
     },
     {200}},
};

INSTANTIATE_TEST_SUITE_P(Cases, PotentialStepTable, ::testing::ValuesIn(kPotentialStepCases),
                         [](const auto& info) { return info.param.name; });

TEST(PotentialStepsOfSide, SignalsOfDifferentLengthsAreRefused) {
  const arma::vec shorter(10, arma::fill::ones);
  const arma::vec longer(11, arma::fill::ones);
  const Message thrown = ThrownMessage(
      [&] { FindPotentialStepsOfSide(shorter, longer, longer, 0.85, kStepsTestRate, GaitWatchSettings()); });
  EXPECT_EQ(thrown.code, INVALID_OBJECT);
}

TEST(SmoothedMagnitude, ExactRestIsZeroNotNaN) {
  // Ten seconds of exact zero: the filtered sum of squares may come out a
  // hair below zero, whose root would be NaN.
  arma::mat signal(1280, 3, arma::fill::zeros);
  signal(arma::span(600, 700), 0).fill(2.0);
  const arma::vec magnitude = SmoothedMagnitude(signal, 128.0, 0.2);
  EXPECT_TRUE(magnitude.is_finite());
  EXPECT_GE(magnitude.min(), 0.0);
}

TEST(SmoothedMagnitude, ConstantSignalKeepsItsMagnitude) {
  arma::mat signal(1280, 3);
  signal.col(0).fill(3.0);
  signal.col(1).fill(0.0);
  signal.col(2).fill(4.0);
  ExpectNear(SmoothedMagnitude(signal, 128.0, 4.0), arma::vec(1280, arma::fill::value(5.0)), 1e-9);
}

// The magnitudes read a cached signal in place, column by column; they must
// give the values of the whole-matrix formulas they stand for to the bit, on
// a block of rows that starts inside a wider matrix, with a NaN and an exact
// rest in it.
TEST(SmoothedMagnitude, ViewGivesTheMatrixFormulaBitForBit) {
  arma::arma_rng::set_seed(5);
  arma::mat recording = arma::randn<arma::mat>(3000, 5) * 2.0;
  recording.rows(900, 1300).zeros();
  recording(2500, 3) = arma::datum::nan;
  const arma::subview<double> view = recording.submat(200, 1, 2799, 3);
  const arma::mat copy(view);
  const double fs = 128.0;

  const arma::vec smoothed = arma::sqrt(
      arma::clamp(FilterKernel(arma::vec(arma::sum(arma::square(copy), 1)), fs, 4.0), 0.0, arma::datum::inf));
  ExpectNear(SmoothedMagnitude(view, fs, 4.0), smoothed, 0.0);
  ExpectNear(SmoothedMagnitude(copy, fs, 4.0), smoothed, 0.0);

  const arma::mat residual = copy - FilterKernel(copy, fs, 2.0);
  const arma::vec activity = arma::sqrt(
      arma::clamp(FilterKernel(arma::vec(arma::sum(arma::square(residual), 1)), fs, 0.2), 0.0, arma::datum::inf));
  ExpectNear(GyroscopeActivityMagnitude(view, fs, 2.0, 0.2), activity, 0.0);
  ExpectNear(GyroscopeActivityMagnitude(copy, fs, 2.0, 0.2), activity, 0.0);
  // The NaN reaches the outputs within the kernels' reach only, as in the
  // formulas.
  EXPECT_FALSE(smoothed.is_finite());
  EXPECT_FALSE(activity.is_finite());
  EXPECT_TRUE(std::isfinite(smoothed[0]) && std::isfinite(activity[0]));
}

TEST(SmoothedMagnitude, ViewShorterThanTheKernelFailsWithItsCode) {
  const arma::mat recording(100, 3, arma::fill::ones);
  const arma::subview<double> view = recording.rows(10, 59);
  EXPECT_EQ(ThrownMessage([&] { SmoothedMagnitude(view, 128.0, 0.2); }).code, KERNEL_FILTER_CUTOFF_FREQUENCY_TOO_LOW);
  EXPECT_EQ(ThrownMessage([&] { GyroscopeActivityMagnitude(view, 128.0, 2.0, 0.2); }).code,
            KERNEL_FILTER_CUTOFF_FREQUENCY_TOO_LOW);
}

}  // namespace
}  // namespace qumo::testing
