// The foot gait analysis's one way of reducing an angle into [-pi, pi]:
// subtract 2 pi while above pi, then add 2 pi while below -pi.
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
