// One run of the ankle walk test program's run sequence (RunApplication) on a
// simulated 10-minute walk with ankle sensors, without and with a details
// file, and the peak memory of that run.
#include "application/ankle_walk_report.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "day_recording.h"
#include "foundation/logging.h"
#include "walk_recording.h"

namespace {

// Straight passes of 12 strides with turns, as many as fill ten minutes.
std::string WriteTenMinuteAnkleWalk(const qumo::testing::TempDirectory& folder) {
  qumo::testing::WalkingSettings walking;
  walking.stridesPerPass = 12;
  walking.ankleSensorOffset = arma::vec{0.0, 0.0, 0.06};
  return qumo::bench::WriteTenMinuteWalk(folder, walking, qumo::testing::AnkleWalkingScenario);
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
