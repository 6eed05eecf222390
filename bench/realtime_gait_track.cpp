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

#include "day_measures.h"
#include "foundation/logging.h"
#include "realtime/gait_engine.h"
#include "realtime/gait_engine_implementation.h"
#include "support/motion_simulator_scenarios.h"
#include "support/realtime_samples.h"
#include "support/sensor_noise.h"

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
    simulation.errors = qumo::testing::EngineNoise();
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

// MiB held by the engine's histories and step records: what its memory
// consists of, counted from the capacities (freed memory that the heap
// reuses hides it from the resident size).
double EngineHistoriesMiB(const qumo::realtime::gait::GaitTrackImplementation& engine) {
  double doubles = 0.0;
  for (const auto& slot : engine.sensorInfo) {
    for (int channel = 0; channel < qumo::realtime::kSampleChannels; ++channel) {
      doubles += slot.rawBuffers[channel].capacity() + slot.upsampledBuffers[channel].capacity() +
                 slot.squaredBuffers[channel].capacity();
    }
  }
  for (const auto& history : engine.detectStepsInitialInfo.magnitudes) {
    doubles += history.capacity();
  }
  for (int k = 0; k < 4; ++k) {
    doubles += engine.detectStepsTemplateInfo.magnitudes[k].capacity() +
               engine.detectStepsTemplateInfo.magnitudeRoots[k].capacity();
  }
  for (const auto* steps : {&engine.unpairedStepsL, &engine.unpairedStepsR}) {
    for (std::size_t i = 0; i < steps->size(); ++i) {
      const auto& step = steps->At(static_cast<long long>(i));
      doubles += step.acceleration.n_elem + step.gyro.n_elem + step.orientation.n_elem + step.magnitudes.n_elem +
                 step.armOrientation.n_elem + step.armGyro.n_elem + step.trunkOrientation.n_elem +
                 step.templateAverage.n_elem + step.templateSigma.n_elem;
    }
  }
  return doubles * sizeof(double) / (1024.0 * 1024.0);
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
  double historiesMiB = 0.0;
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
    historiesMiB = EngineHistoriesMiB(engine.Implementation());
  }
  state.counters["calls"] = static_cast<double>(calls.size());
  state.counters["slowest_call_ms"] = 1000.0 * slowest;
  state.counters["engine_peak_MiB"] = engineMiB;
  state.counters["engine_histories_MiB"] = historiesMiB;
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
