// The one NaN-aware comparison of numeric results in tests: same shape, NaN
// exactly where expected, equal infinities, and every other element within
// `tolerance` of the expected one (complex elements: within that distance in
// the complex plane). The first differing element is reported with its row
// and column. Works for doubles, std::vector<double> and Armadillo vectors,
// matrices and expressions, real or complex; a tolerance of 0 asks for equal
// values.
//
// ExpectNearRelative is the same comparison with a bound that scales with
// each expected value: relative * max(1, |expected|).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <armadillo>
#include <cmath>
#include <complex>
#include <vector>

#include "support/non_finite.h"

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
  const bool finite = std::isfinite(actual.real()) && std::isfinite(actual.imag()) && std::isfinite(expected.real()) &&
                      std::isfinite(expected.imag());
  if (!finite) {
    return Near(actual.real(), expected.real(), tolerance) && Near(actual.imag(), expected.imag(), tolerance);
  }
  return std::abs(actual - expected) <= tolerance;
}

inline double Magnitude(double value) { return std::abs(value); }
inline double Magnitude(std::complex<double> value) { return std::abs(value); }

// `bound(expected element)` gives the tolerance of each element.
template <typename Element, typename Bound>
void ExpectNearWithin(const arma::Mat<Element>& actual, const arma::Mat<Element>& expected, Bound bound) {
  ASSERT_EQ(actual.n_rows, expected.n_rows) << "row counts differ";
  ASSERT_EQ(actual.n_cols, expected.n_cols) << "column counts differ";
  for (arma::uword c = 0; c < actual.n_cols; ++c) {
    for (arma::uword r = 0; r < actual.n_rows; ++r) {
      const double tolerance = bound(expected(r, c));
      if (!Near(actual(r, c), expected(r, c), tolerance)) {
        ADD_FAILURE() << "element (" << r << ", " << c << ") is " << actual(r, c) << ", expected " << expected(r, c)
                      << " within " << tolerance;
        return;
      }
    }
  }
}

}  // namespace expect_near_detail

template <typename Element, typename Actual, typename Expected>
void ExpectNear(const arma::Base<Element, Actual>& actual, const arma::Base<Element, Expected>& expected,
                double tolerance) {
  expect_near_detail::ExpectNearWithin(arma::Mat<Element>(actual.get_ref()), arma::Mat<Element>(expected.get_ref()),
                                       [tolerance](Element) { return tolerance; });
}

inline void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected, double tolerance) {
  ExpectNear(arma::vec(actual), arma::vec(expected), tolerance);
}

inline void ExpectNear(double actual, double expected, double tolerance) {
  EXPECT_TRUE(expect_near_detail::Near(actual, expected, tolerance))
      << actual << ", expected " << expected << " within " << tolerance;
}

template <typename Element, typename Actual, typename Expected>
void ExpectNearRelative(const arma::Base<Element, Actual>& actual, const arma::Base<Element, Expected>& expected,
                        double relative) {
  expect_near_detail::ExpectNearWithin(
      arma::Mat<Element>(actual.get_ref()), arma::Mat<Element>(expected.get_ref()),
      [relative](Element e) { return relative * std::max(1.0, expect_near_detail::Magnitude(e)); });
}

inline void ExpectNearRelative(double actual, double expected, double relative) {
  ExpectNear(actual, expected, relative * std::max(1.0, std::abs(expected)));
}

}  // namespace qumo::testing
