/*
 * Fills the held rows of all intervals first and then overwrites the gaps, because each straight
 * line reads its two end values from rows the first loop has written.
 */
#include "numeric/interval_offsets.h"

#include <algorithm>

namespace qumo {

arma::mat SpreadIntervalOffsets(const std::vector<std::pair<arma::uword, arma::uword>>& intervals,
                                const arma::mat& offsets, arma::uword n) {
  arma::mat spread(n, offsets.n_cols, arma::fill::zeros);
  for (std::size_t k = 0; k < intervals.size(); ++k) {
    const arma::uword from = k == 0 ? 0 : intervals[k].first;
    const arma::uword to = k + 1 == intervals.size() ? n - 1 : std::min(intervals[k].second, n - 1);
    spread.rows(from, to).each_row() = offsets.row(k);
  }
  for (std::size_t k = 0; k + 1 < intervals.size(); ++k) {
    const arma::uword from = std::min(intervals[k].second, n - 1);
    const arma::uword to = intervals[k + 1].first;
    const arma::uword length = to - from + 1;
    for (arma::uword c = 0; c < spread.n_cols; ++c) {
      const double x = spread(from, c);
      const double y = spread(to, c);
      for (arma::uword j = 0; j + 1 < length; ++j) {
        // With a last sample 4 and a next first sample 8, length is 5, and going from 0 to 2 gives
        // 0, 0.5, 1 and 1.5 at samples 4 to 7. A length of 1 skips the loop, so the division by
        // zero is not reached.
        spread(from + j, c) = x + static_cast<double>(j) * (y - x) / static_cast<double>(length - 1);
      }
      spread(to, c) = y;
    }
  }
  return spread;
}

}  // namespace qumo
