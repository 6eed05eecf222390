// The turning points of a back-and-forth rotation: rate peaks moved from a
// heavily smoothed rate onto the true peaks by hill climbs, and the extremes
// of the rotation angle between consecutive rate peaks of opposite kinds.
// Indices count samples from 0.
#pragma once

#include <armadillo>
#include <vector>

namespace qumo {

// From `start`, moves toward a neighbour that is strictly more extreme
// (greater with `up`, smaller otherwise): first to the left as far as it
// goes; only when that did not move, to the right. Equal neighbours stop the
// climb (a plateau is not crossed) and NaN is never more extreme. `start`
// must be a sample of x.
arma::uword ClimbToPeak(const arma::vec& x, arma::uword start, bool up);

// Each coarse index climbed on `nudgable` and then on `raw` (both of one
// length), in the coarse order; an index equal to the previous result is
// not repeated.
arma::uvec RefinePeaks(const std::vector<unsigned int>& coarse, const arma::vec& nudgable, const arma::vec& raw,
                       bool up);

// The angle extrema between rate maxima A and rate minima B (ascending
// indices into `angle`): a minimum searched from a rate minimum to the first
// rate maximum after it, a maximum from a rate maximum to the first rate
// minimum after it, alternating in time, starting with whichever kind comes
// first; a rate maximum and minimum on the same sample count as the minimum
// first. Ties go to the first index. Returns false, with both lists empty,
// when A or B is empty.
bool WalkRotationExtrema(const arma::uvec& rateMaxima, const arma::uvec& rateMinima, const arma::vec& angle,
                         std::vector<unsigned int>& angleMinima, std::vector<unsigned int>& angleMaxima);

}  // namespace qumo
