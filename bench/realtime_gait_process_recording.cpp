// The real-time gait engine's offline driver, ProcessRecording, on a
// simulated ten-minute walk with feet, wrists and sternum (the sensor noise
// the engines' tests feed them), once without and once with a details file,
// where every step is written to the companion file: processor time, peak
// resident memory (growth during the run, and the process's whole peak), the
// size of the companion file and the steps found. Argument: 1 with a details
// file.
#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <memory>

#include "day_measures.h"
#include "foundation/logging.h"
#include "realtime/gait_process_recording.h"
#include "support/gait_recording.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_scenarios.h"
#include "support/sensor_noise.h"

namespace {

const qumo::testing::SimulatedRecording& TenMinuteWalk() {
  static const qumo::testing::SimulatedRecording recording = [] {
    qumo::testing::WalkingSettings settings;
    settings.stridesPerPass = 25;
    settings.wrists = true;
    settings.sternum = true;
    settings = qumo::testing::WalkingSettingsForDuration(settings, 600.0);
    qumo::testing::SimulationSettings simulation;
    // The engine measures its gyroscope bias while a sensor's spread is
    // below 0.05 m/s2: at the walks' noise it would never leave that state
    // and find no step, so the run would time an idle engine.
    simulation.errors = qumo::testing::EngineNoise();
    return qumo::testing::Simulate(qumo::testing::WalkingScenario(settings), simulation);
  }();
  return recording;
}

double ProcessSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

void ReplayTenMinuteWalk(benchmark::State& state) {
  const bool details = state.range(0) != 0;
  // Error-level logging, as a program run without -v has it.
  qumo::Logging::InitError();
  const qumo::testing::SimulatedRecording& walk = TenMinuteWalk();
  double cpu = 0.0;
  double peak = 0.0;
  double processPeak = 0.0;
  double companionMiB = 0.0;
  double steps = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<qumo::testing::GaitRun> run = qumo::testing::OpenSimulatedWalk(walk);
    if (!details) {
      run->monitorSet->detailsFile.reset();
    }
    qumo::bench::ResetPeakResident();
    const double baseline = qumo::bench::PeakResidentMiB();
    const double start = ProcessSeconds();
    state.ResumeTiming();
    qumo::realtime::gait::ProcessRecording(*run->monitorSet, "");
    state.PauseTiming();
    cpu = ProcessSeconds() - start;
    processPeak = qumo::bench::PeakResidentMiB();
    peak = processPeak - baseline;
    // The steps the engine handed out: a timing of an engine that never left
    // its bias estimate would show none.
    steps = 0.0;
    for (const char* foot : {"stepDurationL", "stepDurationR"}) {
      steps += static_cast<double>(
          qumo::testing::DataSetDims(*run->output, std::string("/Measures/Gait/Lower Limb/") + foot).at(0));
    }
    const std::string companion = qumo::realtime::gait::CompanionDetailsPath(run->folder.File("details.h5"));
    run->monitorSet.reset();
    run->output.reset();
    run->details.reset();
    companionMiB = std::filesystem::exists(companion)
                       ? static_cast<double>(std::filesystem::file_size(companion)) / (1024.0 * 1024.0)
                       : 0.0;
    run.reset();
    state.ResumeTiming();
  }
  state.counters["cpu_s"] = cpu;
  state.counters["peak_growth_MiB"] = peak;
  // The whole process's peak during the run, the simulated walk included.
  state.counters["process_peak_MiB"] = processPeak;
  state.counters["companion_MiB"] = companionMiB;
  state.counters["steps"] = steps;
  state.counters["seconds_of_recording"] = walk.sensors.front().accelerometer.n_rows / 128.0;
}

}  // namespace

BENCHMARK(ReplayTenMinuteWalk)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);
