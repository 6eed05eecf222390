// The real-time gait engine streaming simulated walks at 128 Hz without a
// details file, one call per sample as a live caller makes them: the whole
// walk's processor time, the slowest single call, and the engine's growth of
// the peak resident memory after InitializeState (which must not depend on
// the walk's length), and the engine's own peak. Arguments: minutes of walking, and 1 to add the wrists
// and the sternum to the feet.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <utility>

#include "day_recording.h"
#include "foundation/logging.h"
#include "realtime/gait_track.h"
#include "realtime/gait_track_implementation.h"
#include "support/motion_simulator_scenarios.h"
#include "support/realtime_samples.h"

namespace {

const qumo::testing::RealtimeCalls& Walk(int minutes, bool arms) {
  static std::map<std::pair<int, bool>, qumo::testing::RealtimeCalls> walks;
  auto& calls = walks[{minutes, arms}];
  if (calls.empty()) {
    qumo::testing::WalkingSettings settings;
    settings.stridesPerPass = 25;
    settings.wrists = arms;
    settings.sternum = arms;
    settings = qumo::testing::WalkingSettingsForDuration(settings, 60.0 * minutes);
    qumo::testing::SimulationSettings simulation;
    simulation.errors.accelerometerNoise = 0.02;
    simulation.errors.gyroscopeNoise = 0.01;
    const auto recording = qumo::testing::Simulate(qumo::testing::WalkingScenario(settings), simulation);
    using Site = qumo::testing::SensorSite;
    std::vector<Site> sites = {Site::LeftFoot, Site::RightFoot};
    if (arms) {
      sites.insert(sites.end(), {Site::LeftWrist, Site::RightWrist, Site::Sternum});
    }
    calls = qumo::testing::RealtimeSamples(recording, sites);
  }
  return calls;
}

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

void StreamWalk(benchmark::State& state) {
  qumo::Logging::InitError();
  const int minutes = static_cast<int>(state.range(0));
  const bool arms = state.range(1) != 0;
  const qumo::testing::RealtimeCalls& calls = Walk(minutes, arms);
  double slowest = 0.0;
  double engineMiB = 0.0;
  double growthMiB = 0.0;
  int steps = 0;
  for (auto _ : state) {
    qumo::bench::ResetPeakResident();
    const double empty = qumo::bench::PeakResidentMiB();
    qumo::realtime::gait::GaitTrack engine;
    if (arms) {
      engine.InitializeState(128.0, 0, 1, 2, 3, 4);
    } else {
      engine.InitializeState(128.0, 0, 1, -1, -1, -1);
    }
    qumo::bench::ResetPeakResident();
    const double baseline = qumo::bench::PeakResidentMiB();
    for (const auto& samples : calls) {
      // Processor time of this thread: a call preempted on a busy machine
      // is not a slow call.
      const double begin = ThreadSeconds();
      benchmark::DoNotOptimize(engine.ProcessSample(samples));
      slowest = std::max(slowest, ThreadSeconds() - begin);
    }
    growthMiB = qumo::bench::PeakResidentMiB() - baseline;
    engineMiB = qumo::bench::PeakResidentMiB() - empty;
    steps = engine.Implementation().stepCount;
  }
  state.counters["calls"] = static_cast<double>(calls.size());
  state.counters["slowest_call_ms"] = 1000.0 * slowest;
  state.counters["engine_peak_MiB"] = engineMiB;
  state.counters["peak_growth_after_initialize_MiB"] = growthMiB;
  state.counters["steps"] = steps;
}

BENCHMARK(StreamWalk)
    ->Args({10, 0})
    ->Args({30, 0})
    ->Args({10, 1})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime();

}  // namespace
