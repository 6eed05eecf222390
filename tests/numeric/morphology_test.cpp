/*
 * Checks sliding-window minimum and maximum, the opening and closing built from them, a general
 * moving function and a search for strict extremes. Scipy results cover many pairs of length and
 * window, while short hand-made signals fix the details: how even windows lean, how windows are
 * cut at the ends, and what becomes of NaN. Erosion and dilation lean opposite ways for even
 * windows, which is what lets opening and closing chain them without shifting the signal.
 * Tolerances are 0 throughout, because the expected values are samples, infinities, or small whole
 * numbers that doubles hold exactly.
 */
#include "numeric/morphology.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/expect_near.h"
#include "support/reference_matrices.h"

namespace qumo {
namespace {

using qumo::testing::ExpectNear;
using qumo::testing::kInf;
using qumo::testing::kNaN;

TEST(MorphologyTest, MatchesScipyGreyMorphology) {
  const qumo::testing::ReferenceMatrices reference("numeric/reference/morphology_reference.txt");
  for (int n : {2, 7, 20, 41}) {
    const arma::vec x = reference["x_" + std::to_string(n)];
    ASSERT_EQ(x.n_elem, static_cast<arma::uword>(n));
    // Includes windows longer than the two shortest signals, and both even and odd widths.
    for (int w : {1, 2, 3, 4, 5, 8, 11}) {
      SCOPED_TRACE(::testing::Message() << "n " << n << " w " << w);
      const std::string suffix = std::to_string(n) + "_" + std::to_string(w);
      ExpectNear(Dilate(x, w), reference["dilate_" + suffix], 0.0);
      ExpectNear(Erode(x, w), reference["erode_" + suffix], 0.0);
      ExpectNear(MorphologicalOpen(x, w), reference["open_" + suffix], 0.0);
      ExpectNear(MorphologicalClose(x, w), reference["close_" + suffix], 0.0);
    }
  }
}

TEST(MorphologyTest, SmallWindows) {
  const arma::vec x = {1, 5, 2, 8, 3};
  // An even window takes its extra sample from before the position: at index 2 it holds 5 and 2,
  // so the maximum is 5.
  ExpectNear(Dilate(x, 2), arma::vec{1, 5, 5, 8, 8}, 0.0);
  // Here the extra sample comes from after the position: at index 1 the window holds 5 and 2, so
  // the minimum is 2.
  ExpectNear(Erode(x, 2), arma::vec{1, 2, 2, 3, 3}, 0.0);
  ExpectNear(Dilate(x, 3), arma::vec{5, 5, 8, 8, 8}, 0.0);
  ExpectNear(Erode(x, 3), arma::vec{1, 1, 2, 2, 3}, 0.0);
  // Erosion gives 1, 1, 2, 2, 3, and dilating that gives 1, 2, 2, 3, 3.
  ExpectNear(MorphologicalOpen(x, 3), arma::vec{1, 2, 2, 3, 3}, 0.0);
  ExpectNear(MorphologicalClose(arma::vec{4, 1, 4}, 3), arma::vec{4, 4, 4}, 0.0);
  // Dilation gives 4, 4, 2, and eroding that gives 4, 2, 2: the dip is filled only up to its lower
  // neighbour.
  ExpectNear(MorphologicalClose(arma::vec{4, 1, 2}, 3), arma::vec{4, 2, 2}, 0.0);
}

TEST(MorphologyTest, WindowLongerThanTheSignal) {
  const arma::vec x = {1, 5, 2, 8, 3};
  // With the largest int, adding a sample index to the window would overflow unless the window is
  // limited first.
  const int maximal = std::numeric_limits<int>::max();
  ExpectNear(Dilate(x, maximal), arma::vec(5, arma::fill::value(8.0)), 0.0);
  ExpectNear(Erode(x, maximal), arma::vec(5, arma::fill::value(1.0)), 0.0);
  ExpectNear(Dilate(x, 20), arma::vec(5, arma::fill::value(8.0)), 0.0);
}

TEST(MorphologyTest, NanNeverWins) {
  const arma::vec x = {kNaN, 3, kNaN, kNaN, kNaN, -1};
  // Index 3 sees only NaN, so the maximum stays at minus infinity, the value that any number
  // beats; erosion likewise leaves plus infinity.
  ExpectNear(Dilate(x, 3), arma::vec{3, 3, 3, -kInf, -1, -1}, 0.0);
  ExpectNear(Erode(x, 3), arma::vec{3, 3, 3, kInf, -1, -1}, 0.0);
  ExpectNear(Dilate(arma::vec{kNaN}, 1), arma::vec{-kInf}, 0.0);
  ExpectNear(Erode(arma::vec{kNaN}, 1), arma::vec{kInf}, 0.0);
}

TEST(MorphologyTest, WindowBelowOneIsRefused) {
  const arma::vec x = {1, 2, 3};
  for (int w : {0, -1, -4}) {
    EXPECT_THROW(Dilate(x, w), std::out_of_range) << w;
    EXPECT_THROW(Erode(x, w), std::out_of_range) << w;
    EXPECT_THROW(MorphologicalOpen(x, w), std::out_of_range) << w;
    EXPECT_THROW(MorphologicalClose(x, w), std::out_of_range) << w;
    EXPECT_THROW(MovingFn(
                     x, w, [](const arma::vec& v) { return arma::sum(v); }, false),
                 std::out_of_range)
        << w;
  }
}

TEST(MorphologyTest, EmptySignalGivesEmptyResult) {
  EXPECT_TRUE(Dilate(arma::vec(), 3).is_empty());
  EXPECT_TRUE(Erode(arma::vec(), 3).is_empty());
  EXPECT_TRUE(MorphologicalClose(arma::vec(), 3).is_empty());
  EXPECT_TRUE(MovingFn(
                  arma::vec(), 3, [](const arma::vec& v) { return arma::sum(v); }, true)
                  .is_empty());
}

// Sums of distinct powers of two identify exactly which samples a window held.
TEST(MorphologyTest, MovingFnWindows) {
  // For window 4, index 2 gives 1 + 2 + 4 + 8, that is two samples before and one after, leaning
  // back as Dilate does. At the ends the window is cut, not padded.
  const arma::vec x = {1, 2, 4, 8, 16, 32};
  const auto sum = [](const arma::vec& v) { return arma::sum(v); };
  struct Case {
    int window;
    arma::vec expected;
  };
  const Case cases[] = {
      {1, {1, 2, 4, 8, 16, 32}},
      {4, {1 + 2, 1 + 2 + 4, 1 + 2 + 4 + 8, 2 + 4 + 8 + 16, 4 + 8 + 16 + 32, 8 + 16 + 32}},
      {3, {1 + 2, 1 + 2 + 4, 2 + 4 + 8, 4 + 8 + 16, 8 + 16 + 32, 16 + 32}},
      {2, {1, 1 + 2, 2 + 4, 4 + 8, 8 + 16, 16 + 32}},
      {20, {63, 63, 63, 63, 63, 63}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    ExpectNear(MovingFn(x, c.window, sum, false), c.expected, 0.0);
  }
}

TEST(MorphologyTest, MovingFnNonFiniteSamples) {
  const arma::vec x = {1, kNaN, kNaN, kNaN, kInf, 2};
  const auto count = [](const arma::vec& v) { return static_cast<double>(v.n_elem); };
  // Non-finite samples (infinity too) are removed; a window left empty is NaN.
  ExpectNear(MovingFn(x, 1, count, true), arma::vec{1, kNaN, kNaN, kNaN, kNaN, 1}, 0.0);
  // At index 2 nothing finite is left, and the result is NaN although count would return 0 for an
  // empty vector. At index 4 only the 2 remains, so the count is 1.
  ExpectNear(MovingFn(x, 3, count, true), arma::vec{1, 1, kNaN, kNaN, 1, 1}, 0.0);
  // Kept: fn sees every sample.
  ExpectNear(MovingFn(x, 1, count, false), arma::vec{1, 1, 1, 1, 1, 1}, 0.0);
  ExpectNear(MovingFn(x, 3, count, false), arma::vec{2, 3, 3, 3, 3, 2}, 0.0);
}

TEST(MorphologyTest, StrictMinimaAndMaxima) {
  struct Case {
    arma::vec x;
    double threshold;
    std::vector<int> minima;
    std::vector<int> maxima;
  };
  // Minima must lie below the threshold and maxima above it, and an end sample has just one
  // neighbour to beat. In the first case the 2 at index 2 tops both neighbours but not 2.5, so it
  // is no maximum.
  const Case cases[] = {
      {{3, 1, 2, 0, 0, 4}, 2.5, {1}, {0, 5}},  // equal zeros are no strict minimum
      {{3, 1, 2, 0, 0, 4}, 3.5, {1}, {5}},
      {{3, 1, 2, 0, 0, 4}, 4.0, {1}, {}},  // equal to the threshold is not beyond it
      {{0, 1, 0}, 0.5, {0, 2}, {1}},
      {{0, 1, 0}, 0.0, {}, {1}},
      {{1, 1, 1}, 0.0, {}, {}},  // flat: no strict extremum
      {{2, 1}, 1.5, {1}, {0}},
      {{3, 1, 4, 1, 5}, 2.0, {1, 3}, {0, 2, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x.t() << " threshold " << c.threshold);
    EXPECT_EQ(FindMinimaIndices(c.x, c.threshold), c.minima);
    EXPECT_EQ(FindMaximaIndices(c.x, c.threshold), c.maxima);
  }
  EXPECT_EQ(FindMaximaIndices(arma::vec{3, 1, 4, 1, 5}, 3.5), (std::vector<int>{2, 4}));
}

TEST(MorphologyTest, ExtremaOfTooShortSignals) {
  EXPECT_THROW(FindMinimaIndices(arma::vec(), 1.0), std::out_of_range);
  EXPECT_THROW(FindMaximaIndices(arma::vec(), 1.0), std::out_of_range);
  // A lone sample beyond the threshold throws, as it has no neighbour to compare with. One that
  // fails the threshold gives an empty list, so the threshold decides before neighbours are looked
  // at.
  EXPECT_THROW(FindMinimaIndices(arma::vec{0.0}, 1.0), std::out_of_range);
  EXPECT_THROW(FindMaximaIndices(arma::vec{2.0}, 1.0), std::out_of_range);
  EXPECT_TRUE(FindMinimaIndices(arma::vec{2.0}, 1.0).empty());
  EXPECT_TRUE(FindMaximaIndices(arma::vec{0.0}, 1.0).empty());
}

}  // namespace
}  // namespace qumo
