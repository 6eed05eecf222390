// Errors of an estimated orientation series against a true one, as the
// orientation filter tests measure them. Both series are N x 4, scalar first,
// sensor axes to earth axes (z up); estimates need not be normalised.
#pragma once

#include <armadillo>

namespace qumo::testing {

// Per row, degrees between earth-up expressed in sensor axes by the estimate
// and by the truth. Blind to heading.
arma::vec TiltErrorDegrees(const arma::mat& estimate, const arma::mat& truth);

// The truth turned about earth z so that its first row has the heading of the
// estimate's first row: the heading (twist about earth z) of
// q_est(0) (x) conj(q_true(0)) applied on the left of every truth row. Euler
// yaw is not used because it degenerates for sensors whose x axis is vertical.
arma::mat AlignHeading(const arma::mat& truth, const arma::mat& estimate);

}  // namespace qumo::testing
