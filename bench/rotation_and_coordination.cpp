// The rotation-test analyser over a 60 s rotation test of both wrists, and
// the arm coordination analysis over a 10-minute walk at four locations (both
// wrists, both feet) given the true steps; 128 Hz, sensor noise, no details
// file. Each analysis should take well under a second on one core.
#include <H5Cpp.h>
#include <benchmark/benchmark.h>

#include "foundation/logging.h"
#include "recording/monitor_set.h"
#include "support/monitor_set_fixture.h"
#include "support/motion_simulator_output.h"
#include "support/motion_simulator_rotation.h"
#include "support/sensor_noise.h"
#include "support/truth_step_epoch_days.h"
#include "turning/coordination_analysis.h"
#include "turning/rotation_analyzer.h"

namespace {

// Shared by both benchmarks, so their recordings carry the same noise model; all other simulation
// settings keep their defaults.
qumo::testing::SimulationSettings Noisy() {
  qumo::testing::SimulationSettings simulation;
  simulation.errors = qumo::testing::WalkNoise();
  return simulation;
}

void AnalyzeAOneMinuteRotationTest(benchmark::State& state) {
  qumo::Logging::InitError();
  qumo::testing::TempDirectory folder;
  // The phases are indexed below, so the named settings must already hold at least two; only their
  // cycle counts are changed.
  qumo::testing::RotationTestSettings settings = qumo::testing::NamedRotationTestSettings();
  settings.phases[0].cycles = 40;  // 26.7 s
  settings.phases[1].cycles = 30;  // 25 s, with 9 s still: 60.7 s in all
  const auto recording = qumo::testing::Simulate(qumo::testing::RotationTestScenario(settings), Noisy());
  const auto input = qumo::testing::WriteAndOpen(folder, "rotation.h5", qumo::testing::ToRecording(recording));
  const auto output = qumo::testing::CreateFile(folder, "out.h5");
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh set for each iteration keeps signals cached by an earlier one from shortening the
    // next. Its construction is untimed, but the signals load on demand, so reading them counts
    // towards the analysis.
    qumo::monitors::MonitorSet set(input, output, nullptr);
    state.ResumeTiming();
    qumo::RotationAnalyzer analyzer(set);
    for (const qumo::monitors::Location wrist : {qumo::monitors::LeftWrist, qumo::monitors::RightWrist}) {
      // One analyzer serves both wrists, so the location has to be switched before each Analyze.
      analyzer.SetLocation(wrist);
      analyzer.Analyze();
    }
    benchmark::DoNotOptimize(analyzer.metrics.size());
  }
  // Samples of the first sensor over the 128 Hz rate: about 7770 stamps give 60.7 s.
  state.counters["recording_s"] = static_cast<double>(recording.sensors.front().timeStamps.size()) / 128.0;
}

void AnalyzeCoordinationOfATenMinuteWalk(benchmark::State& state) {
  qumo::Logging::InitError();
  qumo::testing::TempDirectory folder;
  qumo::testing::WalkingSettings walking;
  // 2 passes of 265 strides make 530, which at roughly 1.1 s a stride fills the ten minutes.
  walking.passes = 2;
  walking.stridesPerPass = 265;
  walking.wrists = true;
  const auto recording = qumo::testing::Simulate(qumo::testing::WalkingScenario(walking), Noisy());
  const auto input = qumo::testing::WriteAndOpen(folder, "walk.h5", qumo::testing::ToRecording(recording));
  const auto output = qumo::testing::CreateFile(folder, "out.h5");
  double strides = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    qumo::monitors::MonitorSet set(input, output, nullptr);
    qumo::CoordinationAnalysis analysis(set);
    // The true steps are placed on the recording's own clock through its first epoch day. They are
    // set once, outside the timing, and serve all four locations, so no step detection is
    // measured.
    analysis.stepEpochDays = qumo::testing::TruthStepEpochDays(recording.truth, set.GetEpochDays()(0));
    state.ResumeTiming();
    for (const qumo::monitors::Location location :
         {qumo::monitors::LeftWrist, qumo::monitors::RightWrist, qumo::monitors::LeftFoot, qumo::monitors::RightFoot}) {
      analysis.analysisLocation = location;
      analysis.Analyze();
    }
    // Copied out because the analysis ends with the iteration, while the counter is set after the
    // loop.
    strides = static_cast<double>(analysis.stepEpochDays.n_rows);
    benchmark::DoNotOptimize(analysis.metrics.size());
  }
  state.counters["strides"] = strides;
}

}  // namespace

BENCHMARK(AnalyzeAOneMinuteRotationTest)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(AnalyzeCoordinationOfATenMinuteWalk)->Unit(benchmark::kMillisecond)->Iterations(3);
