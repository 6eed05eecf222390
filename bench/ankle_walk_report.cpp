// One run of the ankle walk test program's run sequence (RunApplication) on a
// simulated walk with ankle sensors (10 minutes and 2 hours), without and
// with a details file: the peak memory of that run and the details file's
// size.
#include "application/ankle_walk_report.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "application_run.h"
#include "walk_recording.h"

namespace {

// Straight passes of 12 strides with turns, as many as fill the minutes.
std::string WriteAnkleWalk(const qumo::testing::TempDirectory& folder, double minutes) {
  qumo::testing::WalkingSettings walking;
  walking.stridesPerPass = 12;
  walking.ankleSensorOffset = arma::vec{0.0, 0.0, 0.06};
  return qumo::bench::WriteWalk(folder, walking, qumo::testing::AnkleWalkingScenario, 60.0 * minutes);
}

// Arguments: the walk's minutes, and 1 for a details file.
void RunAnkleWalkReport(benchmark::State& state) {
  const bool withDetails = state.range(1) != 0;
  qumo::testing::TempDirectory folder;
  const std::string input = WriteAnkleWalk(folder, static_cast<double>(state.range(0)));
  std::vector<std::string> words{"AnkleWalkReport", "-i", input, "-o", folder.File("output.h5")};
  if (withDetails) {
    words.insert(words.end(), {"-d", folder.File("details.h5")});
  }
  qumo::bench::RunTest<qumo::AnkleWalkReport>(state, words);
  if (withDetails) {
    state.counters["details_MiB"] =
        static_cast<double>(std::filesystem::file_size(folder.File("details.h5"))) / (1024.0 * 1024.0);
  }
}
BENCHMARK(RunAnkleWalkReport)
    ->ArgNames({"minutes", "details"})
    ->Args({10, 0})
    ->Args({10, 1})
    ->Args({120, 0})
    ->Args({120, 1})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
