#include "numeric/statistics.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "foundation/armadillo_errors.h"
#include "foundation/message.h"

namespace qumo {

double Mean(arma::vec v) {
  double sum = 0.0;
  arma::uword count = 0;
  for (arma::uword i = 0; i < v.n_rows; ++i) {
    if (!std::isnan(v(i))) {
      sum += v(i);
      ++count;
    }
  }
  return count == 0 ? arma::datum::nan : sum / static_cast<double>(count);
}

double StandardDeviation(arma::vec v) {
  const double mean = Mean(v);
  if (std::isnan(mean)) {
    return arma::datum::nan;
  }
  double sum = 0.0;
  long long count = 0;
  for (arma::uword i = 0; i < v.n_rows; ++i) {
    if (!std::isnan(v(i))) {
      sum += (v(i) - mean) * (v(i) - mean);
      ++count;
    }
  }
  // A single valid element gives 0 / 0 = NaN.
  return std::sqrt(sum / static_cast<double>(count - 1));
}

double RMS(const arma::vec& v) {
  if (v.n_elem == 0) {
    armadillo_errors::NoElements("mean");
  }
  const arma::vec squares = ScalarPower(v, 2.0);
  return std::pow(arma::accu(squares) / static_cast<double>(squares.n_elem), 0.5);
}

double Percentile(arma::vec v, double percentile) {
  static const std::string kFunctionName = "Percentile(const arma::vec v,double percentile)";
  AssertCondition(v.n_rows > 2, kFunctionName, INVALID_ARGUMENT, "");
  AssertCondition(percentile >= 0.0 && percentile <= 1.0, kFunctionName, INVALID_ARGUMENT, "");
  return OrderStatistic(std::move(v), percentile);
}

double OrderStatistic(arma::vec v, double fraction) {
  AssertCondition(fraction >= 0.0 && fraction <= 1.0, "OrderStatistic(arma::vec v,double fraction)", INVALID_ARGUMENT,
                  "");
  arma::vec w = RemoveNan(v);
  if (w.n_elem == 0) {
    return arma::datum::nan;
  }
  if (w.n_elem == 1) {
    return w(0);
  }
  w = arma::sort(w);
  // std::round rounds halves away from zero, unlike numpy's half-to-even.
  const auto k = static_cast<std::uint32_t>(std::round((static_cast<double>(w.n_elem) - 1.0) * fraction));
  return w(k);
}

arma::Row<double> Percentile(arma::mat m, double percentile) {
  arma::Row<double> result(m.n_cols);
  for (arma::uword c = 0; c < m.n_cols; ++c) {
    result(c) = Percentile(arma::vec(m.col(c)), percentile);
  }
  return result;
}

double Median(const arma::vec& v) { return Percentile(arma::vec(v), 0.5); }

double InterquartileRange(arma::vec v) { return Percentile(v, 0.75) - Percentile(v, 0.25); }

namespace {

// Sample variance of rows a..b of one column: 0 for one row, NaN when a NaN is
// among them.
double WindowVariance(const double* x, arma::uword a, arma::uword b) {
  const arma::uword n = b - a + 1;
  if (n == 1) {
    return std::isnan(x[a]) ? arma::datum::nan : 0.0;
  }
  double mean = 0.0;
  for (arma::uword r = a; r <= b; ++r) {
    mean += x[r];
  }
  mean /= static_cast<double>(n);
  double sum = 0.0;
  for (arma::uword r = a; r <= b; ++r) {
    sum += (x[r] - mean) * (x[r] - mean);
  }
  return sum / static_cast<double>(n - 1);
}

// Read through column pointers, so that a matrix and a view of whole columns
// give the same sums.
template <typename Matrix>
arma::vec MovingVarianceOf(const Matrix& x, double rate, double duration, double overlap) {
  static const std::string kFunctionName =
      "qumo::MovingVariance(const arma::mat &X,double rate,double duration,double overlap)";
  // A negative or non-finite window would index outside the matrix.
  const double samples = rate * duration;
  AssertCondition(samples >= 0.0 && samples < 1e15, kFunctionName, INVALID_ARGUMENT,
                  "The window must be a finite, non-negative number of samples.");
  const long long n = static_cast<long long>(x.n_rows);
  const long long length = static_cast<long long>(samples);
  const long long window = 2 * (length / 2) + 1;
  const long long half = (window - 1) / 2;

  long long hop = 1;
  long long windows = n;
  if (overlap != 1.0) {
    // A hop below one row (or an undefined one) would divide by zero or walk
    // backwards; one row is the finest hop there is.
    const double step = static_cast<double>(window) * (1.0 - overlap);
    if (!(step >= 1.0)) {
      hop = 1;
    } else if (step >= static_cast<double>(n) + 1.0) {
      hop = n + 1;  // longer than the signal: no window fits
    } else {
      hop = static_cast<long long>(step);
    }
    windows = n / hop;
  }
  if (windows == 0) {
    armadillo_errors::IndicesOutOfBounds();
  }

  arma::vec result(x.n_rows, arma::fill::zeros);
  double value = 0.0;
  for (long long i = 0; i < windows; ++i) {
    const long long centre = i * hop;
    const auto a = static_cast<arma::uword>(std::max(0LL, centre - half));
    const auto b = static_cast<arma::uword>(std::min(n - 1, centre + half));
    value = 0.0;
    for (arma::uword c = 0; c < x.n_cols; ++c) {
      value += WindowVariance(x.colptr(c), a, b);
    }
    const long long first = std::max(0LL, centre - hop / 2);
    const long long last = std::min(n - 1, centre + hop / 2);
    for (long long r = first; r <= last; ++r) {
      result(static_cast<arma::uword>(r)) = value;
    }
  }
  for (long long r = hop * (windows - 1); r < n; ++r) {
    result(static_cast<arma::uword>(r)) = value;
  }
  return result;
}

}  // namespace

arma::vec MovingVariance(const arma::mat& x, double rate, double duration, double overlap) {
  return MovingVarianceOf(x, rate, duration, overlap);
}

arma::vec MovingVariance(const arma::subview<double>& x, double rate, double duration, double overlap) {
  return MovingVarianceOf(x, rate, duration, overlap);
}

arma::vec Magnitude(const arma::mat& x) {
  if (x.n_cols == 0) {
    return arma::vec();
  }
  if (x.n_cols == 1) {
    return x.col(0);
  }
  arma::vec sum(x.n_rows, arma::fill::zeros);
  for (arma::uword c = 0; c < x.n_cols; ++c) {
    sum += ScalarPower(x.col(c), 2.0);
  }
  arma::vec result(x.n_rows);
  for (arma::uword r = 0; r < x.n_rows; ++r) {
    result(r) = std::pow(sum(r), 0.5);
  }
  return result;
}

arma::mat RemoveMean(arma::mat x) {
  for (arma::uword c = 0; c < x.n_cols; ++c) {
    x.col(c) -= Mean(x.col(c));
  }
  return x;
}

arma::vec RemoveNan(const arma::vec& v) { return v.elem(arma::find_finite(v)); }

namespace {

template <typename Operation>
arma::vec ApplyToNonNan(const arma::vec& v, Operation operation) {
  arma::vec result = v;
  for (arma::uword i = 0; i < result.n_elem; ++i) {
    if (!std::isnan(result(i))) {
      result(i) = operation(result(i));
    }
  }
  return result;
}

}  // namespace

arma::vec ScalarMultiply(const arma::vec& v, double c) {
  return ApplyToNonNan(v, [c](double a) { return a * c; });
}

arma::vec ScalarDivide(const arma::vec& v, double c) { return ScalarMultiply(v, 1.0 / c); }

arma::vec ScalarAdd(const arma::vec& v, double c) {
  return ApplyToNonNan(v, [c](double a) { return a + c; });
}

arma::vec ScalarPower(const arma::vec& v, double p) {
  return ApplyToNonNan(v, [p](double a) { return std::pow(a, p); });
}

arma::uvec BitwiseAnd(arma::uvec& v, std::uint32_t mask) {
  arma::uvec result = v;
  result.transform([mask](arma::uword a) { return a & static_cast<arma::uword>(mask); });
  return result;
}

arma::uvec BitwiseOr(arma::uvec& v, std::uint32_t mask) {
  arma::uvec result = v;
  result.transform([mask](arma::uword a) { return a | static_cast<arma::uword>(mask); });
  return result;
}

arma::uvec BitwiseXor(arma::uvec& v, std::uint32_t mask) {
  arma::uvec result = v;
  result.transform([mask](arma::uword a) { return a ^ static_cast<arma::uword>(mask); });
  return result;
}

arma::vec Assign(arma::vec& v, arma::uvec indices, double value) {
  for (arma::uword i = 0; i < indices.n_elem; ++i) {
    if (indices(i) < v.n_elem) {
      v(indices(i)) = value;
    }
  }
  return v;
}

}  // namespace qumo
