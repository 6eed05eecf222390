/*
 * Checks that the disruption threshold is a percentile of the magnitudes plus a margin, held
 * between two limits, and how it answers all-NaN and very short input.
 */
#include "balance/disruption_threshold.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/message.h"
#include "support/thrown_message.h"

namespace {

// 101 magnitudes whose 80th percentile is `p80`.
arma::vec MagnitudesWithPercentile(double p80) {
  // Sample k is k/100 of the top value, so sample 80 is 0.8 * 1.25 * p80 = p80, with 80 samples
  // below it and 20 above. The shuffle means the function cannot lean on sorted input.
  arma::vec m = arma::linspace<arma::vec>(0.0, 1.25 * p80, 101);
  return arma::shuffle(m);
}

TEST(DisruptionThreshold, PercentilePlusMarginClampedToItsRange) {
  struct Case {
    double p80;
    double low, high;
    double expected;
  };
  const Case cases[] = {
      {0.3, 2.0, 5.0, 2.0},                        // earth acceleration: lower clamp, not 0.8
      {6.0, 2.0, 5.0, 5.0},                        // upper clamp
      {3.0, 2.0, 5.0, 3.5}, {1.0, 0.5, 2.0, 1.5},  // rotation rate
      {0.0, 0.5, 2.0, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p80);
    EXPECT_DOUBLE_EQ(qumo::DisruptionThreshold(MagnitudesWithPercentile(c.p80), 0.8, 0.5, c.low, c.high), c.expected);
  }
  const arma::vec allNaN(10, arma::fill::value(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_TRUE(std::isnan(qumo::DisruptionThreshold(allNaN, 0.8, 0.5, 2.0, 5.0)));
  EXPECT_EQ(qumo::testing::ThrownMessage([] {
              qumo::DisruptionThreshold(arma::vec{1.0, 2.0}, 0.8, 0.5, 2.0, 5.0);
            }).code,
            qumo::INVALID_ARGUMENT);
}

}  // namespace
