// One run of the timed-up-and-go test's run sequence (RunApplication) on a
// simulated trial of about a minute (long seated stretches around the rise,
// the walk out and back and the sit-down; lumbar and sternum sensors with
// sensor noise), kinematics off and without a details file: the heading-rate
// turns, the transitions and the lumbar turns, with its time and peak memory.
#include "application/analyze_tug.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "application_run.h"
#include "support/motion_simulator_output.h"
#include "support/motion_simulator_tug.h"
#include "support/sensor_noise.h"
#include "support/temp_directory.h"

namespace {

void RunAnalyzeTug(benchmark::State& state) {
  qumo::testing::TempDirectory folder;
  qumo::testing::TimedUpAndGoSettings settings;
  settings.seated = 18.0;
  settings.walkDistance = 6.0;
  qumo::testing::SimulationSettings simulation;
  simulation.errors = qumo::testing::WalkNoise();
  const qumo::testing::SimulatedRecording recording =
      qumo::testing::Simulate(qumo::testing::TimedUpAndGoScenario(settings), simulation);
  const std::string input = folder.File("tug.h5");
  qumo::testing::WriteSimulation(recording, input, folder.File("tug_truth.h5"));
  const std::vector<std::string> words{"AnalyzeTUG", "-i", input, "-o", folder.File("output.h5")};
  qumo::bench::RunTest<qumo::AnalyzeTUG>(state, words);
  state.counters["seconds_of_recording"] = recording.sensors.front().accelerometer.n_rows / 128.0;
}

}  // namespace

BENCHMARK(RunAnalyzeTug)->Unit(benchmark::kMillisecond)->Iterations(3);
