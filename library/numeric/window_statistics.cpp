#include "numeric/window_statistics.h"

#include <cmath>
#include <string>

#include "foundation/message.h"

namespace qumo {

WindowStatistics MeanAndSpreadOfWindows(const arma::mat& X, const std::vector<long long>& starts, arma::uword length,
                                        SpreadDivisor divisor) {
  static const std::string kFunctionName =
      "qumo::WindowStatistics qumo::MeanAndSpreadOfWindows(const arma::mat &X, const std::vector<long long> &starts, "
      "arma::uword length, qumo::SpreadDivisor divisor)";
  const std::size_t m = starts.size();
  AssertCondition(m > 0, kFunctionName, INVALID_ARGUMENT, "There is no window.");
  AssertCondition(length > 0, kFunctionName, INVALID_ARGUMENT, "The windows are empty.");
  AssertCondition(divisor == SpreadDivisor::kWindows || m > 1, kFunctionName, INVALID_ARGUMENT,
                  "One window has no sample spread.");
  // Every window is taken as a (copy-free) view first, so one outside the
  // signal ends in the bounds error before anything is summed; a negative
  // start becomes a huge unsigned row and fails alike.
  std::vector<arma::uword> first(m);
  for (std::size_t j = 0; j < m; ++j) {
    const arma::uword start = static_cast<arma::uword>(starts[j]);
    first[j] = X.rows(start, start + length - 1).aux_row1;
  }
  const double windows = static_cast<double>(m);
  const double spreadDivisor = divisor == SpreadDivisor::kWindows ? windows : windows - 1.0;
  WindowStatistics result{arma::mat(length, X.n_cols, arma::fill::zeros),
                          arma::mat(length, X.n_cols, arma::fill::zeros)};
  // Plain loops over the column memory: the foot gait's alignment asks for
  // the statistics of hundreds of shifted window sets per run.
  for (arma::uword c = 0; c < X.n_cols; ++c) {
    const double* __restrict__ column = X.colptr(c);
    double* __restrict__ mean = result.mean.colptr(c);
    double* __restrict__ spread = result.spread.colptr(c);
    for (std::size_t j = 0; j < m; ++j) {
      const double* __restrict__ x = column + first[j];
      for (arma::uword k = 0; k < length; ++k) mean[k] += x[k];
    }
    for (arma::uword k = 0; k < length; ++k) mean[k] /= windows;
    for (std::size_t j = 0; j < m; ++j) {
      const double* __restrict__ x = column + first[j];
      for (arma::uword k = 0; k < length; ++k) {
        const double d = x[k] - mean[k];
        spread[k] += d * d;
      }
    }
    for (arma::uword k = 0; k < length; ++k) spread[k] = std::sqrt(spread[k] / spreadDivisor);
  }
  return result;
}

}  // namespace qumo
