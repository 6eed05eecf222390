#include "numeric/iir_filter.h"

#include <algorithm>
#include <cstddef>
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

// The recursion with the coefficients zero-padded to n and the delay line
// held in locals, so that the compiler keeps it in registers for the usual
// low orders. Input and output are read and written with their own strides,
// which lets the forward-backward filter run on the reversed signal without
// copying it. Each state update adds the input term before subtracting the
// output term, which keeps the sample-to-sample dependency to one multiply
// and one subtraction.
template <arma::uword kOrder>
void RunFixedOrder(const double* bp, const double* ap, const double* x, std::ptrdiff_t xStride, double* y,
                   std::ptrdiff_t yStride, arma::uword count, double* state) {
  if (count == 0) return;
  double z[kOrder];
  double bc[kOrder + 1];
  double ac[kOrder + 1];
  for (arma::uword j = 0; j < kOrder; ++j) z[j] = state[j];
  for (arma::uword j = 0; j <= kOrder; ++j) {
    bc[j] = bp[j];
    ac[j] = ap[j];
  }
  // `next` is the coming output less its feedback term, so that one multiply
  // and one subtraction separate consecutive outputs.
  double in = *x;
  double out = z[0] + bc[0] * in;
  for (arma::uword k = 1; k < count; ++k) {
    x += xStride;
    const double following = *x;
    double next;
    if constexpr (kOrder > 1) {
      next = (z[1] + bc[1] * in) + bc[0] * following;
      for (arma::uword j = 1; j + 1 < kOrder; ++j) z[j] = (z[j + 1] + bc[j + 1] * in) - ac[j + 1] * out;
      z[kOrder - 1] = bc[kOrder] * in - ac[kOrder] * out;
    } else {
      next = bc[1] * in + bc[0] * following;
    }
    *y = out;
    y += yStride;
    out = next - ac[1] * out;
    in = following;
  }
  *y = out;
  for (arma::uword j = 0; j + 1 < kOrder; ++j) z[j] = (z[j + 1] + bc[j + 1] * in) - ac[j + 1] * out;
  z[kOrder - 1] = bc[kOrder] * in - ac[kOrder] * out;
  for (arma::uword j = 0; j < kOrder; ++j) state[j] = z[j];
}

void RunAnyOrder(const double* bp, const double* ap, arma::uword order, const double* x, std::ptrdiff_t xStride,
                 double* y, std::ptrdiff_t yStride, arma::uword count, double* state) {
  for (arma::uword k = 0; k < count; ++k) {
    const double in = *x;
    const double out = state[0] + bp[0] * in;
    for (arma::uword j = 0; j + 1 < order; ++j) state[j] = (state[j + 1] + bp[j + 1] * in) - ap[j + 1] * out;
    state[order - 1] = bp[order] * in - ap[order] * out;
    *y = out;
    x += xStride;
    y += yStride;
  }
}

// One pass over count samples with the first n - 1 elements of state as the
// delay line. y may be x (in place, same stride).
void RunPass(const arma::vec& b, const arma::vec& a, arma::uword n, const double* x, std::ptrdiff_t xStride, double* y,
             std::ptrdiff_t yStride, arma::uword count, double* state) {
  std::vector<double> bp(n, 0.0);
  std::vector<double> ap(n, 0.0);
  std::copy(b.begin(), b.end(), bp.begin());
  std::copy(a.begin(), a.end(), ap.begin());
  const double* bs = bp.data();
  const double* as = ap.data();
  switch (n - 1) {
    case 1:
      return RunFixedOrder<1>(bs, as, x, xStride, y, yStride, count, state);
    case 2:
      return RunFixedOrder<2>(bs, as, x, xStride, y, yStride, count, state);
    case 3:
      return RunFixedOrder<3>(bs, as, x, xStride, y, yStride, count, state);
    case 4:
      return RunFixedOrder<4>(bs, as, x, xStride, y, yStride, count, state);
    case 5:
      return RunFixedOrder<5>(bs, as, x, xStride, y, yStride, count, state);
    case 6:
      return RunFixedOrder<6>(bs, as, x, xStride, y, yStride, count, state);
    case 7:
      return RunFixedOrder<7>(bs, as, x, xStride, y, yStride, count, state);
    case 8:
      return RunFixedOrder<8>(bs, as, x, xStride, y, yStride, count, state);
    default:
      return RunAnyOrder(bs, as, n - 1, x, xStride, y, yStride, count, state);
  }
}

constexpr char kEmptySignal[] = "The signal is empty, so there is no first sample to start the filter state from.";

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
    AssertCondition(!x.is_empty(), kFunctionName, nullptr, nullptr, INVALID_ARGUMENT, kEmptySignal);
    zi = getFilterIC(b, a) * x[0];
  }
  if (&y == &x) {  // a pass reads each sample before it writes its output
    RunPass(b, a, n, y.memptr(), 1, y.memptr(), 1, y.n_elem, zi.memptr());
    return;
  }
  arma::vec out(x.n_elem, arma::fill::none);  // every element is written by the pass
  RunPass(b, a, n, x.memptr(), 1, out.memptr(), 1, x.n_elem, zi.memptr());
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
  static const std::string kFunctionName =
      "void qumo::filtfilt(const arma::vec &b, const arma::vec &a, const arma::vec &x, arma::vec &y, arma::vec &zi)";
  const arma::uword n = CheckedSize(b, a, kFunctionName);
  const arma::uword count = x.n_elem;
  // However the first pass starts, the second takes its state from a sample.
  AssertCondition(count > 0, kFunctionName, nullptr, nullptr, INVALID_ARGUMENT, kEmptySignal);
  // The first pass runs over x backwards and stores its output backwards, so
  // the buffer then holds the time-reversed first-pass output that the second
  // pass filters forwards, in place.
  if (zi.n_elem < n - 1) zi = getFilterIC(b, a) * x[count - 1];
  // A pass reads each sample before it writes its output, so x itself can
  // take the first pass's output.
  arma::vec out;
  if (&y != &x) out.set_size(count);  // every element is written by the first pass
  double* const buffer = &y == &x ? y.memptr() : out.memptr();
  RunPass(b, a, n, x.memptr() + (count - 1), -1, buffer + (count - 1), -1, count, zi.memptr());
  zi = getFilterIC(b, a) * buffer[0];
  RunPass(b, a, n, buffer, 1, buffer, 1, count, zi.memptr());
  if (&y != &x) y = std::move(out);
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
  AssertCondition(!x.is_empty(), kFunctionName, nullptr, nullptr, INVALID_ARGUMENT, kEmptySignal);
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
