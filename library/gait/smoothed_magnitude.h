// The signal magnitude that step detection works on: the squared length of
// a three-axis signal low-passed, then its square root.
#pragma once

#include <armadillo>

namespace qumo::gt {

// sqrt(FilterKernel(x^2 + y^2 + z^2, sampleRate, cutoff)) for an N x 3
// signal. The low-passed squares of a resting sensor (exact zeros) come out
// of the filter as rounding noise of either sign; negative ones count as 0,
// so that a foot at rest has magnitude 0, not NaN.
arma::vec SmoothedMagnitude(const arma::mat& xyz, double sampleRate, double cutoff);

}  // namespace qumo::gt
