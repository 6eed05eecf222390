// Compares quaternion series (one quaternion per row) as orientations: q and
// -q are the same orientation, so each row is compared with the sign that
// matches the expected row.
#pragma once

#include <armadillo>

#include "support/expect_near.h"

namespace qumo::testing {

inline void ExpectSameOrientations(const arma::mat& actual, const arma::mat& expected, double tolerance) {
  ASSERT_EQ(arma::size(actual), arma::size(expected));
  for (arma::uword i = 0; i < actual.n_rows; ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    const double sign = arma::dot(actual.row(i), expected.row(i)) < 0.0 ? -1.0 : 1.0;
    ExpectNear(sign * actual.row(i), expected.row(i), tolerance);
  }
}

}  // namespace qumo::testing
