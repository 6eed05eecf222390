// Sliding-window filters with flat windows counted in samples: grey-scale
// dilation and erosion, the openings and closings built from them, a moving
// statistic computed by a caller-supplied function, and the strict local
// minima or maxima beyond a threshold. Windows that reach past an end of the
// signal are shortened to the samples that exist; only the closing pads.
#pragma once

#include <armadillo>
#include <vector>

namespace qumo {

// Running maximum over w samples: i - k ... i + k for w = 2k + 1, and
// i - k ... i + k - 1 for w = 2k. NaN never wins; a window of NaN only gives
// -infinity. A window length below 1 throws std::out_of_range.
arma::vec Dilate(arma::vec x, int w);

// Running minimum over w samples: the mirror window of Dilate for even w
// (i - k + 1 ... i + k). A window of NaN only gives +infinity.
arma::vec Erode(arma::vec x, int w);

// Erosion followed by dilation, both with w, without padding.
arma::vec MorphologicalOpen(arma::vec x, int w);

// Dilation followed by erosion of x padded with w/2 zeros at each end, cut
// back to the length of x.
arma::vec MorphologicalClose(arma::vec x, int w);

// y[i] = fn(samples around i): (window - 1)/2 before and after for an odd
// window, window/2 before and window/2 - 1 after for an even one, shortened
// at the ends. With omitNonFinite the non-finite samples are dropped first;
// an output whose window is then empty is NaN. fn is called at most once per
// sample, in sample order. A window below 1 throws std::out_of_range.
arma::vec MovingFn(const arma::vec& x, int window, double (*fn)(const arma::vec&), bool omitNonFinite);

// Ascending indices of the samples strictly below `threshold` and strictly
// below each neighbour that exists (a flat valley gives none). An empty x,
// or a single sample below the threshold, throws std::out_of_range.
std::vector<int> FindMinimaIndices(const arma::vec& x, double threshold);

// The mirror image of FindMinimaIndices: strictly above the threshold and
// above each neighbour.
std::vector<int> FindMaximaIndices(const arma::vec& x, double threshold);

}  // namespace qumo
