// Actigraphy over long recordings: the simulated lower-back day (24 h at 128
// Hz, analysed at the Lumbar Spine) and the left wrist of the activity
// generator's wrist and lumbar week at 30 Hz (the activity day's schedule
// repeated) over 1, 4, 24 and 168 hours, without and with a details file:
// time and peak memory growth of Analyze, and of the counts alone, against
// the signals read. Targets without a details file: the day under 10 s with a
// growth below three times the accelerometer data read, the week under 15 s.
#include "passive/actigraphy.h"

#include <H5Cpp.h>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "day_measures.h"
#include "foundation/logging.h"
#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"

namespace {

// `work` on an analyser of one location, built outside the timing.
void TimeActigraphy(benchmark::State& state, const std::string& name, const std::string& input, double hours,
                    qumo::monitors::Location location, bool details,
                    const std::function<void(qumo::Actigraphy&)>& work) {
  qumo::Logging::InitError();
  qumo::testing::TempDirectory folder;
  // QUMO_BENCH_OUTPUTS keeps the output and details files, named after the
  // run, to compare the results of two builds.
  const char* kept = std::getenv("QUMO_BENCH_OUTPUTS");
  const auto file = [&](const std::string& kind) {
    const std::string path = (kept != nullptr ? std::string(kept) : folder.path()) + "/" + name + "_" + kind + ".h5";
    return qumo::hdf::H5OpenFile(path, H5F_ACC_TRUNC);
  };
  const auto inputFile = std::make_shared<H5::H5File>(input, H5F_ACC_RDONLY);
  double growth = 0.0;
  double signals = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto output = file("output");
    const auto detailsFile = details ? file("details") : nullptr;
    qumo::monitors::MonitorSet set(inputFile, output, detailsFile);
    qumo::Actigraphy actigraphy(set);
    actigraphy.SetLocation(location);
    malloc_trim(0);
    qumo::bench::ResetPeakResident();
    const double baseline = qumo::bench::PeakResidentMiB();
    state.ResumeTiming();
    work(actigraphy);
    growth = qumo::bench::PeakResidentMiB() - baseline;
    signals = qumo::bench::CachedSignalsMiB(set);
  }
  qumo::bench::CountDay(state, hours, growth, signals);
}

void Analyze(qumo::Actigraphy& actigraphy) {
  actigraphy.Analyze();
  benchmark::DoNotOptimize(actigraphy.metrics.size());
}

void CountsAlone(qumo::Actigraphy& actigraphy) {
  actigraphy.CheckRequirements();
  actigraphy.CalculateCounts();
}

// Argument: 1 with a details file.
void AnalyzeTheLumbarDay(benchmark::State& state) {
  const bool details = state.range(0) != 0;
  TimeActigraphy(state, details ? "lumbar_day_details" : "lumbar_day", qumo::bench::LowerBackDayRecording(24.0), 24.0,
                 qumo::monitors::LumbarSpine, details, Analyze);
}

// Arguments: hours, and 1 with a details file.
void AnalyzeAWristWeekAt30Hz(benchmark::State& state) {
  const double hours = static_cast<double>(state.range(0));
  const bool details = state.range(1) != 0;
  TimeActigraphy(state, "week_" + std::to_string(state.range(0)) + (details ? "h_details" : "h"),
                 qumo::bench::WristAndLumbarWeekRecording(hours), hours, qumo::monitors::LeftWrist, details, Analyze);
}

// Argument: hours.
void CountsOfAWristWeekAt30Hz(benchmark::State& state) {
  const double hours = static_cast<double>(state.range(0));
  TimeActigraphy(state, "counts_" + std::to_string(state.range(0)) + "h",
                 qumo::bench::WristAndLumbarWeekRecording(hours), hours, qumo::monitors::LeftWrist, false, CountsAlone);
}

}  // namespace

BENCHMARK(AnalyzeTheLumbarDay)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();
BENCHMARK(AnalyzeAWristWeekAt30Hz)
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({24, 0})
    ->Args({168, 0})
    ->Args({168, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime();
BENCHMARK(CountsOfAWristWeekAt30Hz)
    ->Arg(1)
    ->Arg(4)
    ->Arg(24)
    ->Arg(168)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime();
