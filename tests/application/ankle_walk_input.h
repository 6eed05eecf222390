// The ankle walk that the runs of AnkleWalkReport on damaged, mutated or
// refused inputs start from. What those runs test is what one array, byte or
// file holds, never the length of the walk: under the sanitizers, where each
// run costs many times more, they take one pass of the bundled example's walk
// instead of its three, with the same sensors, noise and layout.
#pragma once

#include <armadillo>
#include <string>

#include "support/build_variant.h"
#include "support/motion_simulator_output.h"
#include "support/motion_simulator_scenarios.h"
#include "support/process_folder.h"
#include "support/sensor_noise.h"

namespace qumo::testing {

// The bundled example's scenario; one pass of it under the sanitizers.
inline Scenario AnkleWalkToDamage() {
  if (!SanitizedBuild()) {
    return NamedScenario("ankle-walk", 1);
  }
  WalkingSettings walking;
  walking.seed = 1;
  walking.passes = 1;
  walking.stridesPerPass = 12;
  walking.ankleSensorOffset = arma::vec{0.0, 0.0, 0.06};
  Scenario scenario = AnkleWalkingScenario(walking);
  scenario.name = "ankle-walk";
  scenario.truth.scenario = scenario.name;
  return scenario;
}

// The bundled example; under the sanitizers its one pass, simulated with the
// example's noise once per process.
inline const std::string& AnkleWalkInput() {
  static const std::string example = QUMO_ANKLE_WALK_EXAMPLE;
  if (!SanitizedBuild()) {
    return example;
  }
  static const ProcessFolder folder;
  static const std::string onePass = [] {
    SimulationSettings settings;
    settings.seed = 1;
    settings.errors = WalkNoise();
    const std::string path = folder.File("ankle_walk.h5");
    SimulateAndWrite(AnkleWalkToDamage(), settings, path, TruthPathFor(path));
    return path;
  }();
  return onePass;
}

}  // namespace qumo::testing
