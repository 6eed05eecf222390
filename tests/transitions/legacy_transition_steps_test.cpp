// The rules of the older transition detector, step by step, on small
// signals whose results follow by hand: detrending, the thresholded
// velocity, the velocity segments, merges, refinement and skips of the
// transition search, the false-start search, and the position constraint.
#include "transitions/legacy_transition_steps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/expect_near.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

using transitions::legacy::LegacyTransition;
using transitions::legacy::VelocitySegments;

arma::vec Ramp(arma::uword n) { return arma::regspace<arma::vec>(0.0, static_cast<double>(n) - 1.0); }

// x with the mean of each of `pieces` (inclusive bounds) removed.
arma::vec LessPieceMeans(arma::vec x, const std::vector<std::pair<arma::uword, arma::uword>>& pieces) {
  for (const auto& [first, last] : pieces) x.subvec(first, last) -= arma::mean(x.subvec(first, last));
  return x;
}

TEST(LegacyDetrend, WithoutQuietSegmentsACentredMovingMeanOfTheWindowIsRemoved) {
  // A ramp less its centred 4-sample moving mean (h = 2 at 1 Hz): zero inside,
  // the shortened windows at the edges leave +-1 and +-0.5.
  arma::vec bias;
  const arma::vec result = transitions::legacy::Detrend(Ramp(10), arma::uvec(), arma::uvec(), 1.0, 4.0, bias);
  testing::ExpectNear(result, arma::vec{-1.0, -0.5, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.5, 1.0}, 1e-12);
  EXPECT_TRUE(bias.is_empty());
}

TEST(LegacyDetrend, AGapLongerThanTheWindowKeepsItsMeanInsideTheGap) {
  // Gap [0, 19] before a quiet segment [20, 29]; the +-4 s window is cut at
  // the gap's ends, where the ramp keeps +-2, +-1.5, +-1, +-0.5.
  arma::vec bias;
  const arma::vec x = Ramp(30);
  const arma::vec result = transitions::legacy::Detrend(x, arma::uvec{20}, arma::uvec{29}, 1.0, 8.0, bias);
  arma::vec expected(30, arma::fill::zeros);
  expected.head(4) = arma::vec{-2.0, -1.5, -1.0, -0.5};
  expected.subvec(16, 19) = arma::vec{0.5, 1.0, 1.5, 2.0};
  expected.tail(10) = x.tail(10) - 24.5;
  testing::ExpectNear(result, expected, 1e-12);
  ASSERT_EQ(bias.n_elem, 20u);
  EXPECT_DOUBLE_EQ(bias(0), 2.0);
  EXPECT_DOUBLE_EQ(bias(10), 10.0);
}

TEST(LegacyDetrend, GapsBetweenAndAroundQuietSegmentsLoseTheirMeansAndTheLastGapsBiasIsKept) {
  // Gaps of at most 5 samples lie inside one window: each loses its mean.
  arma::vec bias;
  const arma::vec x = arma::square(Ramp(20));
  const arma::vec result = transitions::legacy::Detrend(x, arma::uvec{5, 15}, arma::uvec{9, 17}, 1.0, 8.0, bias);
  testing::ExpectNear(result, LessPieceMeans(x, {{0, 4}, {5, 9}, {10, 14}, {15, 17}, {18, 19}}), 1e-9);
  testing::ExpectNear(bias, arma::vec{0.5 * (18.0 * 18.0 + 19.0 * 19.0), 0.5 * (18.0 * 18.0 + 19.0 * 19.0)}, 1e-9);
}

TEST(LegacyDetrend, OneSampleGapsEmptyGapsAndAOneSampleTailAreLeftAlone) {
  struct Case {
    std::string name;
    arma::uvec starts;
    arma::uvec stops;
    std::vector<std::pair<arma::uword, arma::uword>> detrended;
  };
  const std::vector<Case> cases = {
      {"one-sample gap and one-sample tail", {0, 5}, {3, 9}, {{0, 3}, {5, 9}}},
      {"quiet segments without a sample between them", {0, 5}, {4, 9}, {{0, 4}, {5, 9}}},
  };
  const arma::vec x = arma::square(Ramp(11));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    arma::vec bias;
    const arma::vec result = transitions::legacy::Detrend(x, c.starts, c.stops, 1.0, 8.0, bias);
    testing::ExpectNear(result, LessPieceMeans(x, c.detrended), 1e-9);
    EXPECT_DOUBLE_EQ(result(10), 100.0);
    EXPECT_TRUE(bias.is_empty());
  }
  arma::vec bias;
  EXPECT_DOUBLE_EQ(transitions::legacy::Detrend(x, arma::uvec{0, 5}, arma::uvec{3, 9}, 1.0, 8.0, bias)(4), 16.0);
}

TEST(LegacyThresholdedVelocity, TheLeadTheTrailAndQuietSamplesAreZeroed) {
  struct Case {
    std::string name;
    arma::vec v;
    arma::vec expected;
  };
  const std::vector<Case> cases = {
      {"loud first and last samples", {0.2, 0.05, 0.3, -0.3, 0.1, 0.2, 0.5, 0.2}, {0, 0, 0.3, -0.3, 0.1, 0.2, 0.5, 0}},
      {"a sample at the threshold is quiet at the ends only",
       {0.0, 0.1, 0.05, 0.4, 0.5, 0.3, 0.1, 0.0},
       {0, 0, 0, 0, 0.5, 0, 0, 0}},
      {"never above the threshold", {0.05, -0.1, 0.1}, {0, 0, 0}},
      {"one sample", {0.5}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ExpectNear(transitions::legacy::ThresholdVelocity(c.v, 0.1), c.expected, 0.0);
  }
}

TEST(LegacyVelocitySegments, RunsSplitAtSignChangesReturnsToZeroAndLocalMinima) {
  struct Case {
    std::string name;
    arma::vec u;
    std::vector<std::uint32_t> start;
    std::vector<std::uint32_t> end;
    std::vector<double> peak;
  };
  const std::vector<Case> cases = {
      {"a dip, a return to zero and a negative run",
       {0, 1, 2, 1, 2, 1, 0, -1, -2, -1, 0, 0},
       {1, 4, 7},
       {2, 5, 9},
       {2, 2, -2}},
      {"a sign change", {0, 1, 2, -1, -2, 0, 0}, {1, 4}, {2, 4}, {2, -2}},
      {"a run still open at the end is dropped", {0, 0, 1, 2, 3, 4}, {}, {}, {}},
      {"fewer than three samples", {0, 1}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VelocitySegments segments = transitions::legacy::FindVelocitySegments(c.u);
    EXPECT_EQ(segments.start, c.start);
    EXPECT_EQ(segments.end, c.end);
    EXPECT_EQ(segments.peak, c.peak);
  }
}

// Segments over a velocity of `value` on each inclusive range; the
// low-passed acceleration is 0 unless a test sets it.
struct SearchInput {
  VelocitySegments segments;
  arma::vec v = arma::zeros<arma::vec>(800);
  arma::vec aLp = arma::zeros<arma::vec>(800);
  void Add(std::uint32_t first, std::uint32_t last, double value) {
    segments.start.push_back(first);
    segments.end.push_back(last);
    segments.peak.push_back(value);
    v.subvec(first, last).fill(value);
  }
  std::vector<LegacyTransition> Search(const LegacyTransitionSettings& settings = {}) {
    return transitions::legacy::SearchTransitions(settings, LegacyTransitionSamples::Of(settings, 128.0), segments, v,
                                                  aLp, arma::mat(), 128.0);
  }
};

TEST(LegacyTransitionSearch, SegmentsTooSmallAloneMergeAcrossTwelveSamplesButNotThirteen) {
  // Each 0.5 m/s segment of 51 samples moves 0.195 m, below the rise
  // threshold; 0.1 s at 128 Hz is 12.8 samples.
  for (const std::uint32_t gap : {12u, 13u}) {
    SCOPED_TRACE("gap " + std::to_string(gap));
    SearchInput input;
    input.Add(100, 150, 0.5);
    input.Add(150 + gap, 200 + gap, 0.5);
    const std::vector<LegacyTransition> found = input.Search();
    if (gap == 12) {
      ASSERT_EQ(found.size(), 1u);
      EXPECT_NEAR(found[0].displacement, (51 + 50) * 0.5 / 128.0, 1e-12);
      EXPECT_DOUBLE_EQ(found[0].startTime, 100 / 128.0);
      EXPECT_DOUBLE_EQ(found[0].duration, (212 - 100 + 1) / 128.0);
      EXPECT_EQ(input.segments.Size(), 1u);
    } else {
      EXPECT_TRUE(found.empty());
      EXPECT_EQ(input.segments.Size(), 2u);
    }
  }
}

TEST(LegacyTransitionSearch, ASlowSegmentIsMergedBackwardIntoTheFastOneAfterIt) {
  // The first segment's peak is below the velocity threshold, so it is only
  // reached through the second one's backward merge.
  SearchInput input;
  input.Add(60, 150, 0.14);
  input.Add(160, 210, 0.5);
  const std::vector<LegacyTransition> found = input.Search();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NEAR(found[0].displacement, (91 * 0.14 + 50 * 0.5) / 128.0, 1e-12);
  EXPECT_DOUBLE_EQ(found[0].startTime, 60 / 128.0);
  EXPECT_DOUBLE_EQ(input.segments.peak[0], 0.5);
}

TEST(LegacyTransitionSearch, ARisingSegmentRightAfterARiseIsSkipped) {
  SearchInput input;
  input.Add(100, 200, 0.5);
  input.Add(202, 302, 0.5);
  input.Add(400, 500, -0.5);
  const std::vector<LegacyTransition> found = input.Search();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_GT(found[0].displacement, 0.0);
  EXPECT_DOUBLE_EQ(found[0].startTime, 100 / 128.0);
  EXPECT_LT(found[1].displacement, 0.0);
  EXPECT_DOUBLE_EQ(found[1].startTime, 400 / 128.0);
}

TEST(LegacyTransitionSearch, BoundsAreRefinedOnTheLowPassedAcceleration) {
  SearchInput input;
  input.Add(100, 200, 0.5);
  input.Add(400, 500, -0.5);
  // The rise walks back over positive acceleration, then starts at the first
  // value above 0.4 m/s2.
  input.aLp.subvec(95, 100).fill(0.1);
  input.aLp(110) = 0.5;
  // The descent's end follows positive acceleration; its start is the end of
  // the fall after the largest acceleration.
  input.aLp.subvec(500, 505).fill(0.1);
  input.aLp(420) = 2.0;
  input.aLp.subvec(421, 430) = arma::linspace<arma::vec>(1.9, 1.0, 10);
  input.aLp(431) = 1.5;
  std::vector<LegacyTransition> found = input.Search();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_DOUBLE_EQ(found[0].startTime, 110 / 128.0);
  EXPECT_DOUBLE_EQ(found[0].duration, (200 - 110 + 1) / 128.0);
  EXPECT_DOUBLE_EQ(found[1].startTime, 430 / 128.0);
  EXPECT_DOUBLE_EQ(found[1].duration, (506 - 430 + 1) / 128.0);

  SearchInput noOnset;
  noOnset.Add(100, 200, 0.5);
  noOnset.aLp.subvec(95, 100).fill(0.1);
  found = noOnset.Search();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_DOUBLE_EQ(found[0].startTime, 94 / 128.0);
}

TEST(LegacyTransitionSearch, ASegmentThatDoesNotMoveIsNoTransitionWhateverTheThresholds) {
  LegacyTransitionSettings settings;
  settings.minimumStandDisplacement = -0.1;
  settings.minimumSitDisplacement = 0.1;
  SearchInput input;
  input.Add(100, 200, 0.5);
  input.v.subvec(150, 199).fill(-0.5);
  EXPECT_TRUE(input.Search(settings).empty());
  // A moving segment passes such thresholds.
  SearchInput moving;
  moving.Add(100, 199, 0.5);
  EXPECT_EQ(moving.Search(settings).size(), 1u);
}

// A rise starting at sample 200 of 64 Hz with, before it, a fall of `fall`
// samples and before that a rise of `rise` samples, each at 0.125 m/s: 8
// samples move exactly 2^-6 m, the minimum displacement used here.
struct FalseStartInput {
  arma::vec v = arma::zeros<arma::vec>(400);
  arma::vec aLp = arma::zeros<arma::vec>(400);
  std::vector<LegacyTransition> transitions;
  LegacyTransitionSettings settings;
  FalseStartInput(int fall, int rise) {
    settings.falseStartMinimumDisplacement = std::ldexp(1.0, -6);
    v.subvec(198 - fall, 197).fill(-0.125);
    v.subvec(188 - rise, 187).fill(0.125);
    transitions.push_back({0.5, 200 / 64.0, 1.0, 0.0});
  }
  std::uint64_t Search() {
    return transitions::legacy::SearchFalseStarts(settings, LegacyTransitionSamples::Of(settings, 64.0), transitions,
                                                  transitions.size() - 1, v, aLp, 64.0);
  }
};

TEST(LegacyFalseStarts, AFallAndARiseOfExactlyTheMinimumMakeOneAndMoveTheStart) {
  FalseStartInput input(8, 8);
  EXPECT_EQ(input.Search(), 1u);
  EXPECT_DOUBLE_EQ(input.transitions.back().startTime, 179 / 64.0);
  EXPECT_DOUBLE_EQ(input.transitions.back().duration, 1.0 + 21 / 64.0);
}

TEST(LegacyFalseStarts, ShortMovesWindowLimitsAndThePreviousTransitionPreventThem) {
  struct Case {
    std::string name;
    int fall;
    int rise;
    double window;           // s
    double previousEndTime;  // s, NaN: no previous transition
  };
  const double none = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {"a fall one sample short", 7, 8, 4.0, none},
      {"a rise one sample short", 8, 7, 4.0, none},
      {"a window that ends inside the rise", 8, 8, 0.25, none},
      {"a previous transition ending inside the rise", 8, 8, 4.0, 188 / 64.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FalseStartInput input(c.fall, c.rise);
    input.settings.falseStartWindowDuration = c.window;
    if (!std::isnan(c.previousEndTime)) {
      input.transitions.insert(input.transitions.begin(), {-0.5, c.previousEndTime - 1.0, 1.0, 0.0});
    }
    EXPECT_EQ(input.Search(), 0u);
    EXPECT_DOUBLE_EQ(input.transitions.back().startTime, 200 / 64.0);
  }
}

TEST(LegacyFalseStarts, TheStartMovesToTheFirstAccelerationAboveTheOnset) {
  FalseStartInput input(1, 1);
  input.aLp(205) = 0.5;
  EXPECT_EQ(input.Search(), 0u);
  EXPECT_DOUBLE_EQ(input.transitions.back().startTime, 205 / 64.0);
  EXPECT_DOUBLE_EQ(input.transitions.back().duration, 1.0 - 5 / 64.0);
}

TEST(LegacyTransitionSamples, AFalseStartWindowBeyondTwoToTheSixtyTwoSamplesEitherWayIsRefusedByName) {
  // At 64 Hz, 2^56 s is exactly 2^62 samples; beyond it, moving a sample
  // index (long long) by the window could leave its range.
  struct Case {
    double window;  // s
    bool refused;
  };
  const double limit = std::ldexp(1.0, 56);
  for (const Case& c : {Case{limit, false}, Case{-limit, false}, Case{2.0 * limit, true}, Case{-2.0 * limit, true},
                        Case{1e300, true}, Case{-1e300, true}}) {
    SCOPED_TRACE(c.window);
    LegacyTransitionSettings settings;
    settings.falseStartWindowDuration = c.window;
    if (c.refused) {
      const Message message = testing::ThrownMessage([&] { LegacyTransitionSamples::Of(settings, 64.0); });
      EXPECT_EQ(message.code, INVALID_ARGUMENT);
      EXPECT_NE(message.specificMessage.find("The setting falseStartWindowDuration = "), std::string::npos)
          << message.specificMessage;
    } else {
      EXPECT_EQ(LegacyTransitionSamples::Of(settings, 64.0).falseStartWindow, 64.0 * c.window);
    }
  }
}

TEST(LegacyPositionConstraint, ThePositionIsKeptWithinItsLimitsAndItsRateDamped) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    arma::vec state;
    arma::vec expected;
  };
  const std::vector<Case> cases = {
      {{5.0, 1.0, 0.7}, {5.0, 0.95, 0.6}}, {{5.0, -2.0, -0.1}, {5.0, -1.9, 0.0}}, {{5.0, 1.0, 0.3}, {5.0, 1.0, 0.3}},
      {{5.0, 1.0, 0.6}, {5.0, 1.0, 0.6}},  {{5.0, 1.0, nan}, {5.0, 1.0, nan}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state(2));
    arma::vec state = c.state;
    ApplyPositionConstraint(state);
    testing::ExpectNear(state, c.expected, 1e-15);
  }
}

TEST(LegacyTransitionSettings, EveryKeyIsReadAndNonFiniteOrNonPositiveValuesAreRefused) {
  LegacyTransitionSettings settings;
  settings.Validate();
  EXPECT_DOUBLE_EQ(settings.minimumStandDisplacement, 0.24);
  EXPECT_DOUBLE_EQ(settings.minimumSitDisplacement, -0.2);
  for (double LegacyTransitionSettings::*field :
       {&LegacyTransitionSettings::filterCutoff, &LegacyTransitionSettings::quietWindowDuration,
        &LegacyTransitionSettings::minimumStandDisplacement}) {
    LegacyTransitionSettings bad;
    bad.*field = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(bad.Validate(), Message);
  }
  LegacyTransitionSettings zeroFilter;
  zeroFilter.filterDuration = 0.0;
  EXPECT_THROW(zeroFilter.Validate(), Message);
}

}  // namespace
}  // namespace qumo
