// Long simulated walks (an hour or more of back-and-forth passes with
// standing between them) analysed by the ankle gait and by the foot gait as
// the walk test runs it on the feet alone, and measured against the truth:
// which straight stride pairs are missing, the median stride length early,
// midway and late in the walk, and the steps of straight walking that carry a
// problem. Shared by the tests and the tool that runs the whole matrix.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/motion_simulator_scenarios.h"

namespace qumo::testing {

enum class LongWalkPipeline { AnkleGait, FootGait };

struct LongWalkCase {
  std::uint64_t seed = 1;
  double duration = 3600.0;  // s
  // A gyroscope offset of 0.1 deg/s on each axis of every sensor, standing for
  // what de-biasing leaves: the foot gait then runs without de-biasing.
  bool gyroscopeOffset = false;
};

// "AnkleGait" or "FootGait".
std::string LongWalkPipelineName(LongWalkPipeline pipeline);
// "seed 1, 60 min, offset 0.1 deg/s" and the like.
std::string LongWalkCaseName(const LongWalkCase& walk);

// The walk of a case: passes of 20 strides, 180-degree turns with 10 s of
// standing after each, filling the duration, the ankle sensors on the ankle
// joints; noise of a body-worn sensor (accelerometer 0.05 m/s2, gyroscope
// 0.01 rad/s).
WalkingSettings LongWalkSettings(const LongWalkCase& walk);

// A stride pair as four steps (s): left, right, next left, next right.
using StepQuadruple = std::array<double, 4>;

// The straight stride pairs of a walk's truth: four consecutive swings of
// alternate feet, left first, each ending in straight walking (neither the
// first nor the last swing of its foot in its pass, and more than a stride
// time from every turn). Each swing as its toe-off and contact (s).
struct TrueStridePair {
  int pass = 0;
  std::array<std::array<double, 2>, 4> swings;
};
std::vector<TrueStridePair> StraightStridePairs(const GroundTruth& truth);

// A stride length of the analysis: its foot, its row's time (s, halfway
// between the stride's contacts) and its length (m).
struct FoundStride {
  Foot foot = Foot::Left;
  double time = 0.0;
  double length = 0.0;
};

// A step of the analysis that carries a problem: its foot, time (s) and
// problems (the ankle gait's problem numbers, the foot gait's validity bits).
struct FlaggedStep {
  Foot foot = Foot::Left;
  double time = 0.0;
  std::string problems;
};

struct LongWalkFigures {
  // Empty when the analysis completed; otherwise its message.
  std::string failure;
  int passes = 0;
  int straightStridePairs = 0;
  int missingStridePairs = 0;
  // Passes (from 0) with at least one missing straight stride pair.
  std::vector<int> passesMissingPairs;
  // Median stride length of the analysis over the median of the true
  // straight strides, minus 1, in the first, middle and last ten minutes.
  std::array<double, 3> strideLengthError{};
  // Steps found in straight swings that carry a problem (ankle gait) or an
  // invalid flag (foot gait); the truth has none there.
  std::vector<FlaggedStep> flaggedStraightSteps;
  double analysisSeconds = 0.0;
};

// What the figures fall short of, one clause each ("3 straight stride pairs
// missing", "stride length 3.4 % off in the last ten minutes", ...): every
// straight stride pair found, the median stride length within 3 % of the
// truth in each stretch, no straight step with a problem. Empty when met.
std::string LongWalkShortfalls(const LongWalkFigures& figures);

// Simulates the case's walk with the pipeline's sensors, runs the pipeline
// and measures it against the truth.
LongWalkFigures CheckLongWalk(LongWalkPipeline pipeline, const LongWalkCase& walk);

// The same for any walk (seeded by its settings), noisy, with or without the
// gyroscope offset.
LongWalkFigures CheckWalkAgainstTruth(LongWalkPipeline pipeline, const WalkingSettings& settings, bool gyroscopeOffset);

// Measures what an analysis found against the truth of a walk lasting
// `duration` seconds.
LongWalkFigures MeasureAgainstTruth(const GroundTruth& truth, double duration,
                                    const std::vector<StepQuadruple>& stridePairs,
                                    const std::vector<FoundStride>& strides, const std::vector<FlaggedStep>& flagged);

}  // namespace qumo::testing
