// The postural-adjustment analyser over a 10-minute walk start (5 s of
// standing with the adjustment, two passes of 265 strides with one turn, all
// five sensors at 128 Hz, sensor noise): time of Analyze without a details
// file, the first turn's start given. The signals are loaded inside Analyze.
#include "balance/anticipatory_postural_adjustment.h"

#include <H5Cpp.h>
#include <benchmark/benchmark.h>

#include <cmath>

#include "foundation/logging.h"
#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"
#include "support/monitor_set_fixture.h"
#include "support/motion_simulator_output.h"
#include "support/motion_simulator_walk_start.h"
#include "support/sensor_noise.h"

namespace {

void AnalyzeATenMinuteWalkStart(benchmark::State& state) {
  qumo::Logging::InitError();
  qumo::testing::TempDirectory folder;
  qumo::testing::WalkingSettings walking = qumo::testing::NamedWalkStartSettings("walk-start", 1);
  walking.stridesPerPass = 265;
  const qumo::testing::Scenario scenario = qumo::testing::WalkingScenario(walking);
  qumo::testing::SimulationSettings simulation;
  simulation.errors = qumo::testing::WalkNoise();
  const auto recording = qumo::testing::Simulate(scenario, simulation);
  const auto input = qumo::testing::WriteAndOpen(folder, "walk_start.h5", qumo::testing::ToRecording(recording));
  const auto output = qumo::testing::CreateFile(folder, "out.h5");
  const int firstTurn = static_cast<int>(std::lround(scenario.truth.turns.at(0).start * 128.0));
  for (auto _ : state) {
    state.PauseTiming();
    qumo::monitors::MonitorSet set(input, output, nullptr);
    qumo::AnticipatoryPosturalAdjustment apa(set);
    apa.SetFirstTurnStart(firstTurn);
    state.ResumeTiming();
    apa.Analyze();
    benchmark::DoNotOptimize(apa.apaMetrics.size());
  }
  state.counters["seconds_recorded"] = scenario.duration;
}

}  // namespace

BENCHMARK(AnalyzeATenMinuteWalkStart)->Unit(benchmark::kMillisecond)->Iterations(3);
