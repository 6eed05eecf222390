// The head-movement analyser over a 120 s nodding trial with sensors at the
// forehead, the sternum and the lumbar spine at 128 Hz: time and peak memory
// growth of the three steps the head-movement test runs (nodding cycles,
// turning cycles, sway extremes), without the joint angles and without a
// details file. The signals are loaded inside the steps, so the growth
// includes the recording model's cache.
#include "balance/head_movement.h"

#include <H5Cpp.h>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include "day_measures.h"
#include "foundation/logging.h"
#include "recording/monitor_set.h"
#include "support/monitor_set_fixture.h"
#include "support/motion_simulator_head.h"
#include "support/motion_simulator_output.h"
#include "support/sensor_noise.h"
#include "turning/lumbar_turns.h"

namespace {

constexpr double kRate = 128.0;

void AnalyzeATwoMinuteHeadMovementTrial(benchmark::State& state) {
  qumo::Logging::InitError();
  qumo::testing::TempDirectory folder;
  qumo::testing::HeadMotionSettings settings = qumo::testing::NamedHeadMotion("nod");
  settings.cycles = 56;  // 5 s still, 112 s of nodding, 3 s still
  const double seconds = qumo::testing::HeadMotionDuration(settings);
  qumo::testing::SimulationSettings simulation;
  simulation.errors = qumo::testing::WalkNoise();
  const auto recording = qumo::testing::Simulate(qumo::testing::HeadMovementScenario(settings), simulation);
  const auto input = qumo::testing::WriteAndOpen(folder, "head.h5", qumo::testing::ToRecording(recording));
  const auto output = qumo::testing::CreateFile(folder, "out.h5");
  double growth = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    qumo::monitors::MonitorSet set(input, output, nullptr);
    qumo::tbi analyser(set);
    malloc_trim(0);
    qumo::bench::ResetPeakResident();
    const double baseline = qumo::bench::PeakResidentMiB();
    state.ResumeTiming();
    analyser.CalculateVerticalAngles({});
    analyser.CalculateHorizontalAngles({});
    analyser.CalculateSwayExtremes(true, 0, 0, true);
    benchmark::DoNotOptimize(analyser.cycleCounts.size());
    growth = qumo::bench::PeakResidentMiB() - baseline;
  }
  // Accelerometer, gyroscope (N x 3) and orientation (N x 4) of three sensors.
  const double signalsMiB = 3.0 * 10.0 * sizeof(double) * seconds * kRate / (1024.0 * 1024.0);
  state.counters["trial_s"] = seconds;
  state.counters["signals_MiB"] = signalsMiB;
  state.counters["peak_growth_MiB"] = growth;
}

}  // namespace

BENCHMARK(AnalyzeATwoMinuteHeadMovementTrial)->Unit(benchmark::kMillisecond)->Iterations(3);
