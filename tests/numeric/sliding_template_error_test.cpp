#include "numeric/sliding_template_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "support/expect_near.h"
#include "support/thrown_message.h"

namespace {

// The windows' sums one by one, as the definition reads.
arma::vec DirectTemplateError(const arma::vec& x, const arma::vec& p, const arma::vec& w) {
  const arma::uword L = p.n_elem;
  arma::vec e(x.n_elem - L + 1);
  for (arma::uword n = 0; n < e.n_elem; ++n) {
    double sum = 0.0;
    for (arma::uword k = 0; k < L; ++k) {
      const double d = (x[n + k] - p[k]) * w[k];
      sum += d * d;
    }
    e[n] = sum;
  }
  return e;
}

// The scale of the rounding: sum_k w_k^2 (x[n + k]^2 + p_k^2) at its largest.
double RoundingScale(const arma::vec& x, const arma::vec& p, const arma::vec& w) {
  return DirectTemplateError(arma::abs(x), -arma::abs(p), w).max();
}

// A step-like signal on an offset (as an accelerometer at rest on gravity)
// with noise, and a template cut from it.
struct SlidingCase {
  arma::uword samples;
  arma::uword length;
  double offset;
};

TEST(SlidingTemplateError, EqualsDirectSumsForShortAndLongTemplates) {
  // Lengths on either side of the direct/FFT switch of the causal filter, odd
  // and even, on short and long signals.
  const SlidingCase cases[] = {{40, 7, 0.0}, {500, 48, 9.81}, {3000, 49, 9.81}, {20000, 129, 9.81}, {5000, 200, -3.0}};
  arma::arma_rng::set_seed(20261215);
  for (const SlidingCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.samples) + " samples, template of " + std::to_string(c.length));
    const arma::vec t = arma::regspace(0, static_cast<double>(c.samples) - 1);
    const arma::vec x = c.offset + 2.0 * arma::sin(2.0 * M_PI * t / 128.0) + 0.1 * arma::randn(c.samples);
    const arma::vec p = x.subvec(c.samples / 3, c.samples / 3 + c.length - 1) + 0.05 * arma::randn(c.length);
    const arma::vec w = 1.0 / (0.01 + arma::randu(c.length));
    const arma::vec e = qumo::SlidingTemplateError(x, p, w);
    ASSERT_EQ(e.n_elem, c.samples - c.length + 1);
    qumo::testing::ExpectNear(e, DirectTemplateError(x, p, w), 1e-14 * RoundingScale(x, p, w));
  }
}

TEST(SlidingTemplateError, VanishesWhereTheSignalIsTheTemplate) {
  // Zeros around one copy of the template: the error is zero at the copy and
  // the squared weighted template sum where the window holds only zeros.
  const arma::vec p = {1.0, -2.0, 3.5, 0.5, -1.0, 2.0};
  const arma::vec w = {1.0, 2.0, 0.5, 1.0, 4.0, 1.0};
  arma::vec x(100, arma::fill::zeros);
  x.subvec(60, 65) = p;
  const arma::vec e = qumo::SlidingTemplateError(x, p, w);
  const double empty = arma::accu(arma::square(w % p));
  EXPECT_EQ(e.index_min(), 60u);
  qumo::testing::ExpectNear(e(60), 0.0, 1e-13);
  qumo::testing::ExpectNear(e(10), empty, 1e-13);
  qumo::testing::ExpectNear(e(94), empty, 1e-13);
}

TEST(SlidingTemplateError, WindowsOverAConstantStretchAreExactlyEqual) {
  // A sensor at rest between movements: every window inside the stretch holds
  // the same samples, so its error must not vary by rounding (it would make
  // minima of nothing). A long template, so that the sums go through the
  // transform.
  const arma::uword L = 100;
  arma::arma_rng::set_seed(7);
  arma::vec x = 9.81 + arma::randn(3000);
  x.subvec(1000, 1999).fill(9.79);
  const arma::vec p = 9.81 + 0.5 * arma::randn(L);
  const arma::vec w = 1.0 / (0.05 + arma::randu(L));
  const arma::vec e = qumo::SlidingTemplateError(x, p, w);
  const arma::vec inside = e.subvec(1000, 1999 - L + 1);
  EXPECT_TRUE(arma::all(inside == inside(0)));
  qumo::testing::ExpectNear(e, DirectTemplateError(x, p, w), 1e-14 * RoundingScale(x, p, w));
  // The windows that reach past the stretch differ.
  EXPECT_NE(e(999), e(1000));
  EXPECT_NE(e(1999 - L + 2), e(1999 - L + 1));
}

TEST(SlidingTemplateError, SignalAsLongAsTheTemplateGivesItsOneWindow) {
  const arma::vec p = {0.5, 1.0, -1.0};
  const arma::vec w = {2.0, 1.0, 3.0};
  const arma::vec x = {1.0, 1.0, 1.0};
  // (2 * 0.5)^2 + 0 + (3 * 2)^2
  qumo::testing::ExpectNear(qumo::SlidingTemplateError(x, p, w), arma::vec{37.0}, 1e-15);
}

TEST(SlidingTemplateError, NaNReachesOnlyTheWindowsThatCoverIt) {
  // A long template, so that the sums go through the transform.
  const arma::uword L = 64;
  arma::vec x = arma::sin(arma::regspace(0, 999) / 10.0);
  x(500) = std::numeric_limits<double>::quiet_NaN();
  const arma::vec p = x.subvec(100, 100 + L - 1);
  const arma::vec w(L, arma::fill::ones);
  const arma::vec e = qumo::SlidingTemplateError(x, p, w);
  for (arma::uword n = 0; n < e.n_elem; ++n) {
    EXPECT_EQ(std::isnan(e(n)), n + L > 500 && n <= 500) << n;
  }
}

TEST(SlidingTemplateError, RefusesMismatchedArguments) {
  const arma::vec x(10, arma::fill::ones);
  const auto code = [](auto call) { return qumo::testing::ThrownMessage(call).code; };
  EXPECT_EQ(code([&] { qumo::SlidingTemplateError(x, arma::vec(), arma::vec()); }), qumo::INVALID_ARGUMENT);
  EXPECT_EQ(code([&] { qumo::SlidingTemplateError(x, arma::vec(3, arma::fill::ones), arma::vec(2)); }),
            qumo::INVALID_ARGUMENT);
  EXPECT_EQ(code([&] { qumo::SlidingTemplateError(x, arma::vec(11, arma::fill::ones), arma::vec(11)); }),
            qumo::INVALID_ARGUMENT);
}

}  // namespace
