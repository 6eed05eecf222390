// One run of the daily-life test's run sequence (RunApplication) on the
// simulated daily-life day of 1, 4 and 24 hours at 128 Hz of both feet, both
// ankles, both wrists and the lumbar spine (standing, sitting and walks
// through the first two thirds, then the night's lying and non-wear), with
// sensor noise, without a details file. The recording is written hour by
// hour before the clock starts.
// Counters: the status, the growth of the peak resident memory over the run
// against the signals the test reads, and the time of each stage as the
// info-level log shows it.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "application/analyze_passive.h"
#include "application_run.h"
#include "day_measures.h"
#include "log_stages.h"
#include "support/temp_directory.h"

namespace {

// The stages of the run as they begin in the log; each lasts until the next.
const std::vector<std::pair<std::string, std::string>> kPassiveStageStarts = {
    {"stages_1_4_s", "Entering qumo::AnalyzePassive::Analyze()"},
    {"foot_wear_time_s", "Entering EstimateWeartime("},
    {"foot_bouts_s", "Entering qumo::GaitWatchFeet::DetectGait()"},
    {"foot_spectrograms_s", "Entering qumo::GaitWatch::WriteGaitSpectrograms()"},
    {"ankle_wear_time_s", "Entering EstimateWeartime("},
    {"ankle_bouts_s", "Entering qumo::GaitWatchAnkles::DetectGait()"},
    {"ankle_spectrograms_s", "Entering qumo::GaitWatch::WriteGaitSpectrograms()"},
    {"range_of_motion_s", "Entering qumo::GaitRangeOfMotion"},
    {"heading_rate_turns_s", "Entering qumo::TurnDetector"},
    {"lumbar_turns_s", "Entering qumo::DetectTurns"},
    {"", "Leaving qumo::AnalyzePassive::Analyze()"}};

// The signals the test reads: accelerometer, gyroscope and orientation (10
// columns) of the feet, the wrists and the lumbar sensor, and the ankles'
// gyroscopes.
constexpr double kSignalColumns = 5 * 10 + 2 * 3;

void RunAnalyzePassiveDay(benchmark::State& state) {
  const double hours = static_cast<double>(state.range(0));
  const std::string input = qumo::bench::SimulatedDailyLifeDay(hours);
  qumo::testing::TempDirectory folder;
  const std::string log = folder.File("day.log");
  const std::vector<std::string> words{
      "AnalyzePassive", "-i", input, "-o", folder.File("output.h5"), "-l", log, "-L", "info"};
  qumo::bench::RunTest<qumo::AnalyzePassive>(state, words);
  const double samples = hours * 3600.0 * qumo::bench::kDayRate;
  qumo::bench::CountDay(state, hours, state.counters["peak_MiB"],
                        samples * kSignalColumns * sizeof(double) / (1024.0 * 1024.0));
  qumo::bench::CountStageSeconds(state, log, kPassiveStageStarts);
}
BENCHMARK(RunAnalyzePassiveDay)->Apply(qumo::bench::OverDayHours);

}  // namespace
