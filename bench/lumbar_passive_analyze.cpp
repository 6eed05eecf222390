// The passive lumbar analyser's whole run (Analyze: gait sequences, initial
// contacts by HKLee, stride length with K 4.587, left and right steps by the
// gyroscope's z axis, turns, both outcome periods and the metrics written) on
// the generated 24 h lumbar day of the passive benchmarks (128 Hz, 300
// walking bouts), from opening the recording, with each gait sequence
// detector, without and with a details file. "peak_MiB" is the growth of the
// peak resident memory over the run, "sensors_MiB" the size of the
// accelerometer and gyroscope it reads and "peak_per_sensors" their ratio.
#include <H5Cpp.h>
#include <benchmark/benchmark.h>

#include "day_measures.h"
#include "foundation/logging.h"
#include "hdf/hdf_file.h"
#include "passive/lumbar_passive.h"
#include "recording/monitor_set.h"
#include "support/motion_simulator_lumbar_day.h"
#include "support/recording_writer.h"
#include "support/temp_directory.h"

namespace {

constexpr double kAnalyzeMiB = 1024.0 * 1024.0;

// The day's recording, written once per process: the day of the gait stage
// benchmarks (300 bouts of 44 steps, sitting between every other pair).
const std::string& AnalyzeDayPath() {
  static qumo::testing::TempDirectory folder;
  static const std::string path = [] {
    const std::string file = folder.File("lumbar_day.h5");
    const qumo::testing::LumbarDaySettings settings = qumo::testing::LongLumbarDay(24.0, 300, 44);
    qumo::testing::WriteRecording(
        file, qumo::testing::LumbarDayRecording(qumo::testing::SimulateLumbarDay(settings), settings));
    return file;
  }();
  return path;
}

void WholeRun(benchmark::State& state, qumo::LumbarPassive::GaitSequenceAlgorithm detector, bool details) {
  qumo::Logging::InitError();
  const std::string& path = AnalyzeDayPath();
  qumo::testing::TempDirectory scratch;
  double rows = 0.0;
  std::size_t sequences = 0;
  std::size_t turns = 0;
  std::size_t metrics = 0;
  qumo::bench::ResetPeakResident();
  const double baseline = qumo::bench::PeakResidentMiB();
  for (auto _ : state) {
    qumo::monitors::MonitorSet set(
        qumo::hdf::H5OpenFile(path, H5F_ACC_RDONLY), qumo::hdf::H5OpenFile(scratch.File("output.h5"), H5F_ACC_TRUNC),
        details ? qumo::hdf::H5OpenFile(scratch.File("details.h5"), H5F_ACC_TRUNC) : nullptr);
    qumo::LumbarPassive lumbar(set);
    lumbar.Analyze(detector, qumo::LumbarPassive::HKLeeImproved, qumo::LumbarPassive::KFactor4587,
                   qumo::LumbarPassive::MobiliseD, qumo::LumbarPassive::GyroscopeZ);
    sequences = lumbar.gaitSequences.size();
    turns = lumbar.turns.size();
    metrics = lumbar.metrics.size();
    rows = set.GetNoSamples();
  }
  const double peak = qumo::bench::PeakResidentMiB() - baseline;
  const double sensors = rows * 6.0 * sizeof(double) / kAnalyzeMiB;
  state.counters["peak_MiB"] = peak;
  state.counters["sensors_MiB"] = sensors;
  state.counters["peak_per_sensors"] = peak / sensors;
  state.counters["sequences"] = static_cast<double>(sequences);
  state.counters["turns"] = static_cast<double>(turns);
  state.counters["metrics"] = static_cast<double>(metrics);
}

void AnalyzeDetectorA(benchmark::State& state) { WholeRun(state, qumo::LumbarPassive::GSDA, false); }
BENCHMARK(AnalyzeDetectorA)->Unit(benchmark::kSecond)->Iterations(1);

void AnalyzeDetectorB(benchmark::State& state) { WholeRun(state, qumo::LumbarPassive::GSDB, false); }
BENCHMARK(AnalyzeDetectorB)->Unit(benchmark::kSecond)->Iterations(1);

void AnalyzeDetectorAWithDetails(benchmark::State& state) { WholeRun(state, qumo::LumbarPassive::GSDA, true); }
BENCHMARK(AnalyzeDetectorAWithDetails)->Unit(benchmark::kSecond)->Iterations(1);

void AnalyzeDetectorBWithDetails(benchmark::State& state) { WholeRun(state, qumo::LumbarPassive::GSDB, true); }
BENCHMARK(AnalyzeDetectorBWithDetails)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
