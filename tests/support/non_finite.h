// The non-finite values tests feed in and expect, under one name each.
#pragma once

#include <limits>

namespace qumo::testing {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace qumo::testing
