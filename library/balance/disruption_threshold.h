// The adaptive threshold of sway disruption detection: a percentile of a
// sensor's movement magnitudes plus a margin, clamped to a fixed range, so
// that a restless sensor is not judged by the limit of a still one.
#pragma once

#include <armadillo>

namespace qumo {

// Percentile(magnitudes, percentile) + margin, clamped to [low, high]; NaN
// when no magnitude is finite (every comparison with it then fails). Throws
// the percentile's INVALID_ARGUMENT for fewer than 3 magnitudes.
double DisruptionThreshold(const arma::vec& magnitudes, double percentile, double margin, double low, double high);

}  // namespace qumo
