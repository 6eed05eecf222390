// Runs of one test class on a simulated trial in the scratch folder: the
// trial written as "trial.h5", each run with output, details and a log file
// of its own, and the results read back from either file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "application_run_fixture.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_output.h"
#include "support/motion_simulator_scenarios.h"
#include "support/sensor_noise.h"

namespace qumo::testing {

template <typename TestClass>
class TrialRunTest : public ApplicationRunTest {
 protected:
  // Simulates `scenario` with `seed` for its noise (0.05 m/s2 and 0.01 rad/s
  // when `noisy`) and writes it, without its lumbar sensor if asked, after
  // `change` (when given) has altered it.
  void WriteTrial(const Scenario& scenario, std::uint64_t seed, bool noisy, bool withoutLumbar = false,
                  const std::function<void(SimulatedRecording&)>& change = {}) const {
    SimulationSettings simulation;
    simulation.seed = seed;
    if (noisy) {
      simulation.errors = WalkNoise();
    }
    SimulatedRecording recording = Simulate(scenario, simulation);
    if (withoutLumbar) {
      recording.sensors.erase(
          std::remove_if(recording.sensors.begin(), recording.sensors.end(),
                         [](const SimulatedSensor& sensor) { return sensor.site == SensorSite::LumbarSpine; }),
          recording.sensors.end());
    }
    if (change) {
      change(recording);
    }
    WriteSimulation(recording, File("trial.h5"), File("trial_truth.h5"));
  }

  // One run of a new test object on the trial, with `extraWords` after the
  // files.
  RunResult RunTrial(std::vector<std::string> extraWords = {}) const {
    ++runs_;
    std::vector<std::string> words = {"-i", File("trial.h5"),   "-o", File("out.h5"),
                                      "-d", File("details.h5"), "-l", File("run" + std::to_string(runs_) + ".log")};
    words.insert(words.end(), extraWords.begin(), extraWords.end());
    return Run(std::make_unique<TestClass>(), words);
  }

  // A data set of the last run's output or details file, as doubles.
  std::vector<double> Output(const std::string& path) const {
    return DataSetDoubles(OpenForReading(File("out.h5")), path);
  }
  std::vector<double> Details(const std::string& path) const {
    return DataSetDoubles(OpenForReading(File("details.h5")), path);
  }
  bool InOutput(const std::string& path) const { return PathExists(OpenForReading(File("out.h5")), path); }

 private:
  mutable int runs_ = 0;
};

}  // namespace qumo::testing
