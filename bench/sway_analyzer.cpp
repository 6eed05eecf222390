// The sway analyser over a 120 s standing trial with sensors at the lumbar
// spine, the sternum and both feet at 128 Hz: time and peak memory growth of
// Analyze without a details file. The signals are loaded inside Analyze, so
// the growth includes the recording model's cache.
#include "balance/sway_analyzer.h"

#include <H5Cpp.h>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include "day_measures.h"
#include "foundation/logging.h"
#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"
#include "support/monitor_set_fixture.h"
#include "support/motion_simulator_output.h"
#include "support/motion_simulator_sway.h"
#include "support/sensor_noise.h"

namespace {

constexpr double kTrialSeconds = 120.0;
constexpr double kRate = 128.0;
// Accelerometer, gyroscope (N x 3) and orientation (N x 4) of four sensors.
constexpr double kSignalsMiB = 4.0 * 10.0 * sizeof(double) * kTrialSeconds * kRate / (1024.0 * 1024.0);

void AnalyzeATwoMinuteTrial(benchmark::State& state) {
  qumo::Logging::InitError();
  qumo::testing::TempDirectory folder;
  qumo::testing::SwaySettings settings;
  settings.duration = kTrialSeconds;
  qumo::testing::SimulationSettings simulation;
  simulation.errors = qumo::testing::WalkNoise();
  const auto recording = qumo::testing::Simulate(qumo::testing::SwayScenario(settings), simulation);
  const auto input = qumo::testing::WriteAndOpen(folder, "sway.h5", qumo::testing::ToRecording(recording));
  const auto output = qumo::testing::CreateFile(folder, "out.h5");
  double growth = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    qumo::monitors::MonitorSet set(input, output, nullptr);
    qumo::SwayAnalyzer analyzer(set);
    // The simulation's freed memory goes back to the system first, or the
    // analysis would reuse it unseen.
    malloc_trim(0);
    qumo::bench::ResetPeakResident();
    const double baseline = qumo::bench::PeakResidentMiB();
    state.ResumeTiming();
    analyzer.Analyze();
    benchmark::DoNotOptimize(analyzer.metrics.size());
    growth = qumo::bench::PeakResidentMiB() - baseline;
  }
  state.counters["signals_MiB"] = kSignalsMiB;
  state.counters["peak_growth_MiB"] = growth;
  state.counters["growth_per_signals"] = growth / kSignalsMiB;
}

}  // namespace

BENCHMARK(AnalyzeATwoMinuteTrial)->Unit(benchmark::kMillisecond)->Iterations(3);
