// Runs of the walk test's run sequence (RunApplication) on simulated
// 10-minute walks, kinematics off and without a details file: its time, its
// peak memory, and the time of each stage as the info-level log shows it.
// RunAnalyzeWalk: passes of 15 strides with feet, ankles, lumbar and sternum
// sensors. RunAnalyzeWalkFull: the full walk of the walk test's checks
// (passes of 5 strides, sternum and wrists, a postural adjustment), through
// every stage of the test.
#include "application/analyze_walk.h"

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "application_run.h"
#include "log_stages.h"
#include "walk_recording.h"

namespace {

// Straight passes of 15 strides with turns, as many as fill ten minutes.
std::string WriteTenMinuteWalk(const qumo::testing::TempDirectory& folder) {
  qumo::testing::WalkingSettings walking;
  walking.stridesPerPass = 15;
  walking.sternum = true;
  return qumo::bench::WriteWalk(folder, walking, qumo::testing::WalkingScenario);
}

// The full walk of the walk test's checks for ten minutes: passes of 5
// strides with a 180-degree turn after each, sternum and wrist sensors, a
// 0.03 m postural adjustment before the first step.
std::string WriteTenMinuteFullWalk(const qumo::testing::TempDirectory& folder) {
  qumo::testing::WalkingSettings walking;
  walking.stridesPerPass = 5;
  walking.sternum = true;
  walking.wrists = true;
  walking.apaShift = 0.03;
  return qumo::bench::WriteWalk(folder, walking, qumo::testing::WalkingScenario);
}

// The stages of the run as they begin in the log; each lasts until the next.
const std::vector<std::pair<std::string, std::string>> kStageStarts = {
    {"stages_1_4_s", "Entering qumo::AnalyzeWalk::Analyze()"},
    {"foot_gait_s", "Entering qumo::gt::GaitTrack::GaitTrack("},
    {"ankle_gait_s", "Entering qumo::AnkleTrack::Analyze()"},
    {"range_of_motion_s", "Entering qumo::GaitRangeOfMotion::GaitRangeOfMotion("},
    {"", "Leaving qumo::AnalyzeWalk::Analyze()"}};

// The stages of the full walk test: every stage of the walk, kinematics off.
const std::vector<std::pair<std::string, std::string>> kFullWalkStageStarts = {
    {"stages_1_4_s", "Entering qumo::AnalyzeWalk::Analyze()"},
    {"heading_rates_s", "Entering qumo::WriteMonitorHeadingRates"},
    {"heading_rate_turns_s", "Entering qumo::TurnDetector"},
    {"foot_gait_s", "Entering qumo::gt::GaitTrack"},
    {"ankle_gait_s", "Entering qumo::AnkleTrack"},
    {"coordination_s", "Entering qumo::CoordinationAnalysis"},
    {"first_turn_start_s", "Entering qumo::TurnDetector"},
    {"lumbar_turns_s", "Entering qumo::DetectTurns"},
    {"postural_adjustment_s", "Entering qumo::AnticipatoryPosturalAdjustment"},
    {"range_of_motion_s", "Entering qumo::GaitRangeOfMotion"},
    {"", "Leaving qumo::AnalyzeWalk::Analyze()"}};

// One run of the walk test on the walk `write` makes, without a details file.
template <typename Write>
void RunWalkTest(benchmark::State& state, Write write,
                 const std::vector<std::pair<std::string, std::string>>& stageStarts) {
  qumo::testing::TempDirectory folder;
  const std::string input = write(folder);
  const std::string log = folder.File("walk.log");
  const std::vector<std::string> words{"AnalyzeWalk", "-i", input, "-o",  folder.File("output.h5"),
                                       "-l",          log,  "-L",  "info"};
  qumo::bench::RunTest<qumo::AnalyzeWalk>(state, words);
  qumo::bench::CountStageSeconds(state, log, stageStarts);
}

void RunAnalyzeWalk(benchmark::State& state) { RunWalkTest(state, WriteTenMinuteWalk, kStageStarts); }
BENCHMARK(RunAnalyzeWalk)->Unit(benchmark::kSecond)->Iterations(1);

void RunAnalyzeWalkFull(benchmark::State& state) { RunWalkTest(state, WriteTenMinuteFullWalk, kFullWalkStageStarts); }
BENCHMARK(RunAnalyzeWalkFull)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
