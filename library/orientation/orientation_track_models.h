// The process and measurement models of the orientation tracker on fixed-size
// values, shared by its public model functions and its per-sample filter loop
// so that both compute exactly the same numbers.
#pragma once

#include <cmath>

#include "orientation/fixed_size_algebra.h"
#include "orientation/sigma_point_lanes.h"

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

// ExpectedGravity of each of the sigma points `unit`, already normalised.
inline fixed::PointLanes<3> ExpectedGravityEach(const fixed::SigmaLanes& unit, const fixed::Vec3& gravity) {
  fixed::PointLanes<3> z;
#pragma GCC unroll 16
  for (int h = 0; h < fixed::kSigmaPairs; ++h) {
    const fixed::Lane2 q0 = unit.lanes[0][h], q1 = unit.lanes[1][h], q2 = unit.lanes[2][h], q3 = unit.lanes[3][h];
    const fixed::Lane2 r0 = q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3;
    const fixed::Lane2 r1 = 2.0 * (q1 * q2 - q0 * q3);
    const fixed::Lane2 r2 = 2.0 * (q0 * q2 + q1 * q3);
    const fixed::Lane2 r3 = 2.0 * (q0 * q3 + q1 * q2);
    const fixed::Lane2 r4 = q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3;
    const fixed::Lane2 r5 = 2.0 * (q2 * q3 - q0 * q1);
    const fixed::Lane2 r6 = 2.0 * (q1 * q3 - q0 * q2);
    const fixed::Lane2 r7 = 2.0 * (q0 * q1 + q2 * q3);
    const fixed::Lane2 r8 = q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3;
    z.lanes[0][h] = r0 * gravity[0] + r3 * gravity[1] + r6 * gravity[2];
    z.lanes[1][h] = r1 * gravity[0] + r4 * gravity[1] + r7 * gravity[2];
    z.lanes[2][h] = r2 * gravity[0] + r5 * gravity[1] + r8 * gravity[2];
  }
  return z;
}

// Propagate of each of the sigma points by the same increment.
inline void PropagateEach(fixed::SigmaLanes& points, const fixed::Vec4& increment) {
  fixed::NormaliseEach(points);
  fixed::MultiplyEach(points, increment);
  fixed::NormaliseEach(points);
}

}  // namespace qumo::orientation_track
