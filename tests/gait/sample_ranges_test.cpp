/*
 * Checks the integer and index arithmetic behind the gait stages with small tables whose results
 * can be worked out by hand. The tables cover rounding a scaled count, dropping steps whose window
 * leaves the recording, and shrinking a segment around its quietest sample. Synthetic signals with
 * a known minimum make each expected index traceable.
 */
#include "gait/sample_ranges.h"

#include <gtest/gtest.h>

#include <armadillo>
#include <vector>

#include "support/expect_near.h"
#include "support/thrown_message.h"

namespace {

TEST(Multiply, RoundsHalvesAwayFromZero) {
  struct Case {
    int count;
    double factor;
    int expected;
  };
  // The products at exactly one half decide the rule: -7 x 0.5 = -3.5 must give -4, which adding
  // 0.5 and flooring would miss, and 1 x 0.5 must give 1, where rounding to even gives 0.
  const std::vector<Case> cases = {
      {3, 2.5, 8},   {-3, 2.5, -8}, {7, 0.5, 4}, {-7, 0.5, -4}, {6, 0.5, 3},
      {10, 0.24, 2}, {10, 0.26, 3}, {0, 0.5, 0}, {1, 0.5, 1},   {-1, 0.5, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Multiply(c.count, c.factor), c.expected) << c.count << " x " << c.factor;
  }
}

TEST(ExtractWithinValidRange, TrimsOnlyTheEndsOfTheList) {
  struct Case {
    const char* name;
    std::vector<int> steps;
    int offsetMin;
    int offsetMax;
    int samples;
    std::vector<int> expected;
  };
  // A step fits when step + offsetMin >= 0 and step + offsetMax < samples: 889 + 20 = 909 fits in
  // 910 samples, 890 + 20 does not. Trimming stops at the first fitting entry from each end, and
  // the first entry left is never tested against the end.
  const std::vector<Case> cases = {
      {"both ends", {5, 100, 900}, -10, 20, 910, {100}},
      {"single entry never tested at the end", {900}, -10, 20, 910, {900}},
      {"first entry never tested at the end", {890, 900}, -10, 20, 910, {890}},
      {"window exactly at the bounds", {10, 100, 889}, -10, 20, 910, {10, 100, 889}},
      {"middle entries never tested", {20, 3, 950, 100}, -10, 20, 910, {20, 3, 950, 100}},
      {"several at each end", {1, 2, 3, 50, 60, 905, 906}, -4, 5, 910, {50, 60}},
      {"front takes all", {1, 2, 3}, -10, 0, 910, {}},
      {"empty", {}, -10, 20, 910, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractWithinValidRange(c.steps, c.offsetMin, c.offsetMax, c.samples), c.expected) << c.name;
  }
}

// Falls strictly to `bottom` (value 1), rises strictly after it.
arma::vec Valley(arma::uword n, arma::uword bottom) {
  arma::vec eg(n);
  for (arma::uword i = 0; i < n; ++i) {
    // The conversion comes before the subtraction because arma::uword is unsigned and would wrap
    // for samples before the bottom.
    eg(i) = std::abs(static_cast<double>(i) - static_cast<double>(bottom)) + 1.0;
  }
  return eg;
}

TEST(NarrowSegment, MovesTheEndsTowardsTheQuietestSample) {
  struct Case {
    const char* name;
    qumo::gt::Segment in;
    arma::vec eg;
    int minimum;
    qumo::gt::Segment expected;
  };
  arma::vec plateau = Valley(40, 20);
  plateau.subvec(12, 18).fill(5.0);  // flat where the start would move
  arma::vec twoBottoms = Valley(40, 20);
  twoBottoms(15) = 0.5;  // the first smallest value wins over a later one
  twoBottoms(25) = 0.5;
  arma::vec midHoldsMinimum = Valley(40, 20);
  midHoldsMinimum(14) = 1.0;  // mid (20) holds the minimum too, so it stays
  // Mid of [10, 31] is 21 (20.5 rounded away from zero) and holds the
  // minimum; with 20 the earlier minimum at 15 would win.
  arma::vec oddSum = Valley(40, 20);
  oddSum(20) = 2.0;
  oddSum(21) = 1.0;
  oddSum(15) = 1.0;
  // Ends move inwards only while the signal strictly falls, and stop around the minimum. In
  // "valley" that is 20 - 3 = 17 and 17 + 6 = 23; length 7 rounds its half up to 4, giving 16 and
  // 23. The raw fields receive the incoming ends, whatever they held before.
  const std::vector<Case> cases = {
      {"valley", {10, 30, 0, 0}, Valley(40, 20), 6, {17, 23, 10, 30}},
      {"odd minimum length", {10, 30, 0, 0}, Valley(40, 20), 7, {16, 23, 10, 30}},
      {"flat signal", {10, 30, 0, 0}, arma::vec(40, arma::fill::value(2.0)), 6, {10, 30, 10, 30}},
      {"single sample", {12, 12, 3, 99}, Valley(40, 20), 6, {12, 12, 12, 12}},
      {"start stops at a plateau", {10, 30, 0, 0}, plateau, 6, {12, 23, 10, 30}},
      {"first of two minima", {10, 30, 0, 0}, twoBottoms, 2, {14, 25, 10, 30}},
      {"mid holds the minimum", {10, 30, 0, 0}, midHoldsMinimum, 2, {14, 21, 10, 30}},
      {"midpoint of an odd sum rounds up", {10, 31, 0, 0}, oddSum, 2, {15, 22, 10, 31}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qumo::gt::Segment s = NarrowSegment(c.in, c.eg, c.minimum);
    EXPECT_EQ(s.first, c.expected.first);
    EXPECT_EQ(s.last, c.expected.last);
    EXPECT_EQ(s.firstRaw, c.expected.firstRaw);
    EXPECT_EQ(s.lastRaw, c.expected.lastRaw);
  }
}

TEST(NarrowSegment, RefusesAReversedSegmentAndOneOutsideTheSignal) {
  const qumo::Message message = qumo::testing::ThrownMessage([] { NarrowSegment({30, 10, 0, 0}, Valley(40, 20), 6); });
  EXPECT_EQ(message.code, qumo::INVALID_OBJECT);
  EXPECT_EQ(message.origination,
            "qumo::gt::Segment NarrowSegment(qumo::gt::Segment s, const arma::vec &eg,const int nSamplesSegmentMin)");
  // The signal has indices 0 to 39, so 45 lies past its end and -2 before its start.
  EXPECT_THROW(NarrowSegment({30, 45, 0, 0}, Valley(40, 20), 6), std::logic_error);
  EXPECT_THROW(NarrowSegment({-2, 10, 0, 0}, Valley(40, 20), 6), std::logic_error);
}

}  // namespace
