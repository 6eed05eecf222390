// The tremor band from pooled bumps: the examples of the band rule, zero
// fractions, and bumps with values that are not numbers left out.
#include "upper_limb/tremor_band.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace qumo {
namespace {

// Checks the frequency band derived from bumps pooled in any order, each weighted by its power
// fraction. The helper fills the three values the cases vary, and the table below pairs lists of
// such bumps with the edges expected. Without any weight the band is 3.5 to 12 Hz.
TremorDetector::Bump PooledBump(double frequency, double fraction, double total = 1.0) {
  TremorDetector::Bump bump;
  bump.frequency = frequency;
  bump.powerFraction = fraction;
  bump.totalPower = total;
  return bump;
}

TEST(TremorBand, FollowsTheQuartilesOfTheWeightedFrequencies) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string name;
    std::vector<TremorDetector::Bump> bumps;
    double lower, upper;
  };
  // In the weighted case the sorted 4, 5, 6 and 8 Hz add up to 0.1, 0.2, 0.8 and 1.0, so three
  // quarters is passed at 6 and the upper edge is 6 + 0.75. Where 6 Hz meets three quarters
  // exactly, 0.9 of 1.2, the edge moves on to 7 + 0.75. The last case keeps the same four bumps as
  // the weighted one and so must give the same band.
  const Case cases[] = {
      {"two equal halves", {PooledBump(6.0, 0.5), PooledBump(5.0, 0.5)}, 3.5, 6.75},
      {"quartiles met exactly",
       {PooledBump(4.0, 0.3), PooledBump(5.0, 0.3), PooledBump(6.0, 0.3), PooledBump(7.0, 0.3)},
       3.5,
       7.75},
      {"weighted",
       {PooledBump(8.0, 0.2), PooledBump(4.0, 0.1), PooledBump(6.0, 0.6), PooledBump(5.0, 0.1)},
       4.25,
       6.75},
      {"all fractions zero", {PooledBump(5.0, 0.0), PooledBump(6.0, 0.0)}, 3.5, 12.0},
      {"one bump", {PooledBump(5.0, 0.4)}, 3.5, 5.75},
      {"no bump", {}, 3.5, 12.0},
      {"non-finite values left out",
       {PooledBump(nan, 0.9), PooledBump(4.0, 0.1), PooledBump(5.0, nan), PooledBump(5.0, 0.1),
        PooledBump(9.0, 0.5, inf), PooledBump(6.0, 0.6), PooledBump(8.0, 0.2)},
       4.25,
       6.75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TremorBand band = EstimateTremorBand(c.bumps);
    EXPECT_DOUBLE_EQ(band.lower, c.lower);
    EXPECT_DOUBLE_EQ(band.upper, c.upper);
  }
}

}  // namespace
}  // namespace qumo
