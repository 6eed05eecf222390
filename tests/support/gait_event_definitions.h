// The foot gait analyser's definitions of toe-off and initial contact applied
// to a simulated foot's exact orientation, so that events found from estimated
// signals can be compared with what the same definitions give on the truth.
// The simulator's own event times follow other definitions and lie 55 to
// 95 ms later.
#pragma once

#include <armadillo>
#include <cstddef>

#include "support/motion_simulator_scenarios.h"

namespace qumo::testing {

// The exact orientation (sensor to earth, scalar first) of the foot's sensor
// at the times k / sampleRate, k = 0 .. samples - 1, the sample times of the
// analyser's upsampled signals. Throws std::invalid_argument when the
// scenario has no sensor on that foot.
arma::mat ExactFootOrientation(const Scenario& scenario, Foot foot, std::size_t samples, double sampleRate);

// The step's pitch over samples s to e of `orientation` as the analyser
// defines it: the yaw of each sample's rotation after removing the mean of
// the first and last sample's heading and a quarter turn about earth x,
// relative to the first sample.
arma::vec ExactStepPitch(const arma::mat& orientation, int s, int e);

// Toe-off in `pitch` from relative sample L on: the first sample reaching the
// midpoint between the window's largest pitch and the smallest one before it.
int ToeOffByDefinition(const arma::vec& pitch, int L);

// Initial contact: the sample of the smallest pitch from `toeOff` to
// `contact` (relative samples, both included).
int InitialContactByDefinition(const arma::vec& pitch, int toeOff, int contact);

}  // namespace qumo::testing
