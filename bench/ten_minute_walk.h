// The simulated 10-minute walk of the foot gait benchmarks, simulated once per
// process: two passes of 265 strides of 1.1 s, one turn, 5 s of standing at
// either end, sensor noise as on a real walk.
#pragma once

#include "support/motion_simulator_scenarios.h"
#include "support/sensor_noise.h"

namespace qumo::bench {

inline const testing::SimulatedRecording& TenMinuteWalk() {
  static const testing::SimulatedRecording walk = [] {
    testing::WalkingSettings settings;
    settings.passes = 2;
    settings.stridesPerPass = 265;
    testing::SimulationSettings simulation;
    simulation.errors = testing::WalkNoise();
    return testing::Simulate(testing::WalkingScenario(settings), simulation);
  }();
  return walk;
}

}  // namespace qumo::bench
