/*
 * Checks interpolation through knots that carry a time, a value and optionally a rate and
 * curvature, with Evaluate returning all three quantities at a vector of times. Each test builds
 * its own channel, so no state is shared, and knots go in by increasing time before the channel is
 * evaluated. Results that must hold without rounding are compared exactly, the others within
 * tolerances.
 */
#include <gtest/gtest.h>

#include <armadillo>
#include <stdexcept>

#include "support/motion_simulator.h"

namespace qumo::testing {
namespace {

TEST(SmoothChannel, WithoutKnotsIsConstant) {
  const SmoothChannel c(2.5);
  const auto v = c.Evaluate(arma::vec{-1.0, 0.0, 7.0});
  EXPECT_TRUE(arma::all(v.value == 2.5));
  EXPECT_TRUE(arma::all(v.rate == 0.0));
  EXPECT_TRUE(arma::all(v.curvature == 0.0));
}

TEST(SmoothChannel, PassesThroughKnotsWithTheirRatesAndCurvatures) {
  SmoothChannel c;
  c.AddKnot(0.0, 1.0, 0.5, -2.0);
  c.AddKnot(0.7, -3.0, 4.0, 1.5);
  c.AddKnot(2.0, 2.0, -1.0, 0.25);
  // The second time stops 1e-12 short of the last knot, so it tests the end of the last piece.
  const auto v = c.Evaluate(arma::vec{0.7, 2.0 - 1e-12});
  EXPECT_NEAR(v.value(0), -3.0, 1e-12);
  EXPECT_NEAR(v.rate(0), 4.0, 1e-12);
  EXPECT_NEAR(v.curvature(0), 1.5, 1e-10);
  EXPECT_NEAR(v.value(1), 2.0, 1e-9);
  EXPECT_NEAR(v.rate(1), -1.0, 1e-9);
  EXPECT_NEAR(v.curvature(1), 0.25, 1e-8);
}

// A quintic Hermite piece reproduces any polynomial of degree five.
TEST(SmoothChannel, ReproducesAQuinticExactly) {
  auto p = [](double t) {
    return 0.3 - t + 2 * t * t - 0.5 * t * t * t + 0.1 * std::pow(t, 4) - 0.02 * std::pow(t, 5);
  };
  auto p1 = [](double t) { return -1 + 4 * t - 1.5 * t * t + 0.4 * t * t * t - 0.1 * std::pow(t, 4); };
  auto p2 = [](double t) { return 4 - 3 * t + 1.2 * t * t - 0.4 * t * t * t; };
  SmoothChannel c;
  // Value, rate and curvature at both ends are six conditions, enough to fix the six coefficients
  // of a quintic.
  c.AddKnot(1.0, p(1.0), p1(1.0), p2(1.0));
  c.AddKnot(3.0, p(3.0), p1(3.0), p2(3.0));
  const arma::vec t = arma::linspace<arma::vec>(1.0, 3.0, 41);
  const auto v = c.Evaluate(t);
  for (arma::uword i = 0; i < t.n_elem; ++i) {
    EXPECT_NEAR(v.value(i), p(t(i)), 1e-12);
    EXPECT_NEAR(v.rate(i), p1(t(i)), 1e-11);
    EXPECT_NEAR(v.curvature(i), p2(t(i)), 1e-10);
  }
}

// Rate and curvature are the derivatives of the value, and nothing jumps at
// the knots.
TEST(SmoothChannel, DerivativesAreConsistentAndContinuous) {
  SmoothChannel c;
  c.AddKnot(0.0, 0.0, 0.0, 0.0);
  c.AddKnot(0.4, 1.0);
  c.AddKnot(0.9, 0.2);
  c.AddKnot(1.3, 0.5, 2.0, -3.0);
  c.AddKnot(2.0, 0.5, 0.0, 0.0);
  const double h = 1e-6;
  // One time inside each of the four pieces, far enough from the knots that t - h and t + h share
  // a piece.
  for (double t : {0.1, 0.65, 1.1, 1.7}) {
    const auto v = c.Evaluate(arma::vec{t - h, t, t + h});
    EXPECT_NEAR((v.value(2) - v.value(0)) / (2 * h), v.rate(1), 1e-5) << t;
    EXPECT_NEAR((v.rate(2) - v.rate(0)) / (2 * h), v.curvature(1), 1e-4) << t;
  }
  const double e = 1e-10;
  for (double t : {0.4, 0.9, 1.3}) {
    const auto v = c.Evaluate(arma::vec{t - e, t + e});
    EXPECT_NEAR(v.value(0), v.value(1), 1e-8) << t;
    EXPECT_NEAR(v.rate(0), v.rate(1), 1e-6) << t;
    EXPECT_NEAR(v.curvature(0), v.curvature(1), 1e-6) << t;
  }
}

TEST(SmoothChannel, AutomaticRatesAreZeroAtExtremaAndDoNotOvershoot) {
  SmoothChannel c;
  c.AddKnot(0.0, 0.0);
  c.AddKnot(1.0, 1.0);
  c.AddKnot(2.0, 3.0);
  c.AddKnot(3.0, -1.0);
  c.AddKnot(4.0, -1.0);
  const auto knots = c.Evaluate(arma::vec{1.0, 2.0, 3.0});
  // The slopes on either side are 1 and 2 here, 2 and -4 at the second time, and -4 and 0 at the
  // third.
  EXPECT_GT(knots.rate(0), 0.0);
  EXPECT_EQ(knots.rate(1), 0.0);  // maximum
  EXPECT_EQ(knots.rate(2), 0.0);  // flat on one side
  const auto v = c.Evaluate(arma::linspace<arma::vec>(0.0, 4.0, 401));
  EXPECT_LE(v.value.max(), 3.0 + 1e-12);
  EXPECT_GE(v.value.min(), -1.0 - 1e-12);
}

// Two equal knots with zero rates give exactly that value in between: the
// still phases of a motion are exact.
TEST(SmoothChannel, RestBetweenEqualKnotsIsExact) {
  SmoothChannel c;
  c.AddKnot(0.0, 0.1);
  // The outer knots hold other values, so any influence of theirs on the resting piece would break
  // the exact comparisons below.
  c.AddKnot(1.0, 0.123456789, 0.0, 0.0);
  c.AddKnot(2.5, 0.123456789, 0.0, 0.0);
  c.AddKnot(3.0, 2.0);
  const auto v = c.Evaluate(arma::linspace<arma::vec>(1.0, 2.5, 97));
  EXPECT_TRUE(arma::all(v.value == 0.123456789));
  EXPECT_TRUE(arma::all(v.rate == 0.0));
  EXPECT_TRUE(arma::all(v.curvature == 0.0));
}

TEST(SmoothChannel, KnotTimesMustIncrease) {
  SmoothChannel c;
  c.AddKnot(1.0, 0.0);
  // An equal time would make a piece of zero length; the next line tries an earlier time through
  // the overload with rate and curvature.
  EXPECT_THROW(c.AddKnot(1.0, 2.0), std::invalid_argument);
  EXPECT_THROW(c.AddKnot(0.5, 2.0, 0.0, 0.0), std::invalid_argument);
}

}  // namespace
}  // namespace qumo::testing
