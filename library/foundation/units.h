// Conversion factors between the units the library works in: time stamps are
// microseconds, times are epoch days or seconds, angles are radians.
#pragma once

namespace qumo {

constexpr double kSecondsPerDay = 86400.0;
constexpr double kMicrosecondsPerDay = kSecondsPerDay * 1e6;
constexpr double kPi = 3.141592653589793;
constexpr double kRadiansPerDegree = kPi / 180.0;
constexpr double kDegreesPerRadian = 180.0 / kPi;

}  // namespace qumo
