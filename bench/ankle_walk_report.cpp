// One run of the ankle walk test program's run sequence (RunApplication) on a
// simulated 10-minute walk with ankle sensors, without and with a details
// file, and the peak memory of that run.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "application/ankle_walk_report.h"
#include "day_recording.h"
#include "foundation/logging.h"
#include "support/motion_simulator_output.h"

namespace {

constexpr double kWalkSeconds = 600.0;

// Straight passes of 12 strides with turns, as many as fill ten minutes.
std::string WriteTenMinuteAnkleWalk(const qumo::testing::TempDirectory& folder) {
  qumo::testing::WalkingSettings walking;
  walking.stridesPerPass = 12;
  walking.passes = 1;
  walking.ankleSensorOffset = arma::vec{0.0, 0.0, 0.06};
  const double passSeconds = qumo::testing::AnkleWalkingScenario(walking).duration;
  walking.passes = static_cast<int>(kWalkSeconds / (passSeconds - 2 * walking.quietStanding + 4.0));
  qumo::testing::Scenario scenario = qumo::testing::AnkleWalkingScenario(walking);
  scenario.duration = kWalkSeconds;
  qumo::testing::SimulationSettings settings;
  settings.errors.accelerometerNoise = 0.05;
  settings.errors.gyroscopeNoise = 0.01;
  const std::string path = folder.File("walk.h5");
  qumo::testing::WriteSimulation(qumo::testing::Simulate(scenario, settings), path,
                                 qumo::testing::TruthPathFor(path));
  return path;
}

void RunAnkleWalkReport(benchmark::State& state) {
  const bool withDetails = state.range(0) != 0;
  qumo::testing::TempDirectory folder;
  const std::string input = WriteTenMinuteAnkleWalk(folder);
  std::vector<std::string> words{"AnkleWalkReport", "-i", input, "-o", folder.File("output.h5")};
  if (withDetails) {
    words.insert(words.end(), {"-d", folder.File("details.h5")});
  }
  qumo::bench::ResetPeakResident();
  const double baseline = qumo::bench::PeakResidentMiB();
  int status = -1;
  for (auto _ : state) {
    qumo::AnkleWalkReport test;
    test.SetInputArguments(words);
    status = test.RunApplication();
  }
  qumo::Logging::InitError();
  state.counters["status"] = status;
  state.counters["peak_MiB"] = qumo::bench::PeakResidentMiB() - baseline;
}
BENCHMARK(RunAnkleWalkReport)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
