// Stages that the walking tests share (walk, sway-and-walk, 360-degree turn):
// the lumbar orientation for review, the foot gait with the step times it
// hands on, the heading-rate turns, the first turn's start and the lumbar
// turns with the steps inside them. Each is one call that a test runs as one
// of its stages; failures leave as qumo::Message for the test's rule.
#pragma once

#include <armadillo>
#include <cstdint>
#include <memory>

namespace H5 {
class H5File;
}

namespace qumo {

class Application;

namespace monitors {
class MonitorSet;
}

// What the foot gait hands to the later stages, as epoch days; empty when the
// foot gait did not complete.
struct StepTimes {
  arma::vec allSteps;          // every detected step of both feet, ascending
  arma::mat validLinkedSteps;  // M x 2: left, right
  arma::mat validStridePairs;  // K x 4: left, right, next left, next right
};

// The foot gait on the whole recording, told the turn intervals (N x 2 epoch
// days, possibly empty). The step times are returned only after the whole
// pipeline ran.
StepTimes AnalyseFootGait(monitors::MonitorSet& recording, const arma::mat& turnEpochDays);

// Start and end epoch days of the heading-rate turns (N x 2); the detector
// writes its turn metrics and event to both files.
arma::mat HeadingRateTurns(monitors::MonitorSet& recording);

// A second heading-rate turn detection, its metrics recomputed with the
// steps (ascending epoch days; none when empty) and written to both files.
// Returns the first sample of the first turn in the segment, or the
// segment's last sample when no turn was found.
std::int32_t FirstTurnStart(monitors::MonitorSet& recording, const arma::vec& allSteps);

// The lumbar turns, each with the number of steps (epoch days, any shape;
// none when empty) from its start to its end, written with their legacy
// results to the output and then the details file.
void WriteLumbarTurns(monitors::MonitorSet& recording, const Application& test, const arma::mat& allSteps);

// The ranges of motion over the valid stride pairs (K x 4 epoch days; none
// measured when empty), with the joint angles already in the output file.
void AnalyseRangeOfMotion(monitors::MonitorSet& recording, const arma::mat& validStridePairs);

// The postural adjustment before the first step, searched up to the first
// turn's start (a sample of the segment; the whole segment when negative).
void AnalysePosturalAdjustment(monitors::MonitorSet& recording, std::int32_t firstTurnStart);

}  // namespace qumo
