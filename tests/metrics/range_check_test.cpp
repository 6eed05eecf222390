/*
 * Runs CheckRange over a table of values and bounds and compares its below and above flags with
 * the expected pair, both bounds counting as inside.
 */
#include "metrics/range_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace qumo {
namespace {

TEST(RangeCheck, BelowAboveWithinAndTheBoundsInside) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double value, minimum, maximum;
    bool below, above;
  };
  // The two flags are judged independently: 0.5 in the range 0.9 to 0.3 is below the minimum and
  // above the maximum at once, while NaN compares false with both bounds and sets neither.
  const std::vector<Case> cases = {
      {"inside", 0.5, 0.3, 0.9, false, false},
      {"on the minimum", 0.3, 0.3, 0.9, false, false},
      {"on the maximum", 0.9, 0.3, 0.9, false, false},
      {"just below", std::nextafter(0.3, 0.0), 0.3, 0.9, true, false},
      {"just above", std::nextafter(0.9, 1.0), 0.3, 0.9, false, true},
      {"not a number", nan, 0.3, 0.9, false, false},
      {"minus infinity", -inf, 0.3, 0.9, true, false},
      {"plus infinity", inf, 0.3, 0.9, false, true},
      {"open above", 1e300, 0.3, inf, false, false},
      {"upside-down range", 0.5, 0.9, 0.3, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RangeCheck range = CheckRange(c.value, c.minimum, c.maximum);
    EXPECT_EQ(range.below, c.below);
    EXPECT_EQ(range.above, c.above);
  }
}

}  // namespace
}  // namespace qumo
