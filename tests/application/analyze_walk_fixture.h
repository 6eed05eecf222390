// Runs of the walk test through the application on simulated walks: the walk
// to simulate, with the sites it leaves out, and one run of the test on it
// with a fresh log file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "application_run_fixture.h"
#include "support/motion_simulator.h"
#include "support/motion_simulator_scenarios.h"

namespace qumo::testing {

struct WalkInput {
  int passes = 2;
  int stridesPerPass = 15;
  bool sternum = true;
  bool noisy = false;
  // Draws the steps' variability and the sensor noise.
  std::uint64_t seed = 1;
  // Sites the recording leaves out.
  std::vector<SensorSite> without;
  bool shanksAsLowerLegs = false;
  // Ankle sensors on the ankle joint, so that their stride lengths are the
  // feet's; otherwise the shank mounting of the simulator.
  bool anklesOnTheJoint = false;
  // Samples of the recording; 0: the whole scenario.
  std::size_t samples = 0;
  // Every sensor at rest instead of walking.
  bool standing = false;
  // Wrist sensors swinging with the gait.
  bool wrists = false;
  // Sideways shift of the trunk before the first step (m); 0: none.
  double apaShift = 0.0;
};

// The full walk: 3 passes of 5 strides with two 180-degree turns, sternum and
// wrist sensors and a 0.03 m postural adjustment before the first step.
WalkInput FullWalk();

// The simulator's settings of the walk.
WalkingSettings WalkingOf(const WalkInput& input);

// A walk input with one change from the defaults.
template <typename Change>
WalkInput Walk(Change change) {
  WalkInput input;
  change(input);
  return input;
}

// The specific text of a message's occurrence in a file.
std::string Specific(const std::string& file, const std::string& name, int occurrence = 1);

class WalkTestRun : public ApplicationRunTest {
 protected:
  static constexpr double kRate = 128.0;

  // Simulates the walk and writes it as "walk.h5"; returns the simulation.
  SimulatedRecording WriteWalk(const WalkInput& input) const;

  // Runs the walk test on "walk.h5" with output, details (unless `details`
  // is false) and log files.
  RunResult RunWalk(std::vector<std::string> extraWords, bool details = true) const;

  std::string Log() const;

 private:
  std::string LogPath() const { return File("run" + std::to_string(runs_) + ".log"); }

  mutable int runs_ = 0;
};

}  // namespace qumo::testing
