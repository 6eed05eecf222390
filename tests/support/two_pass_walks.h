// The simulated walks on which the foot gait pipeline is checked as a whole:
// two straight passes of 15 strides with one 180-degree turn between them,
// seeds 1 to 3, noise-free and with the sensor noise of a real walk; and the
// same walks with the foot sensors worn tilted on the instep.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/motion_simulator_scenarios.h"
#include "support/sensor_noise.h"

namespace qumo::testing {

struct WalkCase {
  std::uint64_t seed = 1;
  bool noisy = false;  // accelerometer 0.05 m/s2, gyroscope 0.01 rad/s
  // Foot sensors' x axis this many degrees below the horizontal at rest, then
  // rolled about it (degrees).
  double footSensorPitch = 0.0;
  double footSensorRoll = 0.0;
};

inline std::vector<WalkCase> TwoPassWalkCases() {
  return {{1, false}, {2, false}, {3, false}, {1, true}, {2, true}, {3, true}};
}

// Noisy walks with both foot sensors pitched 30, 45 and 60 degrees down the
// instep and rolled 15 degrees, seeds 1 to 3.
inline std::vector<WalkCase> TiltedInstepWalkCases() {
  std::vector<WalkCase> cases;
  for (const double pitch : {30.0, 45.0, 60.0}) {
    for (const std::uint64_t seed : {1, 2, 3}) cases.push_back({seed, true, pitch, 15.0});
  }
  return cases;
}

// "Seed1NoiseFree", "Seed2Noisy", "Seed1NoisyPitch45Roll15", ...
inline std::string WalkCaseName(const WalkCase& c) {
  std::string name = "Seed" + std::to_string(c.seed) + (c.noisy ? "Noisy" : "NoiseFree");
  if (c.footSensorPitch != 0.0 || c.footSensorRoll != 0.0) {
    name += "Pitch" + std::to_string(static_cast<int>(c.footSensorPitch)) + "Roll" +
            std::to_string(static_cast<int>(c.footSensorRoll));
  }
  return name;
}

// The `Walk` of case `c`, built from the case on first use and kept for the
// test program's life, so that the tests of a parameterised suite share one
// run of each walk.
template <typename Walk>
const Walk& SharedWalk(const WalkCase& c) {
  static std::map<std::string, std::unique_ptr<Walk>> walks;
  std::unique_ptr<Walk>& walk = walks[WalkCaseName(c)];
  if (!walk) {
    walk = std::make_unique<Walk>(c);
  }
  return *walk;
}

inline Scenario TwoPassWalkScenario(const WalkCase& c) {
  WalkingSettings walking;
  walking.passes = 2;
  walking.stridesPerPass = 15;
  walking.seed = c.seed;
  walking.footSensorPitch = c.footSensorPitch;
  walking.footSensorRoll = c.footSensorRoll;
  return WalkingScenario(walking);
}

inline SimulationSettings TwoPassWalkSimulation(const WalkCase& c) {
  SimulationSettings simulation;
  simulation.seed = c.seed;
  if (c.noisy) {
    simulation.errors = WalkNoise();
  }
  return simulation;
}

}  // namespace qumo::testing
