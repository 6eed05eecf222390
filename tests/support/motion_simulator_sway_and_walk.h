// The sway-and-walk scenario of the motion simulator: the quiet stance of the
// "sway" scenario for 32 s, then the "walk-start" walk (5 s of standing, a
// postural adjustment, 2 passes of 10 strides with a 180-degree turn between
// them), with sensors on both feet, the lumbar spine and the sternum. The
// truth holds the walk's steps, strides, turns and still intervals on the
// recording's time axis; the stance's tilt is the sway truth of its first
// 32 s.
#pragma once

#include <cstdint>

#include "support/motion_simulator_scenarios.h"

namespace qumo::testing {

// Seconds of quiet stance before the walk starts.
constexpr double kSwayAndWalkStance = 32.0;

// The walk's variability drawn from `seed`.
Scenario SwayAndWalkScenario(std::uint64_t seed);

}  // namespace qumo::testing
