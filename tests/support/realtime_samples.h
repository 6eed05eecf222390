// Simulated recordings as the real-time engines take them: one vector of
// samples per sampling instant, one sample per sensor, with the sensor's
// position in `sites` as its identifier.
#pragma once

#include <vector>

#include "realtime/gait_step.h"
#include "realtime/realtime_records.h"
#include "support/motion_simulator_scenarios.h"

namespace qumo::realtime::gait {
class GaitTrackImplementation;
}

namespace qumo::testing {

using RealtimeCalls = std::vector<std::vector<realtime::Sample>>;

// Throws std::invalid_argument when a site has no sensor in the recording.
RealtimeCalls RealtimeSamples(const SimulatedRecording& recording, const std::vector<SensorSite>& sites);

// One constant sample per identifier 0 .. count - 1: a sensor lying still,
// upright (orientation identity), its accelerometer reading gravity along z.
std::vector<realtime::Sample> StillSamples(int count);

// The steps the engine accepted since its step count was `seen`, in the order
// of their numbers, as its per-foot histories hold them now; `seen` becomes
// the engine's step count. A step that already left the histories is skipped.
std::vector<realtime::gait::Step> NewSteps(const realtime::gait::GaitTrackImplementation& engine, int& seen);

}  // namespace qumo::testing
