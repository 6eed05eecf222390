// The leg agility analyser over a 2-minute heel-tapping recording (each foot
// taps 111 times at 2 Hz in turn, sensor noise, 128 Hz): time and peak memory
// growth of both feet's analysis without a details file. Target: under 1 s
// on one core.
#include "transitions/leg_agility.h"

#include <H5Cpp.h>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include "day_measures.h"
#include "foundation/logging.h"
#include "recording/monitor_set.h"
#include "support/monitor_set_fixture.h"
#include "support/motion_simulator_heel_tapping.h"
#include "support/motion_simulator_output.h"
#include "support/sensor_noise.h"

namespace {

void AnalyzeBothFeetOfATwoMinuteTrial(benchmark::State& state) {
  qumo::Logging::InitError();
  qumo::testing::TempDirectory folder;
  qumo::testing::HeelTappingSettings settings;
  settings.taps = 111;  // 3 s quiet, 55.5 s left, 3 s, 55.5 s right, 3 s
  qumo::testing::SimulationSettings simulation;
  simulation.errors = qumo::testing::WalkNoise();
  const auto recording = qumo::testing::Simulate(qumo::testing::HeelTappingScenario(settings), simulation);
  const auto input = qumo::testing::WriteAndOpen(folder, "taps.h5", qumo::testing::ToRecording(recording));
  const auto output = qumo::testing::CreateFile(folder, "out.h5");
  double growth = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    qumo::monitors::MonitorSet set(input, output, nullptr);
    qumo::LegAgility analyser(set);
    malloc_trim(0);
    qumo::bench::ResetPeakResident();
    const double baseline = qumo::bench::PeakResidentMiB();
    state.ResumeTiming();
    for (const qumo::monitors::Location foot : {qumo::monitors::LeftFoot, qumo::monitors::RightFoot}) {
      analyser.SetLocation(foot);
      analyser.Analyze();
    }
    benchmark::DoNotOptimize(analyser.metrics.size());
    growth = qumo::bench::PeakResidentMiB() - baseline;
  }
  state.counters["seconds_of_recording"] = recording.sensors.front().accelerometer.n_rows / 128.0;
  state.counters["peak_growth_MiB"] = growth;
}

}  // namespace

BENCHMARK(AnalyzeBothFeetOfATwoMinuteTrial)->Unit(benchmark::kMillisecond)->Iterations(3);
