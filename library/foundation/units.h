// Conversion factors between the units the library works in: time stamps are
// microseconds, times are epoch days or seconds, angles are radians.
#pragma once

namespace qumo {

constexpr double kSecondsPerMinute = 60.0;
constexpr double kSecondsPerHour = 3600.0;
constexpr double kSecondsPerDay = 86400.0;
constexpr double kMicrosecondsPerDay = kSecondsPerDay * 1e6;
constexpr double kPi = 3.141592653589793;
constexpr double kRadiansPerDegree = kPi / 180.0;
constexpr double kDegreesPerRadian = 180.0 / kPi;

// m/s2: the gravity the analysers remove from earth-frame acceleration and
// expect a still accelerometer to read.
constexpr double kGravity = 9.8066;
// m/s2: the gravity of the recording model, its still-period detection and
// the pose tracker, a little below kGravity. Both values are kept as they
// are: stored results were computed with each.
constexpr double kRecordingGravity = 9.806;
// m/s2: gravity rounded to 9.81, the value several methods were tuned with
// (thresholds in g, still-sample bounds as multiples of it): the passive
// lumbar gait analysis, bias removal before postural transitions, and the
// real-time gait engine's template adaptation and stance search.
constexpr double kRoundedGravity = 9.81;
// m/s2: gravity to two figures; the passive lumbar stride length scales its
// vertical acceleration by kShortGravity / kRoundedGravity, as its model
// constants were fitted.
constexpr double kShortGravity = 9.8;

// Cosine and sine of an eighth turn (pi/4): the parts of a quarter-turn
// quaternion. As doubles they differ in the last bit.
constexpr double kCosEighthTurn = 0.7071067811865476;
constexpr double kSinEighthTurn = 0.7071067811865475;

}  // namespace qumo
