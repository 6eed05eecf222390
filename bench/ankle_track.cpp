// The ankle gait analyser over a simulated 10-minute walk with ankle sensors
// (76,800 samples per ankle at 128 Hz), without and with a details file, and
// the peak memory of one analysis.
#include "ankle_gait/ankle_track.h"

#include <H5Cpp.h>
#include <benchmark/benchmark.h>

#include "day_measures.h"
#include "foundation/logging.h"
#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"
#include "support/motion_simulator_output.h"

namespace {

constexpr double kWalkSeconds = 600.0;

// Straight passes of 12 strides with turns, as many as fill ten minutes.
std::string WriteTenMinuteWalk(const qumo::testing::TempDirectory& folder) {
  qumo::testing::WalkingSettings walking;
  walking.stridesPerPass = 12;
  walking.passes = 1;
  const double passSeconds = qumo::testing::AnkleWalkingScenario(walking).duration;
  walking.passes = static_cast<int>(kWalkSeconds / (passSeconds - 2 * walking.quietStanding + 4.0));
  qumo::testing::Scenario scenario = qumo::testing::AnkleWalkingScenario(walking);
  scenario.duration = kWalkSeconds;
  const std::string path = folder.File("walk.h5");
  qumo::testing::WriteSimulation(qumo::testing::Simulate(scenario, {}), path, qumo::testing::TruthPathFor(path));
  return path;
}

void AnalyzeAnkleWalk(benchmark::State& state) {
  qumo::Logging::InitError();
  const bool withDetails = state.range(0) != 0;
  qumo::testing::TempDirectory folder;
  const std::string input = WriteTenMinuteWalk(folder);
  qumo::bench::ResetPeakResident();
  const double baseline = qumo::bench::PeakResidentMiB();
  std::size_t samples = 0;
  std::size_t strides = 0;
  for (auto _ : state) {
    qumo::monitors::MonitorSet set(
        qumo::hdf::H5OpenFile(input, H5F_ACC_RDONLY), qumo::hdf::H5OpenFile(folder.File("output.h5"), H5F_ACC_TRUNC),
        withDetails ? qumo::hdf::H5OpenFile(folder.File("details.h5"), H5F_ACC_TRUNC) : nullptr);
    qumo::AnkleTrack track(set);
    track.Analyze();
    samples = set.GetNoSamples();
    strides = track.stridePairs.size();
  }
  state.counters["samples"] = static_cast<double>(samples);
  state.counters["stride_pairs"] = static_cast<double>(strides);
  state.counters["peak_MiB"] = qumo::bench::PeakResidentMiB() - baseline;
}
BENCHMARK(AnalyzeAnkleWalk)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
