/*
 * Checks both comparisons from two sides: values that must pass, and values that must fail.
 * Expected failures are caught with the gtest-spi macros, which demand exactly one failure of the
 * given kind whose message contains the given text. A differing element is a nonfatal failure, a
 * differing shape a fatal one.
 */
#include "support/expect_near.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <complex>
#include <vector>

namespace {

using qumo::testing::ExpectNear;
using qumo::testing::ExpectNearRelative;
using qumo::testing::kInf;
using qumo::testing::kNaN;

TEST(ExpectNear, AcceptsValuesWithinTolerance) {
  ExpectNear(arma::vec{1.0, 2.0 + 1e-13, kNaN, kInf}, arma::vec{1.0, 2.0, kNaN, kInf}, 1e-12);
  ExpectNear(arma::vec(), arma::vec(), 0.0);
  ExpectNear(arma::mat{{1.0, -kInf}, {kNaN, 4.0}}, arma::mat{{1.0, -kInf}, {kNaN, 4.0}}, 0.0);
  ExpectNear(std::vector<double>{0.5, kNaN}, std::vector<double>{0.5, kNaN}, 0.0);
  ExpectNear(kNaN, kNaN, 0.0);
  // An expression is compared by its value.
  const arma::rowvec row{1.0, 2.0};
  ExpectNear(2.0 * row, arma::rowvec{2.0, 4.0}, 0.0);
  // Complex elements: the distance in the plane, here 0.5 * sqrt(2) < 0.75.
  ExpectNear(arma::cx_vec{{1.5, 2.5}}, arma::cx_vec{{1.0, 2.0}}, 0.75);
}

TEST(ExpectNear, RejectsMissingOrDistantValues) {
  struct Case {
    const char* what;
    arma::vec actual;
    arma::vec expected;
  };
  const Case cases[] = {
      {"NaN where a value is expected", arma::vec{1.0, kNaN, 3.0}, arma::vec{1.0, 2.0, 3.0}},
      {"value where NaN is expected", arma::vec{1.0, 2.0}, arma::vec{1.0, kNaN}},
      {"only NaN", arma::vec{kNaN}, arma::vec{0.0}},
      {"infinite", arma::vec{kInf, 1.0}, arma::vec{0.0, 1.0}},
      {"opposite infinities", arma::vec{-kInf}, arma::vec{kInf}},
      {"too far", arma::vec{1.0, 2.1}, arma::vec{1.0, 2.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // In the last case 2.1 is 0.1 from 2.0, far over 1e-3; the others fail on NaN or infinity
    // whatever the tolerance.
    EXPECT_NONFATAL_FAILURE(ExpectNear(c.actual, c.expected, 1e-3), "expected");
  }
  EXPECT_NONFATAL_FAILURE(ExpectNear(1.0, kNaN, 1.0), "expected");
  EXPECT_NONFATAL_FAILURE(ExpectNear(std::vector<double>{1.0}, std::vector<double>{1.5}, 0.1), "expected");
  // Each part is within 0.6, the distance in the plane (0.707) is not.
  EXPECT_NONFATAL_FAILURE(ExpectNear(arma::cx_vec{{1.5, 2.5}}, arma::cx_vec{{1.0, 2.0}}, 0.6), "expected");
  // With a NaN in it the element is compared part by part, and NaN against 1.0 fails.
  EXPECT_NONFATAL_FAILURE(ExpectNear(arma::cx_vec{{kNaN, 0.0}}, arma::cx_vec{{1.0, 0.0}}, 1.0), "expected");
}

TEST(ExpectNear, NamesTheFirstDifferingElement) {
  // Elements are scanned column by column, so (0, 1) is met before (1, 1), which differs too. The
  // scan stops there; a second report would break the demand for exactly one failure.
  EXPECT_NONFATAL_FAILURE(ExpectNear(arma::mat{{1.0, 2.0}, {3.0, 9.0}}, arma::mat{{1.0, 5.0}, {3.0, 4.0}}, 0.5),
                          "element (0, 1) is 2, expected 5");
}

TEST(ExpectNear, ShapesMustAgree) {
  EXPECT_FATAL_FAILURE(ExpectNear(arma::vec{1.0, 2.0}, arma::vec{1.0}, 1.0), "row counts differ");
  // A row of two is 1 x 2 and a column of two is 2 x 1, so equal element counts are not enough.
  EXPECT_FATAL_FAILURE(ExpectNear(arma::rowvec{1.0, 2.0}, arma::vec{1.0, 2.0}, 1.0), "row counts differ");
  EXPECT_FATAL_FAILURE(ExpectNear(arma::mat(2, 3), arma::mat(2, 2), 1.0), "column counts differ");
}

TEST(ExpectNearRelative, BoundScalesWithEachExpectedValueAboveOne) {
  // 1e-3 of 1000 is 1; below magnitude 1 the bound is 1e-3 itself.
  ExpectNearRelative(arma::vec{1000.9, 0.0109, kNaN}, arma::vec{1000.0, 0.01, kNaN}, 1e-3);
  // The bound uses the magnitude of the expected value: 1e-3 * 2000 = 2, and the values are 1.9
  // apart.
  ExpectNearRelative(-2000.0 + 1.9, -2000.0, 1e-3);
  EXPECT_NONFATAL_FAILURE(ExpectNearRelative(arma::vec{1001.1, 0.01}, arma::vec{1000.0, 0.01}, 1e-3), "expected");
  // The second element is 0.0011 off, over its bound of 0.001, while the first is exact.
  EXPECT_NONFATAL_FAILURE(ExpectNearRelative(arma::vec{1000.0, 0.0111}, arma::vec{1000.0, 0.01}, 1e-3),
                          "element (1, 0)");
  // The bound itself is infinite here, so the value is rejected only because infinities are
  // compared for equality before any distance is taken.
  EXPECT_NONFATAL_FAILURE(ExpectNearRelative(2.0, kInf, 1e-3), "expected");
}

}  // namespace
