// The one NaN-aware comparison of numeric results in tests: same shape, NaN
// exactly where expected, equal infinities, and every other element within
// `tolerance` of the expected one. The first differing element is reported
// with its row and column. Works for vectors, matrices and complex data.
#pragma once

#include <gtest/gtest.h>

#include <armadillo>
#include <cmath>
#include <complex>

namespace qumo::testing {

namespace expect_near_detail {

inline bool Near(double actual, double expected, double tolerance) {
  if (std::isnan(expected) || std::isnan(actual)) {
    return std::isnan(expected) && std::isnan(actual);
  }
  if (std::isinf(expected) || std::isinf(actual)) {
    return actual == expected;
  }
  return std::abs(actual - expected) <= tolerance;
}

inline bool Near(std::complex<double> actual, std::complex<double> expected, double tolerance) {
  return Near(actual.real(), expected.real(), tolerance) && Near(actual.imag(), expected.imag(), tolerance);
}

}  // namespace expect_near_detail

template <typename Element>
void ExpectNear(const arma::Mat<Element>& actual, const arma::Mat<Element>& expected, double tolerance) {
  ASSERT_EQ(actual.n_rows, expected.n_rows) << "row counts differ";
  ASSERT_EQ(actual.n_cols, expected.n_cols) << "column counts differ";
  for (arma::uword c = 0; c < actual.n_cols; ++c) {
    for (arma::uword r = 0; r < actual.n_rows; ++r) {
      if (!expect_near_detail::Near(actual(r, c), expected(r, c), tolerance)) {
        ADD_FAILURE() << "element (" << r << ", " << c << ") is " << actual(r, c) << ", expected " << expected(r, c)
                      << " within " << tolerance;
        return;
      }
    }
  }
}

inline void ExpectNear(double actual, double expected, double tolerance) {
  EXPECT_TRUE(expect_near_detail::Near(actual, expected, tolerance))
      << actual << ", expected " << expected << " within " << tolerance;
}

}  // namespace qumo::testing
