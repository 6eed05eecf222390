/*
 * Turns scenario names into a list of cases, and a case into a test name or a simulated recording.
 * The case's seed and noise flag carry through all three, so a failing test's name is enough to
 * rebuild its recording.
 */
#include "turning/turning_runs.h"

#include "support/motion_simulator_output.h"
#include "support/seeds.h"
#include "support/sensor_noise.h"

namespace qumo::testing {

std::string TurningCaseName(const TurningCase& c) {
  std::string name;
  // GoogleTest does not accept a hyphen in a parameterised test name, so "turn-360" becomes
  // "turn_360".
  for (const char ch : c.scenario) name += ch == '-' ? '_' : ch;
  return name + "_seed" + std::to_string(c.seed) + (c.noisy ? "_noisy" : "_clean");
}

std::vector<TurningCase> TurningCases(const std::vector<std::string>& scenarios) {
  std::vector<TurningCase> cases;
  for (const std::string& scenario : scenarios) {
    for (const std::uint64_t seed : qumo::testing::Seeds(3)) {
      for (const bool noisy : {false, true}) cases.push_back({scenario, seed, noisy});
    }
  }
  return cases;
}

SimulatedRecording SimulateTurningCase(const TurningCase& c) {
  SimulationSettings settings;
  // The same seed goes to the simulation and, below, to the scenario, so one number fixes both.
  settings.seed = c.seed;
  if (c.noisy) {
    settings.errors = WalkNoise();
  } else if (c.scenario == "standing") {
    // Without noise, sensors at rest throughout read as dead and are refused.
    settings.errors = SensorNoise();
  }
  return Simulate(NamedScenario(c.scenario, c.seed), settings);
}

}  // namespace qumo::testing
