// Quantiles by definition 5 of Hyndman and Fan against numpy's "hazen"
// method (values from quantile_reference.py beside this file), including
// levels below 0.5 / n and above (n - 0.5) / n, and the refused inputs.
#include "numeric/quantile.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/expect_near.h"
#include "support/thrown_message.h"

namespace {

// One expected quantile: set is a key of kSets and p the level, from 0 to 1.
struct QuantileCase {
  const char* set;
  double p;
  double expected;
};

// Most sets are deliberately unsorted, so the routine cannot get by without ordering the values
// itself.
const std::map<std::string, arma::vec> kSets{
    {"single", {3.5}},
    {"pair", {2.0, -1.0}},
    {"five", {4.0, 1.0, 3.0, 2.0, 5.0}},
    {"ties", {0.7, 0.2, 0.7, 0.7, 1.9, -0.4}},
    {"spread", {12.25, 3.5, 9.75, 0.125, 7.0, 5.5, 11.0, 2.25, 8.5, 6.0, 10.5}},
};

// With the n values sorted, level p sits at position n p + 0.5, counted from 1, with linear
// interpolation between neighbours. For "five" at 0.35 that is 2.25, a quarter of the way from 2
// to 3. For "spread" at 0.1 it is 1.6, so 0.125 + 0.6 * 2.125 = 1.4. For "pair" at 0.1 it is 0.7,
// before the first value, so the smallest, -1, is returned.
const QuantileCase kCases[] = {
    {"single", 0.0, 3.5},
    {"single", 0.03, 3.5},
    {"single", 0.1, 3.5},
    {"single", 0.35, 3.5},
    {"single", 0.4, 3.5},
    {"single", 0.5, 3.5},
    {"single", 0.62, 3.5},
    {"single", 0.9, 3.5},
    {"single", 0.97, 3.5},
    {"single", 1.0, 3.5},
    {"pair", 0.0, -1},
    {"pair", 0.03, -1},
    {"pair", 0.1, -1},
    {"pair", 0.35, -0.40000000000000013},
    {"pair", 0.4, -0.099999999999999867},
    {"pair", 0.5, 0.5},
    {"pair", 0.62, 1.22},
    {"pair", 0.9, 2},
    {"pair", 0.97, 2},
    {"pair", 1.0, 2},
    {"five", 0.0, 1},
    {"five", 0.03, 1},
    {"five", 0.1, 1},
    {"five", 0.35, 2.25},
    {"five", 0.4, 2.5},
    {"five", 0.5, 3},
    {"five", 0.62, 3.6000000000000001},
    {"five", 0.9, 5},
    {"five", 0.97, 5},
    {"five", 1.0, 5},
    {"ties", 0.0, -0.40000000000000002},
    {"ties", 0.03, -0.40000000000000002},
    {"ties", 0.1, -0.33999999999999997},
    {"ties", 0.35, 0.49999999999999978},
    {"ties", 0.4, 0.65000000000000013},
    {"ties", 0.5, 0.69999999999999996},
    {"ties", 0.62, 0.69999999999999996},
    {"ties", 0.9, 1.7800000000000002},
    {"ties", 0.97, 1.8999999999999999},
    {"ties", 1.0, 1.8999999999999999},
    {"spread", 0.0, 0.125},
    {"spread", 0.03, 0.125},
    {"spread", 0.1, 1.4000000000000001},
    {"spread", 0.35, 5.6749999999999998},
    {"spread", 0.4, 5.9500000000000002},
    {"spread", 0.5, 7},
    {"spread", 0.62, 8.9000000000000004},
    {"spread", 0.9, 11.5},
    {"spread", 0.97, 12.25},
    {"spread", 1.0, 12.25},
};

TEST(HyndmanFanQuantile, MatchesNumpyHazen) {
  for (const QuantileCase& c : kCases) {
    // Names the set and the level in a failure, since the loop runs the whole table through one
    // check.
    SCOPED_TRACE(std::string(c.set) + " p=" + std::to_string(c.p));
    qumo::testing::ExpectNear(qumo::HyndmanFanQuantile(kSets.at(c.set), c.p), c.expected, 1e-12);
  }
}

TEST(HyndmanFanQuantile, RefusesEmptyNanAndLevelsOutsideTheUnitInterval) {
  // The NaN stands between valid numbers, so looking at the ends alone would miss it.
  const arma::vec withNan{1.0, arma::datum::nan, 2.0};
  EXPECT_EQ(qumo::testing::ThrownMessage([] { qumo::HyndmanFanQuantile(arma::vec(), 0.5); }).code,
            qumo::INVALID_ARGUMENT);
  EXPECT_EQ(qumo::testing::ThrownMessage([&] { qumo::HyndmanFanQuantile(withNan, 0.5); }).code, qumo::INVALID_ARGUMENT);
  // The levels are valid up to and including 0 and 1, which the table above uses; 1.5 and -0.1 lie
  // beyond them on either side.
  EXPECT_EQ(qumo::testing::ThrownMessage([] {
              qumo::HyndmanFanQuantile(arma::vec{1.0, 2.0}, 1.5);
            }).code,
            qumo::INVALID_ARGUMENT);
  EXPECT_EQ(qumo::testing::ThrownMessage([] {
              qumo::HyndmanFanQuantile(arma::vec{1.0, 2.0}, -0.1);
            }).code,
            qumo::INVALID_ARGUMENT);
}

}  // namespace
