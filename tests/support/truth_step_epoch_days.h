// The steps of a simulated walk as the foot gait analysis hands them to the
// arm coordination analysis: one row per stride, the epoch day of a left
// step's initial contact and of the first right contact after it (before the
// next left one).
#pragma once

#include <armadillo>

#include "support/motion_simulator_truth.h"

namespace qumo::testing {

// `firstEpochDay` is the epoch day of the recording's first sample; truth
// times count seconds from it. Left steps without a right step after them
// are left out.
arma::mat TruthStepEpochDays(const GroundTruth& truth, double firstEpochDay);

}  // namespace qumo::testing
