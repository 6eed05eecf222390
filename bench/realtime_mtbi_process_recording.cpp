// The real-time head-movement engine on a simulated ten-minute nodding trial
// (sensor noise 0.02 m/s2 and 0.01 rad/s): the offline driver
// ProcessMTBIRecording with a details file (processor time, peak resident
// growth), the engine's ProcessSample alone (mean time per call), and a
// one-hour stream whose sliding sway fit, kept by running sums, is compared
// with the fit recomputed from the window every 64 samples (largest relative
// difference).
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

#include "day_measures.h"
#include "foundation/logging.h"
#include "foundation/units.h"
#include "realtime/mtbi.h"
#include "realtime/mtbi_implementation.h"
#include "realtime/mtbi_process_recording.h"
#include "support/direct_detrended_rms.h"
#include "support/monitor_set_fixture.h"
#include "support/motion_simulator_head.h"
#include "support/motion_simulator_output.h"
#include "support/realtime_samples.h"
#include "support/sensor_noise.h"

namespace {

const qumo::testing::SimulatedRecording& TenMinuteNodding() {
  static const qumo::testing::SimulatedRecording recording = [] {
    qumo::testing::HeadMotionSettings settings = qumo::testing::NamedHeadMotion("nod");
    settings.cycles = 296;  // 5 s still, 592 s of nodding, 3 s still
    qumo::testing::SimulationSettings simulation;
    simulation.errors = qumo::testing::EngineNoise();
    return qumo::testing::Simulate(qumo::testing::HeadMovementScenario(settings), simulation);
  }();
  return recording;
}

double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

void ReplayTenMinuteNodding(benchmark::State& state) {
  qumo::Logging::InitError();
  const qumo::testing::SimulatedRecording& trial = TenMinuteNodding();
  double cpu = 0.0;
  double peak = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    qumo::testing::TempDirectory folder;
    auto input = qumo::testing::WriteAndOpen(folder, "input.h5", qumo::testing::ToRecording(trial));
    auto output = qumo::testing::CreateFile(folder, "output.h5");
    auto details = qumo::testing::CreateFile(folder, "details.h5");
    qumo::bench::ResetPeakResident();
    const double baseline = qumo::bench::PeakResidentMiB();
    const double start = CpuSeconds();
    state.ResumeTiming();
    qumo::realtime::mtbi::ProcessMTBIRecording(input, output, 60.0, details, false, false);
    state.PauseTiming();
    cpu = CpuSeconds() - start;
    peak = qumo::bench::PeakResidentMiB() - baseline;
    state.ResumeTiming();
  }
  state.counters["cpu_s"] = cpu;
  state.counters["peak_growth_MiB"] = peak;
  state.counters["seconds_of_recording"] = trial.sensors.front().accelerometer.n_rows / 128.0;
}

void ProcessSampleTenMinuteNodding(benchmark::State& state) {
  qumo::Logging::InitError();
  const qumo::testing::RealtimeCalls calls = qumo::testing::RealtimeSamples(
      TenMinuteNodding(), {qumo::testing::SensorSite::Forehead, qumo::testing::SensorSite::Sternum,
                           qumo::testing::SensorSite::LumbarSpine});
  double perCall = 0.0;
  for (auto _ : state) {
    qumo::realtime::mtbi::MTBI engine;
    engine.InitializeState(128.0, 0, 1, 2, false, false, 60.0);
    const double start = CpuSeconds();
    for (std::size_t i = 0; i < calls.size(); ++i) {
      engine.ProcessSample(calls[i]);
      if (i % 64 == 0) benchmark::DoNotOptimize(engine.GetFeedback());
    }
    perCall = (CpuSeconds() - start) / static_cast<double>(calls.size());
  }
  state.counters["process_sample_us"] = perCall * 1e6;
}

// The sliding fit of the sway over an hour of a swaying lumbar sensor on an
// offset, against the formula applied to the window as it stands.
void SwayFitOverOneHour(benchmark::State& state) {
  qumo::Logging::InitError();
  double worst = 0.0;
  for (auto _ : state) {
    qumo::realtime::mtbi::MTBI engine;
    engine.InitializeState(128.0, 0, 1, 2, false, false, 60.0);
    std::vector<qumo::realtime::Sample> samples = qumo::testing::StillSamples(3);
    const long calls = 3600L * 128L;
    for (long i = 0; i < calls; ++i) {
      const double t = static_cast<double>(i) / 128.0;
      const double roll = qumo::kRadiansPerDegree * (1.0 * std::sin(2.0 * qumo::kPi * 0.25 * t) + 3.0);
      samples[2].accelerometer = {0.0, 9.81 * std::sin(roll) + 0.01 * std::sin(37.0 * t), 9.81 * std::cos(roll)};
      engine.ProcessSample(samples);
      const auto& implementation = engine.Implementation();
      const auto& window = implementation.swayWindow.Values();
      if (i % 64 != 0 || window.size() < 3) continue;
      const double direct = qumo::testing::DirectDetrendedRms(window);
      worst = std::max(worst, std::abs(implementation.coronalRmsSway - direct) / direct);
      if (i % (64 * 2000) == 0) engine.GetFeedback();
    }
  }
  state.counters["largest_relative_difference"] = worst;
}

}  // namespace

BENCHMARK(ReplayTenMinuteNodding)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(ProcessSampleTenMinuteNodding)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(SwayFitOverOneHour)->Unit(benchmark::kSecond)->Iterations(1);
