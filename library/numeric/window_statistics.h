// The mean and the spread, offset by offset, of equally long windows of a
// signal that start at given rows: the template of a repeated movement (a
// step, say) learned from its repetitions. Both gait analysers build their
// step templates on it.
#pragma once

#include <armadillo>
#include <vector>

namespace qumo {

// Which divisor the spread's squared deviations are averaged with.
enum class SpreadDivisor {
  kWindows,         // m, the number of windows: the spread of these windows
  kWindowsLessOne,  // m - 1: the sample standard deviation
};

// Row k, column c of `mean` and `spread`: the mean and the standard deviation
// over the windows of X(start + k, c), k = 0 .. length - 1. Both are
// length x X.n_cols.
struct WindowStatistics {
  arma::mat mean;
  arma::mat spread;
};

// The statistics of the windows X.rows(start, start + length - 1), one per
// entry of `starts`, summed in the order of `starts` (so that equal windows in
// the same order give equal results bit for bit). The mean is a first pass, the
// squared deviations from it a second. NaN in a window reaches the offsets it
// falls on. A window that does not lie inside X's rows (a negative start
// included) throws the matrix library's bounds error (std::logic_error)
// before anything is summed; no window, a zero length, or a single window
// with the divisor m - 1 throw INVALID_ARGUMENT.
WindowStatistics MeanAndSpreadOfWindows(const arma::mat& X, const std::vector<long long>& starts, arma::uword length,
                                        SpreadDivisor divisor);

}  // namespace qumo
