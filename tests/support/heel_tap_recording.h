// Recordings of heel tapping with a known vertical foot motion, written
// directly as foot units: the sensor keeps its orientation and only rises and
// falls, so its earth-frame vertical acceleration is the motion's own.
#pragma once

#include <armadillo>
#include <string>

#include "support/recording_writer.h"

namespace qumo::testing {

// A foot unit (label "Left Foot" or "Right Foot") at 128 Hz whose sensor
// moves vertically with `acceleration` (m/s2, one value per sample).
RecordingUnit VerticallyMovingFoot(const std::string& caseId, const std::string& label, const arma::vec& acceleration);

// The vertical acceleration of `taps` raised-cosine lifts of `tapHeight` (m)
// at `frequency` (Hz), with `quietBefore` and `quietAfter` seconds of rest
// around them, at 128 Hz.
arma::vec TapTrainAcceleration(int taps, double frequency, double tapHeight, double quietBefore, double quietAfter);

}  // namespace qumo::testing
