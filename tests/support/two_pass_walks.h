// The simulated walks on which the foot gait pipeline is checked as a whole:
// two straight passes of 15 strides with one 180-degree turn between them,
// seeds 1 to 3, noise-free and with the sensor noise of a real walk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/motion_simulator_scenarios.h"

namespace qumo::testing {

struct WalkCase {
  std::uint64_t seed = 1;
  bool noisy = false;  // accelerometer 0.05 m/s2, gyroscope 0.01 rad/s
};

inline std::vector<WalkCase> TwoPassWalkCases() {
  return {{1, false}, {2, false}, {3, false}, {1, true}, {2, true}, {3, true}};
}

// "Seed1NoiseFree", "Seed2Noisy", ...
inline std::string WalkCaseName(const WalkCase& c) {
  return "Seed" + std::to_string(c.seed) + (c.noisy ? "Noisy" : "NoiseFree");
}

inline Scenario TwoPassWalkScenario(const WalkCase& c) {
  WalkingSettings walking;
  walking.passes = 2;
  walking.stridesPerPass = 15;
  walking.seed = c.seed;
  return WalkingScenario(walking);
}

inline SimulationSettings TwoPassWalkSimulation(const WalkCase& c) {
  SimulationSettings simulation;
  simulation.seed = c.seed;
  if (c.noisy) {
    simulation.errors.accelerometerNoise = 0.05;
    simulation.errors.gyroscopeNoise = 0.01;
  }
  return simulation;
}

}  // namespace qumo::testing
