/*
 * Sums the squares along each row, low-passes that single series, and takes the root last, after
 * the clamp.
 */
#include "gait/smoothed_magnitude.h"

#include "numeric/kernel_filter.h"

namespace qumo::gt {

arma::vec SmoothedMagnitude(const arma::mat& xyz, double sampleRate, double cutoff) {
  const arma::vec squares = FilterKernel(arma::vec(arma::sum(arma::square(xyz), 1)), sampleRate, cutoff);
  return arma::sqrt(arma::clamp(squares, 0.0, arma::datum::inf));
}

}  // namespace qumo::gt
