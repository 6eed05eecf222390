// Summaries of sample columns and matrices (mean, spread, percentiles, moving
// variance, magnitude) and element-wise scalar and bit-mask operations. They
// fix how the library treats a missing sample (NaN): each function either
// skips it, removes every non-finite value first, or lets NaN propagate, as
// stated beside it. Arguments are never changed unless stated.
#pragma once

#include <armadillo>
#include <cstdint>

namespace qumo {

// Mean of the non-NaN elements; NaN when there are none. Infinities count.
double Mean(arma::vec v);

// Sample standard deviation (divisor m - 1) of the m non-NaN elements; NaN
// when fewer than two remain.
double StandardDeviation(arma::vec v);

// Root mean square; one NaN makes the result NaN. An empty column throws
// std::logic_error.
double RMS(const arma::vec& v);

// Order statistic without interpolation over the finite elements: the sorted
// element at index round((m - 1) * percentile), halves rounded up. NaN when no
// finite element remains. `percentile` is a fraction in [0, 1]. Throws
// INVALID_ARGUMENT when the column has fewer than 3 rows (counted before
// non-finite values are dropped) or the fraction lies outside [0, 1].
double Percentile(arma::vec v, double percentile);

// The same order statistic for any number of rows: the one finite element of
// a column with one, NaN without any. INVALID_ARGUMENT only for a fraction
// outside [0, 1].
double OrderStatistic(arma::vec v, double fraction);

// The column percentile of each column, as a row with one element per column.
arma::Row<double> Percentile(arma::mat m, double percentile);

// Percentile at 0.5 (the upper middle for an even count; no averaging).
double Median(const arma::vec& v);

// arma::median of `values` to the bit (the mean of the two middle elements for
// an even count), found in their own memory, which it reorders, instead of a
// copy. Throws as arma::median does for an empty column or a NaN.
double MedianInPlace(arma::vec& values);

// Percentile at 0.75 minus percentile at 0.25.
double InterquartileRange(arma::vec v);

// Per row, the sum over the columns of the sample variance in a centred window
// of about rate * duration rows (always odd), the window shrinking at the ends.
// Windows are centred every hop rows, the hop being the window length times
// (1 - overlap) (at least one row); each window's value fills the rows around
// its centre. A NaN in a window makes its value NaN. Throws std::out_of_range
// when there are fewer rows than the hop (no window at all), and
// INVALID_ARGUMENT when rate * duration is negative or not finite.
arma::vec MovingVariance(const arma::mat& x, double rate, double duration, double overlap);
// The same of a view of whole columns (a recording's signal read in place).
arma::vec MovingVariance(const arma::subview<double>& x, double rate, double duration, double overlap);

// Where the moving variance of a view is smallest, when it is at most
// `ceiling` (`found`): then the row and value of index_min of
// MovingVariance(x, rate, duration, overlap), to the bit; otherwise row and
// value say nothing. With a hop of one row only the windows that could be
// that smallest are summed exactly. Throws as MovingVariance.
struct SmallestMovingVariance {
  arma::uword row = 0;
  double value = 0.0;
  bool found = false;
};
SmallestMovingVariance FindSmallestMovingVariance(const arma::subview<double>& x, double rate, double duration,
                                                  double overlap, double ceiling);

// Euclidean norm of each row; a matrix with a single column is returned as it
// is (signs kept), one with no columns as an empty column.
arma::vec Magnitude(const arma::mat& x);

// Each column minus the mean of its non-NaN elements; NaN stays NaN.
arma::mat RemoveMean(arma::mat x);

// The finite elements in input order.
arma::vec RemoveNan(const arma::vec& v);

// Element operations returning a new column; NaN elements stay NaN.
arma::vec ScalarMultiply(const arma::vec& v, double c);
// Multiplies by the reciprocal of c (so division by 0 gives inf, and 0 gives NaN).
arma::vec ScalarDivide(const arma::vec& v, double c);
arma::vec ScalarAdd(const arma::vec& v, double c);
arma::vec ScalarPower(const arma::vec& v, double p);

// Bit operations of each element with a 32-bit mask widened with zero upper
// bits (so BitwiseAnd clears the upper 32 bits). The argument is not changed.
arma::uvec BitwiseAnd(arma::uvec& v, std::uint32_t mask);
arma::uvec BitwiseOr(arma::uvec& v, std::uint32_t mask);
arma::uvec BitwiseXor(arma::uvec& v, std::uint32_t mask);

// Sets v at each index to `value`, skipping indices past its end; changes v
// and returns a copy of it.
arma::vec Assign(arma::vec& v, arma::uvec indices, double value);

}  // namespace qumo
