// One run of the walk test's run sequence (RunApplication) on a simulated
// 10-minute walk with feet, ankles, lumbar and sternum sensors, kinematics
// off and without a details file: its time, its peak memory, and the time of
// each stage as the info-level log shows it.
#include "application/analyze_walk.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "day_recording.h"
#include "foundation/logging.h"
#include "walk_recording.h"

namespace {

// Straight passes of 15 strides with turns, as many as fill ten minutes.
std::string WriteTenMinuteWalk(const qumo::testing::TempDirectory& folder) {
  qumo::testing::WalkingSettings walking;
  walking.stridesPerPass = 15;
  walking.sternum = true;
  return qumo::bench::WriteWalk(folder, walking, qumo::testing::WalkingScenario);
}

// Seconds of the day of a log line ("YYYY-MM-DD hh:mm:ss,mmm ..."), or -1.
double LineSeconds(const std::string& line) {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  int milliseconds = 0;
  if (std::sscanf(line.c_str(), "%*d-%*d-%*d %d:%d:%d,%d", &hours, &minutes, &seconds, &milliseconds) != 4) {
    return -1.0;
  }
  return hours * 3600.0 + minutes * 60.0 + seconds + milliseconds / 1000.0;
}

// The stages of the run as they begin in the log; each lasts until the next.
const std::vector<std::pair<std::string, std::string>> kStageStarts = {
    {"stages_1_4_s", "Entering qumo::AnalyzeWalk::Analyze()"},
    {"foot_gait_s", "Entering qumo::gt::GaitTrack::GaitTrack("},
    {"ankle_gait_s", "Entering qumo::AnkleTrack::Analyze()"},
    {"range_of_motion_s", "Entering qumo::GaitRangeOfMotion::GaitRangeOfMotion("},
    {"", "Leaving qumo::AnalyzeWalk::Analyze()"}};

void RunAnalyzeWalk(benchmark::State& state) {
  qumo::testing::TempDirectory folder;
  const std::string input = WriteTenMinuteWalk(folder);
  const std::string log = folder.File("walk.log");
  const std::vector<std::string> words{"AnalyzeWalk", "-i", input, "-o",  folder.File("output.h5"),
                                       "-l",          log,  "-L",  "info"};
  qumo::bench::ResetPeakResident();
  const double baseline = qumo::bench::PeakResidentMiB();
  int status = -1;
  for (auto _ : state) {
    qumo::AnalyzeWalk test;
    test.SetInputArguments(words);
    status = test.RunApplication();
  }
  qumo::Logging::InitError();
  state.counters["status"] = status;
  state.counters["peak_MiB"] = qumo::bench::PeakResidentMiB() - baseline;

  std::vector<double> starts(kStageStarts.size(), -1.0);
  std::ifstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    for (std::size_t stage = 0; stage < kStageStarts.size(); ++stage) {
      if (starts[stage] < 0.0 && line.find(kStageStarts[stage].second) != std::string::npos) {
        starts[stage] = LineSeconds(line);
      }
    }
  }
  for (std::size_t stage = 0; stage + 1 < kStageStarts.size(); ++stage) {
    if (starts[stage] >= 0.0 && starts[stage + 1] >= 0.0) {
      state.counters[kStageStarts[stage].first] = starts[stage + 1] - starts[stage];
    }
  }
}
BENCHMARK(RunAnalyzeWalk)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
