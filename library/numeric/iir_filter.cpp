#include "numeric/iir_filter.h"

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/message.h"

namespace qumo {

namespace {

arma::uword CheckedSize(const arma::vec& b, const arma::vec& a, const std::string& functionName) {
  AssertCondition(!b.is_empty() && !a.is_empty(), functionName, nullptr, nullptr, INVALID_ARGUMENT,
                  "The numerator and denominator need at least one coefficient each.");
  const arma::uword n = std::max(b.n_elem, a.n_elem);
  AssertCondition(n >= 2, functionName, nullptr, nullptr, INVALID_ARGUMENT,
                  "The filter needs at least two coefficients in its numerator or denominator.");
  return n;
}

// The recursion over x with the first n - 1 elements of state as the delay
// line; y must have the size of x.
void RunPass(const arma::vec& b, const arma::vec& a, arma::uword n, const arma::vec& x, double* y, double* state) {
  const arma::uword order = n - 1;
  const arma::uword nb = b.n_elem - 1;
  const arma::uword na = a.n_elem - 1;
  const double* bs = b.memptr();
  const double* as = a.memptr();
  const double* xs = x.memptr();
  const double b0 = bs[0];
  for (arma::uword k = 0; k < x.n_elem; ++k) {
    const double in = xs[k];
    const double out = state[0] + b0 * in;
    for (arma::uword j = 0; j + 1 < order; ++j) state[j] = state[j + 1];
    state[order - 1] = 0.0;
    for (arma::uword j = 0; j < na; ++j) state[j] -= as[j + 1] * out;
    for (arma::uword j = 0; j < nb; ++j) state[j] += bs[j + 1] * in;
    y[k] = out;
  }
}

}  // namespace

arma::vec getFilterIC(const arma::vec& b, const arma::vec& a) {
  static const std::string kFunctionName = "arma::vec qumo::getFilterIC(const arma::vec &b, const arma::vec &a)";
  const arma::uword n = CheckedSize(b, a, kFunctionName);
  arma::vec bp(n, arma::fill::zeros);
  arma::vec ap(n, arma::fill::zeros);
  bp.head(b.n_elem) = b;
  ap.head(a.n_elem) = a;
  arma::mat M(n - 1, n - 1, arma::fill::eye);
  for (arma::uword k = 1; k < n; ++k) M(k - 1, 0) += ap[k];
  for (arma::uword r = 0; r + 2 < n; ++r) M(r, r + 1) -= 1.0;
  arma::vec rhs(n - 1);
  for (arma::uword k = 1; k < n; ++k) rhs[k - 1] = bp[k] - ap[k] * bp[0];
  if (arma::rcond(M) < 1e-15) {
    return arma::solve(M, rhs, arma::solve_opts::force_approx);
  }
  return arma::solve(M, rhs);
}

void filt(const arma::vec& b, const arma::vec& a, const arma::vec& x, arma::vec& y, arma::vec& zi) {
  static const std::string kFunctionName =
      "void qumo::filt(const arma::vec &b, const arma::vec &a, const arma::vec &x, arma::vec &y, arma::vec &zi)";
  const arma::uword n = CheckedSize(b, a, kFunctionName);
  if (zi.n_elem < n - 1) {
    AssertCondition(!x.is_empty(), kFunctionName, nullptr, nullptr, INVALID_ARGUMENT,
                    "The signal is empty, so there is no first sample to start the filter state from.");
    zi = getFilterIC(b, a) * x[0];
  }
  arma::vec out(x.n_elem);
  RunPass(b, a, n, x, out.memptr(), zi.memptr());
  y = std::move(out);
}

arma::vec filt(const arma::vec& b, const arma::vec& a, const arma::vec& x, arma::vec& zi) {
  arma::vec y;
  filt(b, a, x, y, zi);
  return y;
}

arma::vec filt(const arma::vec& b, const arma::vec& a, const arma::vec& x) {
  arma::vec zi;
  return filt(b, a, x, zi);
}

void filtfilt(const arma::vec& b, const arma::vec& a, const arma::vec& x, arma::vec& y, arma::vec& zi) {
  arma::vec reversed;
  filt(b, a, arma::vec(arma::reverse(x)), reversed, zi);
  zi.reset();
  filt(b, a, arma::vec(arma::reverse(reversed)), y, zi);
}

arma::vec filtfilt(const arma::vec& b, const arma::vec& a, const arma::vec& x, arma::vec& zi) {
  arma::vec y;
  filtfilt(b, a, x, y, zi);
  return y;
}

arma::vec filtfilt(const arma::vec& b, const arma::vec& a, const arma::vec& x) {
  arma::vec zi;
  return filtfilt(b, a, x, zi);
}

arma::vec sosfiltfilt(const arma::mat& sos, const arma::vec& x) {
  static const std::string kFunctionName = "arma::vec qumo::sosfiltfilt(const arma::mat &sos, const arma::vec &x)";
  AssertCondition(sos.n_cols >= 6, kFunctionName, nullptr, nullptr, INVALID_ARGUMENT,
                  "Second-order sections need six coefficients per row.");
  AssertCondition(!x.is_empty(), kFunctionName, nullptr, nullptr, INVALID_ARGUMENT,
                  "The signal is empty, so there is no first sample to start the filter state from.");
  const arma::uword sections = sos.n_rows;
  // Each section's steady state, scaled by the zero-frequency gain of the
  // sections before it.
  arma::mat initial(sections, 2);
  double scale = 1.0;
  for (arma::uword s = 0; s < sections; ++s) {
    const arma::vec bs{sos(s, 0), sos(s, 1), sos(s, 2)};
    const arma::vec as{sos(s, 3), sos(s, 4), sos(s, 5)};
    initial.row(s) = scale * getFilterIC(bs, as).t();
    scale *= arma::accu(bs) / arma::accu(as);
  }
  const arma::uword count = x.n_elem;
  const arma::mat coefficients = sos.cols(0, 5).t();  // one column of six per section
  const double* c = coefficients.memptr();
  arma::vec y(x);
  double* ys = y.memptr();
  std::vector<double> z(2 * sections);
  auto step = [&](double v) {
    for (arma::uword s = 0; s < sections; ++s) {
      const double* cs = c + 6 * s;
      const double w = cs[0] * v + z[2 * s];
      z[2 * s] = cs[1] * v - cs[4] * w + z[2 * s + 1];
      z[2 * s + 1] = cs[2] * v - cs[5] * w;
      v = w;
    }
    return v;
  };
  auto start = [&](double level) {
    for (arma::uword s = 0; s < sections; ++s) {
      z[2 * s] = initial(s, 0) * level;
      z[2 * s + 1] = initial(s, 1) * level;
    }
  };
  start(ys[0]);
  for (arma::uword k = 0; k < count; ++k) ys[k] = step(ys[k]);
  start(ys[count - 1]);
  for (arma::uword k = count; k-- > 0;) ys[k] = step(ys[k]);
  return y;
}

}  // namespace qumo
