// Actigraphy over long recordings: the day recording (24 h at 128 Hz, one
// lumbar unit, analysed at the Lumbar Spine) and a 7-day recording of the
// activity generator at 30 Hz (a left wrist repeating the activity day's
// schedule), each without and with a details file: time and peak memory
// growth of Analyze. Targets without a details file: the day under 10 s with
// a growth below three times the accelerometer data read (about 0.27 GB),
// the week under 15 s.
#include "passive/actigraphy.h"

#include <H5Cpp.h>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "foundation/logging.h"
#include "recording/monitor_set.h"
#include "support/day_recording.h"
#include "support/monitor_set_fixture.h"
#include "support/motion_simulator_activity.h"

namespace {

constexpr double kActigraphyWeek = 7.0 * 86400.0;  // s

// The activity day's left-wrist schedule repeated over a week.
std::string WriteActivityWeek(const qumo::testing::TempDirectory& folder) {
  qumo::testing::ActivitySettings week = qumo::testing::ActivityDaySettings(30);
  const qumo::testing::ActivityUnitSchedule day = week.units.front();
  qumo::testing::ActivityUnitSchedule unit = day;
  unit.blocks.clear();
  unit.steps.clear();
  for (double offset = 0.0; offset + week.duration <= kActigraphyWeek; offset += week.duration) {
    for (qumo::testing::ActivityBlock block : day.blocks) {
      block.start += offset;
      unit.blocks.push_back(block);
    }
    for (qumo::testing::StepTrain train : day.steps) {
      train.start += offset;
      unit.steps.push_back(train);
    }
  }
  week.duration = kActigraphyWeek;
  week.units = {unit};
  const std::string path = folder.File("week.h5");
  qumo::testing::WriteRecording(path, qumo::testing::ActivityRecording(week));
  return path;
}

// Analyze of one location, the analyser built outside the timing.
void AnalyzeRecording(benchmark::State& state, const std::string& input, qumo::monitors::Location location,
                      bool details, double accelerometerMiB) {
  qumo::Logging::InitError();
  qumo::testing::TempDirectory folder;
  const auto inputFile = std::make_shared<H5::H5File>(input, H5F_ACC_RDONLY);
  double growth = 0.0;
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto output = qumo::testing::CreateFile(folder, "out" + std::to_string(run) + ".h5");
    const auto detailsFile =
        details ? qumo::testing::CreateFile(folder, "details" + std::to_string(run) + ".h5") : nullptr;
    ++run;
    qumo::monitors::MonitorSet set(inputFile, output, detailsFile);
    qumo::Actigraphy actigraphy(set);
    actigraphy.SetLocation(location);
    malloc_trim(0);
    qumo::bench::ResetPeakResident();
    const double baseline = qumo::bench::PeakResidentMiB();
    state.ResumeTiming();
    actigraphy.Analyze();
    benchmark::DoNotOptimize(actigraphy.metrics.size());
    growth = qumo::bench::PeakResidentMiB() - baseline;
  }
  state.counters["peak_growth_MiB"] = growth;
  state.counters["growth_per_accelerometer_MiB"] = growth / accelerometerMiB;
}

void AnalyzeTheLumbarDay(benchmark::State& state) {
  qumo::testing::TempDirectory folder;
  const std::string input = qumo::bench::WriteDayRecording(folder, 1);
  const double accelerometerMiB = qumo::bench::kDaySamples * 3.0 * sizeof(double) / (1024.0 * 1024.0);
  AnalyzeRecording(state, input, qumo::monitors::LumbarSpine, state.range(0) != 0, accelerometerMiB);
}

void AnalyzeAWristWeekAt30Hz(benchmark::State& state) {
  qumo::testing::TempDirectory folder;
  const std::string input = WriteActivityWeek(folder);
  const double accelerometerMiB = kActigraphyWeek * 30.0 * 3.0 * sizeof(double) / (1024.0 * 1024.0);
  AnalyzeRecording(state, input, qumo::monitors::LeftWrist, state.range(0) != 0, accelerometerMiB);
}

}  // namespace

// Argument 0: without a details file, 1: with one.
BENCHMARK(AnalyzeTheLumbarDay)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(AnalyzeAWristWeekAt30Hz)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
