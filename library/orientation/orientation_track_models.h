// The process and measurement models of the orientation tracker on fixed-size
// values, shared by its public model functions and its per-sample filter loop
// so that both compute exactly the same numbers.
#pragma once

#include <cmath>

#include "orientation/fixed_size_algebra.h"

namespace qumo::orientation_track {

// Rotation over one sample period at the angular rate `rate` (rad/s, sensor
// axes); its inverse when running backwards in time.
inline fixed::Vec4 RotationIncrement(const fixed::Vec3& rate, double sampleRate, bool forwardDirection) {
  const double theta = fixed::Norm(rate) / sampleRate;
  const double k = theta == 0.0 ? 0.5 : std::sin(theta / 2.0) / theta;
  const double sign = forwardDirection ? 1.0 : -1.0;
  return {std::cos(theta / 2.0), sign * k * rate[0] / sampleRate, sign * k * rate[1] / sampleRate,
          sign * k * rate[2] / sampleRate};
}

// The normalised quaternion turned by the increment, normalised again.
inline fixed::Vec4 Propagate(const fixed::Vec4& q, const fixed::Vec4& increment) {
  return fixed::Normalised(fixed::Multiply(fixed::Normalised(q), increment));
}

// Earth-frame gravity expressed in the sensor axes of the normalised q: R(q)'
// g.
inline fixed::Vec3 ExpectedGravity(const fixed::Vec4& q, const fixed::Vec3& gravity) {
  const fixed::Mat3 r = fixed::RotationMatrix(fixed::Normalised(q));
  return {r[0] * gravity[0] + r[3] * gravity[1] + r[6] * gravity[2],
          r[1] * gravity[0] + r[4] * gravity[1] + r[7] * gravity[2],
          r[2] * gravity[0] + r[5] * gravity[1] + r[8] * gravity[2]};
}

}  // namespace qumo::orientation_track
