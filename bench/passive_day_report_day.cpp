// One run of PassiveDayReport with tremor (-t) on the simulated
// "daily-life-day": 24 hours at 128 Hz of both feet, both ankles, the lumbar
// spine and both wrists (sixteen waking hours of standing, sitting and walks
// of 10 s to 10 min, then the night's lying and non-wear), with sensor noise,
// with a details file. The recording is written hour by hour before the
// clock starts. Counters: the status, the growth of
// the peak resident memory over the run, the bytes of the signals the run
// reads (wrists, feet and lumbar spine: accelerometer, gyroscope and
// orientation; ankles: gyroscope, for the stillness), and the time of each
// stage as the info-level log shows it, the keeping of the files at the end
// included (writing out, flushing to the disk, moving into place).
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "day_measures.h"
#include "day_reports/day_report_run.h"
#include "foundation/logging.h"
#include "log_stages.h"
#include "support/temp_directory.h"

namespace {

const std::vector<std::pair<std::string, std::string>> kDayReportStageStarts = {
    {"set_up_s", "Entering qumo::monitors::MonitorSet::MonitorSet"},
    {"tremor_s", "Entering qumo::TremorDetector::FindSpectralBumps()"},
    {"synchronization_s", "Entering qumo::time::WriteMonitorTimeStatistics"},
    {"stillness_s", "Entering EstimateStillness(...)"},
    {"spectrograms_s", "Entering SaveGaitSpectrograms(...)"},
    {"bouts_s", "Entering qumo::GaitWatchFeet::DetectGait()"},
    {"turns_s", "Entering qumo::TurnDetector"},
    {"write_out_s", "Leaving PassiveDayReport normally"},
    {"flush_to_disk_s", "Flushing the run's files to the disk"},
    {"move_into_place_s", "Moving the run's files into place"},
    {"", "The run's files are in place"}};

void RunPassiveDayReportDay(benchmark::State& state) {
  qumo::testing::TempDirectory folder;
  const std::string input = qumo::bench::WriteSimulatedDailyLifeDay(folder);
  const std::string log = folder.File("day.log");
  std::vector<std::string> words{"PassiveDayReport",
                                 "-i",
                                 input,
                                 "-z",
                                 folder.File("metrics.h5"),
                                 "-d",
                                 folder.File("details.h5"),
                                 "-l",
                                 log,
                                 "-L",
                                 "info",
                                 "-t"};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  qumo::bench::ResetPeakResident();
  const double baseline = qumo::bench::PeakResidentMiB();
  int status = -1;
  for (auto _ : state) {
    status = qumo::dayreport::RunDayReport(static_cast<int>(argv.size()), argv.data(),
                                           qumo::dayreport::DayReportVariant::Passive);
  }
  qumo::Logging::InitError();
  state.counters["status"] = status;
  state.counters["peak_MiB"] = qumo::bench::PeakResidentMiB() - baseline;
  // Columns read: 5 units x (3 + 3 + 4) and 2 ankles x 3.
  const double columns = 5.0 * 10.0 + 2.0 * 3.0;
  state.counters["signals_read_MiB"] = columns * 8.0 * qumo::bench::kDaySamples / (1024.0 * 1024.0);
  qumo::bench::CountStageSeconds(state, log, kDayReportStageStarts);
}
BENCHMARK(RunPassiveDayReportDay)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
