// Conversion factors between the units the library works in (time stamps are
// microseconds, times are epoch days or seconds, angles are radians) and the
// constants of nature the analysers share.
#pragma once

namespace qumo {

constexpr double kSecondsPerDay = 86400.0;
constexpr double kMicrosecondsPerDay = kSecondsPerDay * 1e6;
constexpr double kPi = 3.141592653589793;
constexpr double kRadiansPerDegree = kPi / 180.0;
constexpr double kDegreesPerRadian = 180.0 / kPi;

// m/s2: the gravity the analysers take a still accelerometer to read. It is
// 9.8066, not the standard 9.80665: every threshold tuned on recordings and
// every stored result was made with this value.
constexpr double kGravity = 9.8066;

}  // namespace qumo
