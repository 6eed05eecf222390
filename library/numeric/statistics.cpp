#include "numeric/statistics.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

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

double MedianInPlace(arma::vec& values) {
  if (values.is_empty() || values.has_nan()) {
    return arma::median(values);
  }
  // The steps of Armadillo's own median, on the same order of elements.
  double* first = values.memptr();
  double* last = first + values.n_elem;
  double* middle = first + values.n_elem / 2;
  std::nth_element(first, middle, last);
  if (values.n_elem % 2 == 1) {
    return *middle;
  }
  const double upper = *middle;
  const double lower = *std::max_element(first, middle);
  return upper + (lower - upper) / 2.0;
}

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

// The windows of MovingVariance over n rows: `window` rows (odd), centred
// every `hop` rows, `windows` of them.
struct VarianceWindows {
  long long n = 0;
  long long half = 0;
  long long window = 1;
  long long hop = 1;
  long long windows = 0;
};

VarianceWindows PlanVarianceWindows(arma::uword rows, double rate, double duration, double overlap) {
  static const std::string kFunctionName =
      "qumo::MovingVariance(const arma::mat &X,double rate,double duration,double overlap)";
  // A negative or non-finite window would index outside the matrix.
  const double samples = rate * duration;
  AssertCondition(samples >= 0.0 && samples < 1e15, kFunctionName, INVALID_ARGUMENT,
                  "The window must be a finite, non-negative number of samples.");
  VarianceWindows plan;
  plan.n = static_cast<long long>(rows);
  const long long length = static_cast<long long>(samples);
  plan.window = 2 * (length / 2) + 1;
  plan.half = (plan.window - 1) / 2;
  plan.windows = plan.n;
  if (overlap != 1.0) {
    // A hop below one row (or an undefined one) would divide by zero or walk
    // backwards; one row is the finest hop there is.
    const double step = static_cast<double>(plan.window) * (1.0 - overlap);
    if (!(step >= 1.0)) {
      plan.hop = 1;
    } else if (step >= static_cast<double>(plan.n) + 1.0) {
      plan.hop = plan.n + 1;  // longer than the signal: no window fits
    } else {
      plan.hop = static_cast<long long>(step);
    }
    plan.windows = plan.n / plan.hop;
  }
  if (plan.windows == 0) {
    armadillo_errors::IndicesOutOfBounds();
  }
  return plan;
}

// The summed variance of the columns over the window centred at `centre`.
template <typename Matrix>
double CentredVariance(const Matrix& x, const VarianceWindows& plan, long long centre) {
  const auto a = static_cast<arma::uword>(std::max(0LL, centre - plan.half));
  const auto b = static_cast<arma::uword>(std::min(plan.n - 1, centre + plan.half));
  double value = 0.0;
  for (arma::uword c = 0; c < x.n_cols; ++c) {
    value += WindowVariance(x.colptr(c), a, b);
  }
  return value;
}

// Read through column pointers, so that a matrix and a view of whole columns
// give the same sums.
template <typename Matrix>
arma::vec MovingVarianceOf(const Matrix& x, double rate, double duration, double overlap) {
  const VarianceWindows plan = PlanVarianceWindows(x.n_rows, rate, duration, overlap);
  const long long n = plan.n;
  const long long hop = plan.hop;
  arma::vec result(x.n_rows, arma::fill::zeros);
  double value = 0.0;
  for (long long i = 0; i < plan.windows; ++i) {
    const long long centre = i * hop;
    value = CentredVariance(x, plan, centre);
    const long long first = std::max(0LL, centre - hop / 2);
    const long long last = std::min(n - 1, centre + hop / 2);
    for (long long r = first; r <= last; ++r) {
      result(static_cast<arma::uword>(r)) = value;
    }
  }
  for (long long r = hop * (plan.windows - 1); r < n; ++r) {
    result(static_cast<arma::uword>(r)) = value;
  }
  return result;
}

// With a hop of one row, row r holds the window centred at r. Each whole
// window gets a cheap estimate from sums slid along the columns (taken afresh
// every kAnchorEvery windows, about a reference value, so that rounding
// cannot pile up); a window whose estimate, less a margin far wider than the
// estimate's rounding, lies above the ceiling or the best value so far cannot
// be the first smallest, and only the others are summed exactly as
// MovingVariance sums them. The result is that of the full search to the bit.
template <typename Matrix>
SmallestMovingVariance SmallestOfEveryRow(const Matrix& x, const VarianceWindows& plan, double ceiling) {
  constexpr long long kAnchorEvery = 64;
  // The sums' rounding is below 1e-12 of the largest window sum of squares
  // since the last anchor (a few hundred additions of at most twice that).
  constexpr double kMargin = 1e-6;
  const long long n = plan.n;
  const long long m = plan.window;
  const arma::uword columns = x.n_cols;
  std::vector<double> reference(columns);
  std::vector<double> sum(columns);
  std::vector<double> squares(columns);
  // index_min's answer: the first of equal smallest values, row 0 when none
  // is below infinity.
  SmallestMovingVariance best{0, arma::datum::inf, false};
  auto consider = [&](long long centre) {
    const double value = CentredVariance(x, plan, centre);
    if (value < best.value) {
      best.value = value;
      best.row = static_cast<arma::uword>(centre);
    }
  };
  long long anchor = -1;
  double scale = 0.0;
  for (long long centre = 0; centre < n; ++centre) {
    if (m < 3 || centre < plan.half || centre + plan.half > n - 1) {
      consider(centre);  // shortened windows at the ends
      continue;
    }
    const long long a = centre - plan.half;
    if (anchor < 0 || centre - anchor >= kAnchorEvery) {
      anchor = centre;
      scale = 0.0;
      for (arma::uword c = 0; c < columns; ++c) {
        const double* column = x.colptr(c);
        reference[c] = column[a];
        double s1 = 0.0;
        double s2 = 0.0;
        for (long long r = a; r < a + m; ++r) {
          const double d = column[r] - reference[c];
          s1 += d;
          s2 += d * d;
        }
        sum[c] = s1;
        squares[c] = s2;
      }
    } else {
      for (arma::uword c = 0; c < columns; ++c) {
        const double* column = x.colptr(c);
        const double leaving = column[a - 1] - reference[c];
        const double entering = column[a + m - 1] - reference[c];
        sum[c] += entering - leaving;
        squares[c] += entering * entering - leaving * leaving;
      }
    }
    double estimate = 0.0;
    for (arma::uword c = 0; c < columns; ++c) {
      estimate += (squares[c] - sum[c] * sum[c] / static_cast<double>(m)) / static_cast<double>(m - 1);
      scale = std::max(scale, squares[c] / static_cast<double>(m - 1));
    }
    const double margin = kMargin * (static_cast<double>(columns) * scale + std::abs(estimate));
    // Not finite (a NaN or an overflow) compares false: summed exactly.
    if (estimate - margin > std::min(ceiling, best.value)) {
      continue;
    }
    consider(centre);
  }
  best.found = best.value <= ceiling;
  return best;
}

template <typename Matrix>
SmallestMovingVariance SmallestMovingVarianceOf(const Matrix& x, double rate, double duration, double overlap,
                                                double ceiling) {
  const VarianceWindows plan = PlanVarianceWindows(x.n_rows, rate, duration, overlap);
  if (plan.hop == 1) {
    return SmallestOfEveryRow(x, plan, ceiling);
  }
  const arma::vec variance = MovingVarianceOf(x, rate, duration, overlap);
  const arma::uword row = variance.index_min();
  return {row, variance(row), variance(row) <= ceiling};
}

}  // namespace

arma::vec MovingVariance(const arma::mat& x, double rate, double duration, double overlap) {
  return MovingVarianceOf(x, rate, duration, overlap);
}

arma::vec MovingVariance(const arma::subview<double>& x, double rate, double duration, double overlap) {
  return MovingVarianceOf(x, rate, duration, overlap);
}

SmallestMovingVariance FindSmallestMovingVariance(const arma::subview<double>& x, double rate, double duration,
                                                  double overlap, double ceiling) {
  return SmallestMovingVarianceOf(x, rate, duration, overlap, ceiling);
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
