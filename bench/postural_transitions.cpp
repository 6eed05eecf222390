// The five-times sit-to-stand run over a 60 s recording (eighteen rises and
// descents, lumbar and sternum sensors at 128 Hz, sensor noise): time and
// peak memory growth of Analyze5xSitStand without a details file, the
// orientation tracker included.
#include <H5Cpp.h>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include "day_measures.h"
#include "foundation/logging.h"
#include "recording/monitor_set.h"
#include "support/monitor_set_fixture.h"
#include "support/motion_simulator_output.h"
#include "support/motion_simulator_sit_to_stand.h"
#include "support/sensor_noise.h"
#include "transitions/postural_transitions_analyzer.h"

namespace {

void AnalyzeAOneMinuteTrial(benchmark::State& state) {
  qumo::Logging::InitError();
  qumo::testing::TempDirectory folder;
  qumo::testing::SitToStandSettings settings;
  settings.repetitions = 18;  // 3 s seated, 18 x 3 s, 3 s seated
  qumo::testing::SimulationSettings simulation;
  simulation.errors = qumo::testing::WalkNoise();
  const auto recording = qumo::testing::Simulate(qumo::testing::SitToStandScenario(settings), simulation);
  const auto input = qumo::testing::WriteAndOpen(folder, "sts.h5", qumo::testing::ToRecording(recording));
  const auto output = qumo::testing::CreateFile(folder, "out.h5");
  double growth = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    qumo::monitors::MonitorSet set(input, output, nullptr);
    qumo::PosturalTransitionsAnalyzer analyzer(set);
    malloc_trim(0);
    qumo::bench::ResetPeakResident();
    const double baseline = qumo::bench::PeakResidentMiB();
    state.ResumeTiming();
    // The eighteen pairs are reduced to the five largest.
    analyzer.Analyze5xSitStand();
    benchmark::DoNotOptimize(analyzer.metrics.size());
    growth = qumo::bench::PeakResidentMiB() - baseline;
  }
  state.counters["seconds_of_recording"] = recording.sensors.front().accelerometer.n_rows / 128.0;
  state.counters["peak_growth_MiB"] = growth;
}

}  // namespace

BENCHMARK(AnalyzeAOneMinuteTrial)->Unit(benchmark::kMillisecond)->Iterations(3);
