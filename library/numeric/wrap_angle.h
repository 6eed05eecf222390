// Angles kept in [-pi, pi]: an angle is wrapped by subtracting 2 pi while it
// is above pi and then adding 2 pi while it is below -pi, so pi itself stays
// pi and NaN passes through.
#pragma once

#include "foundation/units.h"

namespace qumo {

inline double WrapAngle(double angle) {
  while (angle > kPi) {
    angle -= 2.0 * kPi;
  }
  while (angle < -kPi) {
    angle += 2.0 * kPi;
  }
  return angle;
}

}  // namespace qumo
