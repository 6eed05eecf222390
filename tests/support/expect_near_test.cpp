#include "reference_data.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

const double kNaN = arma::datum::nan;
const double kInf = arma::datum::inf;

TEST(ReferenceComparison, AcceptsValuesWithinTolerance) {
  ExpectVectorNear(arma::vec{1.0, 2.0 + 1e-13, kNaN, kInf}, arma::vec{1.0, 2.0, kNaN, kInf}, 1e-12);
  ExpectVectorNear(arma::vec(), arma::vec(), 0.0);
}

TEST(ReferenceComparison, RejectsMissingOrDistantValues) {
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
    EXPECT_NONFATAL_FAILURE(ExpectVectorNear(c.actual, c.expected, 1e-3), "expected");
  }
  EXPECT_FATAL_FAILURE(ExpectVectorNear(arma::vec{1.0, 2.0}, arma::vec{1.0}, 1.0), "n_elem");
}

}  // namespace
