// The start time the test recording writer gives a unit unless told
// otherwise, which the tests shift other units and time stamps from.
#pragma once

#include <cstdint>

namespace qumo::testing {

inline constexpr std::uint64_t kWriterStartTime = 1577836800000000ULL;  // 2020-01-01 00:00:00 UTC, microseconds

}  // namespace qumo::testing
