// The double integration of the ankle gait analyser: an earth-frame
// acceleration between two moments of rest integrated forward and backward,
// the two velocities blended so that each dominates near the rest it starts
// from, and the blend integrated to a position. Trapezoidal sums at the
// sample rate fs; each series starts at its first sample's acceleration / 2fs.
#pragma once

#include <armadillo>

namespace qumo {

struct AnkleStepIntegration {
  arma::mat forward;   // n x 3, velocity integrated from the first row on
  arma::mat backward;  // n x 3, velocity integrated from the last row back
  arma::mat velocity;  // n x 3, ((n - j) forward + (j + 1) backward) / (n + 1)
  arma::mat position;  // n x 3, integral of velocity
};

// `acceleration` has n >= 1 rows (one per sample) and 3 columns.
AnkleStepIntegration IntegrateAnkleStep(const arma::mat& acceleration, double sampleRate);

}  // namespace qumo
