// A simulated recording repeated end to end, as a recording made by copying
// one walk several times: the signals, their noise included, repeat exactly,
// and the time stamps run on without a gap. Noise that repeats adds up like a
// small residual gyroscope offset would over a long recording.
#pragma once

#include "support/motion_simulator_scenarios.h"

namespace qumo::testing {

// `copies` (at least 1) of every sensor's signals; the truth is left as it
// is, that of the first copy (copy k lies k x the copy's duration later).
SimulatedRecording RepeatedRecording(const SimulatedRecording& recording, int copies);

}  // namespace qumo::testing
