// The unit quaternion of a turn by `angle` (rad) about `axis` (any length),
// for building test orientations.
#pragma once

#include <armadillo>
#include <cmath>

namespace qumo::Kinovar::fixture {

// No turn.
inline const arma::vec kIdentityQuaternion{1.0, 0.0, 0.0, 0.0};

inline arma::vec Rot(const arma::vec& axis, double angle) {
  const arma::vec a = arma::normalise(axis);
  return {std::cos(angle / 2), a(0) * std::sin(angle / 2), a(1) * std::sin(angle / 2), a(2) * std::sin(angle / 2)};
}

}  // namespace qumo::Kinovar::fixture
