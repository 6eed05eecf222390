// The sixteen built-in step templates of the ankle initial step detection:
// the expected magnitude of an ankle sensor signal (averages) and its spread
// (sigmas) at each of 128 samples (1 s at 128 Hz) around a step of the sought
// leg, the step at sample kAnkleTemplateStepSample. Read once from the
// embedded table "ankle_step_templates.tsv".
#pragma once

#include <armadillo>

#include "ankle_gait/ankle_track.h"
#include "recording/location.h"

namespace qumo {

constexpr arma::uword kAnkleTemplateLength = 128;
constexpr arma::uword kAnkleTemplateStepSample = 51;

enum class AnkleTemplateKind { Averages, Sigmas };

// The table for steps of `soughtLeg` seen in `sensorType` (Accelerometer or
// Gyroscope) of the ankle `signalAnkle`. Throws INVALID_ARGUMENT for a
// combination the library has no table for.
const arma::vec& AnkleStepTemplate(AnkleTrack::Side soughtLeg, monitors::SensorType sensorType,
                                   AnkleTrack::Side signalAnkle, AnkleTemplateKind kind);

}  // namespace qumo
