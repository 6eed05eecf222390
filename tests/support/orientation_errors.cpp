/*
 * Computes the tilt error between two orientation series and turns the truth to the estimate's
 * starting heading. Both entry points check the shapes first, then work row by row on scalar-first
 * quaternions.
 */
#include "support/orientation_errors.h"

#include <cmath>
#include <stdexcept>

namespace qumo::testing {
namespace {

const double kDegreesPerRadian = 180.0 / arma::datum::pi;

// A zero row divides by zero and comes out as NaN.
arma::rowvec Normalised(const arma::rowvec& q) { return q / arma::norm(q); }

// Earth z in the sensor axes of the orientation q: the third row of R(q).
arma::vec3 UpInSensor(const arma::rowvec& q) {
  // The products are quadratic in q, so the result has unit length only for a unit q; the caller
  // normalises first.
  const double q0 = q(0), q1 = q(1), q2 = q(2), q3 = q(3);
  return {2.0 * (q1 * q3 - q0 * q2), 2.0 * (q0 * q1 + q2 * q3), q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3};
}

arma::rowvec Multiply(const arma::rowvec& a, const arma::rowvec& b) {
  return {a(0) * b(0) - a(1) * b(1) - a(2) * b(2) - a(3) * b(3), a(0) * b(1) + a(1) * b(0) + a(2) * b(3) - a(3) * b(2),
          a(0) * b(2) + a(2) * b(0) - a(1) * b(3) + a(3) * b(1), a(0) * b(3) + a(3) * b(0) + a(1) * b(2) - a(2) * b(1)};
}

void CheckShapes(const arma::mat& a, const arma::mat& b) {
  if (a.n_cols != 4 || b.n_cols != 4 || a.n_rows != b.n_rows || a.n_rows == 0) {
    throw std::invalid_argument("orientation series must be non-empty N x 4 of equal length");
  }
}

}  // namespace

arma::vec TiltErrorDegrees(const arma::mat& estimate, const arma::mat& truth) {
  CheckShapes(estimate, truth);
  arma::vec error(estimate.n_rows);
  for (arma::uword i = 0; i < estimate.n_rows; ++i) {
    const arma::vec3 u = UpInSensor(Normalised(estimate.row(i)));
    const arma::vec3 v = UpInSensor(Normalised(truth.row(i)));
    // atan2 stays accurate near 0 and 180 degrees, where rounding could push an arccosine's
    // argument past 1.
    error(i) = std::atan2(arma::norm(arma::cross(u, v)), arma::dot(u, v)) * kDegreesPerRadian;
  }
  return error;
}

arma::mat AlignHeading(const arma::mat& truth, const arma::mat& estimate) {
  CheckShapes(estimate, truth);
  const arma::rowvec t0 = Normalised(truth.row(0));
  const arma::rowvec d = Multiply(Normalised(estimate.row(0)), arma::rowvec{t0(0), -t0(1), -t0(2), -t0(3)});
  // Keeps only the twist about z: d = (0.966, 0, 0, 0.259) gives about 30 degrees.
  const double heading = 2.0 * std::atan2(d(3), d(0));
  const arma::rowvec turn{std::cos(heading / 2.0), 0.0, 0.0, std::sin(heading / 2.0)};
  arma::mat aligned(truth.n_rows, 4);
  for (arma::uword i = 0; i < truth.n_rows; ++i) {
    // The turn has unit length, so each row keeps its own norm.
    aligned.row(i) = Multiply(turn, truth.row(i));
  }
  return aligned;
}

}  // namespace qumo::testing
