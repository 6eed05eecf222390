// The template error of the ankle gait's step search: how far the samples
// around every sample of a segment lie from a step template of one ankle
// signal, each template cell weighted by its spread, the signal taken as zero
// outside the segment.
#pragma once

#include <armadillo>
#include <vector>

namespace qumo {

// One ankle signal prepared once for every template matched against it: each
// of its axes with h zeros before and after (N + 2h samples), and the median
// of each axis over the segment (the mean of the two middle values for an
// even count).
struct PaddedAnkleSignal {
  std::vector<arma::vec> axes;
  std::vector<double> medians;
  arma::uword h = 0;
};

// X: N x 3 (m/s2 or rad/s), h: half the template's length in samples.
PaddedAnkleSignal PadAnkleSignal(const arma::mat& X, arma::uword h);

// Adds to E(i), for every sample i of the segment (E has N entries), the sum
// over offsets d = -h .. h and axes c of ((X(i + d, c) - A(d + h, c)) /
// S(d + h, c))^2, with X zero outside the segment, and adds to
// `restingError` the same sum for a signal resting at the axes' medians: the
// error that a resting sensor would have (term by term, axis by axis, so that
// a caller summing several signals gets one running sum). A and S are (2h + 1) x 3, S positive. The sums over the
// offsets go through correlations (SlidingTemplateError): each value within
// about 1e-14 of the direct sum times its scale, the sum of the squared
// weighted samples and template values. Sizes that do not fit throw
// INVALID_ARGUMENT.
void AddAnkleTemplateError(const PaddedAnkleSignal& signal, const arma::mat& A, const arma::mat& S, arma::vec& E,
                           double& restingError);

}  // namespace qumo
