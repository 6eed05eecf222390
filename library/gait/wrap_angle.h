// The foot gait analysis keeps angles in [-pi, pi]: an angle is wrapped by
// subtracting 2 pi while it is above pi and then adding 2 pi while it is
// below -pi, so pi itself stays pi and NaN passes through.
#pragma once

#include <armadillo>

namespace qumo::gt {

inline double WrapAngle(double angle) {
  while (angle > arma::datum::pi) {
    angle -= 2.0 * arma::datum::pi;
  }
  while (angle < -arma::datum::pi) {
    angle += 2.0 * arma::datum::pi;
  }
  return angle;
}

}  // namespace qumo::gt
