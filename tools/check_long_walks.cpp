// Runs the long-walk checks of both gait pipelines against the simulator's
// truth, for developers: noisy walks of 1 and 2 hours, seeds 1 to 3, without
// and with a gyroscope offset of 0.1 deg/s per axis left after de-biasing,
// through the ankle gait and the foot gait (as the walk test runs it on the
// feet). One line per case: the straight stride pairs and how many are
// missing, the median stride length's error in the first, middle and last ten
// minutes, the straight steps with a problem, the analysis time and what falls
// short (with the passes missing pairs). Exit status 1 when any case falls short.
// The suite keeps one seed of the hour; this tool runs the whole matrix.
//
//   check_long_walks [--pipeline ankle|foot] [--seed 2] [--minutes 120] [--offset yes|no]
#include <tclap/CmdLine.h>

#include <cstdio>
#include <string>
#include <vector>

#include "analysis_tool.h"
#include "support/long_walk_check.h"

int main(int argc, char** argv) {
  return qumo::tools::RunAnalysisTool([&] {
    TCLAP::CmdLine cmd("Long simulated walks through both gait pipelines against the truth", ' ', "1.0");
    TCLAP::ValueArg<std::string> pipelineArg("p", "pipeline", "ankle or foot; both when not given", false, "", "name",
                                             cmd);
    TCLAP::ValueArg<int> seedArg("s", "seed", "One seed; 1 to 3 when not given", false, 0, "seed", cmd);
    TCLAP::ValueArg<int> minutesArg("m", "minutes", "One duration; 60 and 120 when not given", false, 0, "minutes",
                                    cmd);
    TCLAP::ValueArg<std::string> offsetArg("", "offset", "yes or no; both when not given", false, "", "yes|no", cmd);
    cmd.parse(argc, argv);
    qumo::Logging::InitError();

    using qumo::testing::LongWalkPipeline;
    std::vector<LongWalkPipeline> pipelines = {LongWalkPipeline::AnkleGait, LongWalkPipeline::FootGait};
    if (pipelineArg.getValue() == "ankle") pipelines = {LongWalkPipeline::AnkleGait};
    if (pipelineArg.getValue() == "foot") pipelines = {LongWalkPipeline::FootGait};
    std::vector<int> seeds = {1, 2, 3};
    if (seedArg.getValue() > 0) seeds = {seedArg.getValue()};
    std::vector<int> minutes = {60, 120};
    if (minutesArg.getValue() > 0) minutes = {minutesArg.getValue()};
    std::vector<bool> offsets = {false, true};
    if (!offsetArg.getValue().empty()) offsets = {offsetArg.getValue() == "yes"};

    int failed = 0;
    // Stride length errors in %; "flagged": straight steps with a problem.
    std::printf("%-9s %-28s %6s %6s %7s %7s %7s %7s %6s %8s  %s\n", "pipeline", "case", "passes", "pairs", "missing",
                "first%", "middle%", "last%", "flagged", "seconds", "checks");
    for (const LongWalkPipeline pipeline : pipelines) {
      for (const int duration : minutes) {
        for (const bool offset : offsets) {
          for (const int seed : seeds) {
            const qumo::testing::LongWalkCase walk{static_cast<std::uint64_t>(seed), 60.0 * duration, offset};
            const qumo::testing::LongWalkFigures f = qumo::testing::CheckLongWalk(pipeline, walk);
            const std::string shortfalls = qumo::testing::LongWalkShortfalls(f);
            std::printf("%-9s %-28s %6d %6d %7d %7.2f %7.2f %7.2f %6d %8.1f  %s\n",
                        qumo::testing::LongWalkPipelineName(pipeline).c_str(),
                        qumo::testing::LongWalkCaseName(walk).c_str(), f.passes, f.straightStridePairs,
                        f.missingStridePairs, 100.0 * f.strideLengthError[0], 100.0 * f.strideLengthError[1],
                        100.0 * f.strideLengthError[2], static_cast<int>(f.flaggedStraightSteps.size()),
                        f.analysisSeconds, shortfalls.empty() ? "ok" : shortfalls.c_str());
            std::fflush(stdout);
            failed += shortfalls.empty() ? 0 : 1;
          }
        }
      }
    }
    return failed == 0 ? 0 : 1;
  });
}
