// The weighted squared error of a template slid along a signal, for template
// step detection: at every window of the signal, how far it lies from the
// template, each offset weighted by its own factor. Computed as two
// correlations and a constant, so its cost grows as n log n in the signal's
// length rather than as n times the template's.
#pragma once

#include <armadillo>

namespace qumo {

// e[n] = sum_k (w_k (x[n + k] - p_k))^2 for every window that lies inside x,
// n = 0 to n(x) - L with L the length of the template `p`; `w` the weight of
// each template offset (1 / sigma, say), as long as `p`. The values are the
// direct sums up to rounding of the order of 1e-15 of
// sum_k w_k^2 (x[n + k]^2 + p_k^2), and windows over a constant stretch of x
// have exactly equal values, as the direct sums have. A signal as long as the
// template gives its one window's sum directly. A NaN in x reaches the windows
// that cover it.
// Throws INVALID_ARGUMENT for an empty template, weights of another length, or
// a signal shorter than the template.
arma::vec SlidingTemplateError(const arma::vec& x, const arma::vec& p, const arma::vec& w);

}  // namespace qumo
