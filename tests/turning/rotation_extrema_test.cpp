// The turning points of a back-and-forth rotation on hand-built rates: hill
// climbs from coarse peaks, and the chained walk over rate extrema that finds
// the angle's extremes.
#include "turning/rotation_extrema.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qumo {
namespace {

const double kClimbNaN = arma::datum::nan;

struct ClimbCase {
  const char* name;
  arma::vec x;
  arma::uword start;
  bool up;
  arma::uword expected;
};

TEST(RotationExtrema, ClimbsStopAtEqualNeighboursAndPreferTheLeft) {
  const std::vector<ClimbCase> cases = {
      {"already a peak", {0, 1, 3, 1, 0}, 2, true, 2},
      {"rising to the right from sample 0", {0, 1, 2, 3, 2}, 0, true, 3},
      {"falling to the left to sample 0", {0, 1, 2, 3, 2}, 3, false, 0},
      {"a higher left neighbour wins over a higher right one", {0, 4, 2, 5, 0}, 2, true, 1},
      {"equal neighbours stop the climb", {0, 2, 2, 3, 0}, 1, true, 1},
      {"a plateau is not crossed to the right", {0, 1, 1, 5, 0}, 1, true, 1},
      {"NaN is never more extreme", {kClimbNaN, 1, 0, kClimbNaN}, 1, true, 1},
      {"down: climbs to the lowest on the left", {-3, -2, -1, -4}, 2, false, 0},
      {"right to the last sample", {0, 1, 2, 3}, 1, true, 3},
      {"one sample", {7}, 0, true, 0},
  };
  for (const ClimbCase& c : cases) {
    EXPECT_EQ(ClimbToPeak(c.x, c.start, c.up), c.expected) << c.name;
  }
}

TEST(RotationExtrema, RefinedPeaksFollowNudgableThenRawAndMergeRepeats) {
  // Two coarse maxima (1 and 5) climb on the nudgable signal to 3, and then
  // on the raw one to 4: one entry.
  const arma::vec nudgable{0, 1, 2, 3, 2, 1, 0};
  const arma::vec raw{0, 1, 2, 3, 4, 1, 0};
  EXPECT_EQ(arma::uvec(RefinePeaks({1, 5}, nudgable, raw, true)).n_elem, 1u);
  EXPECT_EQ(RefinePeaks({1, 5}, nudgable, raw, true)(0), 4u);
  // Minima climb down; distinct results stay in the coarse order.
  const arma::vec wave{0, -2, 0, 1, 0, -3, 0};
  const arma::uvec minima = RefinePeaks({0, 6}, wave, wave, false);
  ASSERT_EQ(minima.n_elem, 2u);
  EXPECT_EQ(minima(0), 1u);
  EXPECT_EQ(minima(1), 5u);
  EXPECT_TRUE(RefinePeaks({}, wave, wave, true).is_empty());
}

struct WalkCase {
  const char* name;
  arma::uvec rateMaxima;
  arma::uvec rateMinima;
  arma::vec angle;
  std::vector<unsigned int> minima;
  std::vector<unsigned int> maxima;
  bool complete;
};

// An angle whose smallest and largest samples are known: value = index,
// except where `marks` puts a value.
arma::vec MarkedAngle(arma::uword n, const std::vector<std::pair<arma::uword, double>>& marks) {
  arma::vec angle(n, arma::fill::value(0.5));
  for (const auto& [index, value] : marks) {
    angle(index) = value;
  }
  return angle;
}

TEST(RotationExtrema, WalkChainsTheSearchIntervals) {
  const std::vector<WalkCase> cases = {
      // Maxima searched on [10, 30] and [50, 70], minima on [30, 50] and
      // [70, 90]; the walk starts with a maximum.
      {"A = {10, 50, 90}, B = {30, 70}",
       {10, 50, 90},
       {30, 70},
       MarkedAngle(100, {{20, 5}, {40, -5}, {60, 6}, {80, -6}, {95, 9}, {5, -9}}),
       {40, 80},
       {20, 60},
       true},
      // A minimum on [5, 40] (from the first of the run 5, 20), then a
      // maximum on [40, 60]; no rate maximum follows 60.
      {"A = {40}, B = {5, 20, 60}",
       {40},
       {5, 20, 60},
       MarkedAngle(100, {{8, -4}, {25, -3}, {50, 7}, {70, 9}}),
       {8},
       {50},
       true},
      {"ties go to the first index", {0}, {4}, MarkedAngle(10, {{1, 2}, {3, 2}}), {}, {1}, true},
      // A rate maximum and a rate minimum on one sample: the minimum comes
      // first, and the walk ends instead of repeating.
      {"an equal maximum and minimum end the walk", {5}, {5}, MarkedAngle(10, {}), {5}, {}, true},
      {"an equal pair first, then distinct extrema",
       {2, 6, 9},
       {2, 6, 8},
       MarkedAngle(10, {{4, 3}, {7, -3}}),
       {2, 7},
       {4},
       true},
      {"no rate minimum", {3, 6}, {}, MarkedAngle(10, {}), {}, {}, false},
      {"no rate maximum", {}, {3}, MarkedAngle(10, {}), {}, {}, false},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned int> minima{99};
    std::vector<unsigned int> maxima{99};
    EXPECT_EQ(WalkRotationExtrema(c.rateMaxima, c.rateMinima, c.angle, minima, maxima), c.complete);
    EXPECT_EQ(minima, c.minima);
    EXPECT_EQ(maxima, c.maxima);
  }
}

}  // namespace
}  // namespace qumo
