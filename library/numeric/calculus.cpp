#include "numeric/calculus.h"

#include <algorithm>
#include <cmath>

#include "foundation/log.h"
#include "foundation/units.h"
#include "numeric/statistics.h"

namespace qumo {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// The n - 1 sums x[i] + x[i+1]; the row ranges fail for fewer than 2 samples.
arma::vec PairSums(const arma::vec& x) { return x.rows(0, x.n_rows - 2) + x.rows(1, x.n_rows - 1); }

// The integral of x divided by the rate at every sample, F[0] being half the
// first sample's trapezoid.
arma::vec ForwardIntegral(const arma::vec& x, double rate) {
  // The running integral comes first so that a too short signal, even an
  // empty one, fails on its row range like the other integrals.
  const arma::vec cumulative = CumTrapz(x);
  arma::vec integral(x.n_rows);
  integral(0) = 0.5 * x(0) / rate;
  integral.rows(1, x.n_rows - 1) = cumulative / rate;
  return integral;
}

}  // namespace

double Trapz(const arma::vec& x) { return 0.5 * arma::accu(PairSums(x)); }

arma::vec CumTrapz(const arma::vec& x) { return arma::cumsum(ScalarMultiply(PairSums(x), 0.5)); }

arma::vec Difference(const arma::vec& x) { return x.rows(1, x.n_rows - 1) - x.rows(0, x.n_rows - 2); }

arma::uvec Difference(const arma::uvec& x) { return x.rows(1, x.n_rows - 1) - x.rows(0, x.n_rows - 2); }

arma::vec CentralDifference(const arma::vec& x) {
  const arma::uword n = x.n_rows;
  const arma::vec interior = ScalarMultiply(x.rows(2, n - 1) - x.rows(0, n - 3), 0.5);
  arma::vec derivative(n);
  derivative(0) = x(1) - x(0);
  derivative.rows(1, n - 2) = interior;
  derivative(n - 1) = x(n - 1) - x(n - 2);
  return derivative;
}

arma::vec IntegrateFB(const arma::vec& x, double rate, const arma::vec& weights) {
  const arma::uword n = x.n_rows;
  const arma::vec forward = ForwardIntegral(x, rate);
  // The backward integral is the forward integral of the reversed, negated
  // signal, reversed again, so it ends (nearly) at zero at the last sample.
  const arma::vec backward = arma::flipud(ForwardIntegral(-arma::flipud(x), rate));
  arma::vec w = weights;
  if (w.is_empty()) {
    w.set_size(n);
    const double slope = -1.0 / static_cast<double>(n - 1);
    for (arma::uword i = 0; i + 1 < n; ++i) {
      w(i) = static_cast<double>(i) * slope + 1.0;
    }
    w(n - 1) = 0.0;
  }
  return (1.0 - w) % backward + w % forward;
}

arma::vec Mod(const arma::vec& x, double m) { return x - arma::floor(x / m) * m; }

arma::vec Unwrap(const arma::vec& phase, double cutoff) {
  const arma::vec d = Difference(phase);
  arma::vec e = Mod(d + kPi, kTwoPi) - kPi;
  Assign(e, arma::find(e == -kPi && d > 0.0), kPi);
  arma::vec correction = e - d;
  Assign(correction, arma::find(arma::abs(d) < cutoff), 0.0);
  arma::vec result = phase;
  result.rows(1, phase.n_rows - 1) += arma::cumsum(correction);
  return result;
}

arma::vec Sinc(const arma::vec& x) {
  const arma::vec pix = kPi * x;
  arma::vec result = arma::sin(pix) / pix;
  result.elem(arma::find(x == 0.0)).ones();
  return result;
}

arma::vec KernelSmooth(const arma::vec& xValues, const arma::vec& yValues, const arma::vec& xEvaluate,
                       double kernelWidth) {
  QUMO_LOG_INFO << "Entering KernelSmooth";
  arma::vec result(xEvaluate.n_rows);
  result.fill(arma::datum::nan);
  if (xValues.is_empty() || xValues.n_rows != yValues.n_rows) {
    QUMO_LOG_DEBUG << "Called with empty data vectors. Returning.";
    return result;
  }
  const arma::uvec dataOrder = arma::sort_index(xValues);
  const arma::vec xs = xValues.elem(dataOrder);
  const arma::vec ys = yValues.elem(dataOrder);
  const arma::uvec evaluationOrder = arma::sort_index(xEvaluate);
  const arma::uword n = xs.n_rows;
  const double halfWidth = kernelWidth / 2.0;

  // One forward sweep: both window ends only move forward because the
  // evaluation points are visited in ascending order.
  arma::uword lo = 0;
  arma::uword hi = 0;
  for (const arma::uword position : evaluationOrder) {
    const double v = xEvaluate(position);
    while (v - halfWidth > xs(lo) && lo + 1 < n) {
      ++lo;
    }
    hi = std::max(hi, lo);
    while (hi + 1 < n && xs(hi + 1) < v + halfWidth) {
      ++hi;
    }
    const arma::vec t = (xs.rows(lo, hi) - v) / kernelWidth;
    arma::vec weights = arma::square(1.0 - arma::square(t));
    weights.elem(arma::find(arma::abs(t) >= 1.0)).zeros();
    const double sum = arma::accu(weights);
    if (sum > 0.0) {
      result(position) = arma::dot(ys.rows(lo, hi), weights / sum);
    }
  }
  QUMO_LOG_INFO << "Leaving  KernelSmooth";
  return result;
}

arma::vec FitLine(arma::vec& x) {
  const arma::uword n = x.n_rows;
  arma::mat design(n, 2);
  for (arma::uword i = 0; i < n; ++i) {
    // Positions in single precision, as the line has always been fitted.
    design(i, 0) = static_cast<double>((static_cast<float>(i) + 1.0f) / static_cast<float>(n));
  }
  design.col(1).ones();
  const arma::vec coefficients = arma::solve(design, x);
  return design * coefficients;
}

arma::vec Detrend(arma::vec& x) { return x - FitLine(x); }

}  // namespace qumo
