// The minima of a rate signal where a pause may be exactly still.
#pragma once

#include <armadillo>
#include <vector>

namespace qumo {

// The strict local minima of `x` (ascending indices; the first and last
// samples count when below their one neighbour), and also every run of equal
// samples that is lower than its neighbours (a run touching an end of the
// signal needs only its inner neighbour higher), counted once at its middle
// sample: a perfectly still pause, as noise-free or quantised data give,
// separates two rotations like a noisy one. NaN never counts; a signal that
// is one run has no minimum.
std::vector<unsigned> FindMinimaOrStillRuns(const arma::vec& x);

}  // namespace qumo
