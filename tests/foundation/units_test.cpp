// The conversion factors, against values computed independently (Python:
// 0.01 / 86400 and 2 * math.pi / 180 print the literals below).
#include "foundation/units.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qumo {
namespace {

TEST(Units, FactorsAreExactlyTheIndependentValues) {
  EXPECT_EQ(kSecondsPerDay, 24.0 * 60.0 * 60.0);
  EXPECT_EQ(kMicrosecondsPerDay, 8.64e10);
  EXPECT_EQ(kRadiansPerDegree, M_PI / 180.0);
  EXPECT_EQ(0.01 / kSecondsPerDay, 1.1574074074074074e-7);
  EXPECT_EQ(2.0 * kRadiansPerDegree, 0.03490658503988659);
  EXPECT_DOUBLE_EQ(180.0 * kRadiansPerDegree, std::acos(-1.0));
}

}  // namespace
}  // namespace qumo
