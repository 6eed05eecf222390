// A simulated walk for the benchmarks of the walk tests (ten minutes unless
// told otherwise): straight passes with turns, as many as fill the duration,
// with sensor noise.
#pragma once

#include <string>

#include "support/motion_simulator_output.h"
#include "support/motion_simulator_scenarios.h"
#include "support/sensor_noise.h"
#include "support/temp_directory.h"

namespace qumo::bench {

// `scenarioOf` builds the scenario from the settings (WalkingScenario or
// AnkleWalkingScenario); `walking.passes` is replaced. Returns the path of
// "walk.h5" in the folder. `walkSeconds` gives walks of other lengths.
template <typename ScenarioOf>
std::string WriteWalk(const testing::TempDirectory& folder, testing::WalkingSettings walking, ScenarioOf scenarioOf,
                      double walkSeconds = 600.0) {
  walking.passes = 1;
  const double passSeconds = scenarioOf(walking).duration;
  walking.passes = static_cast<int>(walkSeconds / (passSeconds - 2 * walking.quietStanding + 4.0));
  testing::Scenario scenario = scenarioOf(walking);
  scenario.duration = walkSeconds;
  testing::SimulationSettings settings;
  settings.errors = testing::WalkNoise();
  const std::string path = folder.File("walk.h5");
  testing::WriteSimulation(testing::Simulate(scenario, settings), path, testing::TruthPathFor(path));
  return path;
}

}  // namespace qumo::bench
