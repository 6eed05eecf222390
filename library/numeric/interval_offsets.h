// Offsets estimated over intervals of a signal (such as the still periods of
// a sensor) spread over every sample: held over each interval and carried as
// straight lines between consecutive intervals.
#pragma once

#include <armadillo>
#include <utility>
#include <vector>

namespace qumo {

// An n x C matrix from K intervals [first, last] (inclusive sample indices,
// in time order, last clamped to n - 1) and their K x C offsets: row k of
// `offsets` over interval k, from sample 0 for the first interval and to
// sample n - 1 for the last; between interval k and k + 1 each column goes in
// a straight line from its value at last_k to its value at first_(k+1),
// reaching the latter exactly. No interval gives zeros.
arma::mat SpreadIntervalOffsets(const std::vector<std::pair<arma::uword, arma::uword>>& intervals,
                                const arma::mat& offsets, arma::uword n);

}  // namespace qumo
