/*
 * Joins the walking stages through plain values over one shared recording. The step times that
 * AnalyseFootGait returns have the form that FirstTurnStart, WriteLumbarTurns and
 * AnalyseRangeOfMotion take, and the sample from FirstTurnStart is the limit
 * AnalysePosturalAdjustment expects.
 */
#include "application/walk_stages.h"

#include <string>
#include <vector>

#include "ankle_gait/gait_range_of_motion.h"
#include "application/application.h"
#include "balance/anticipatory_postural_adjustment.h"
#include "gait/gait_track.h"
#include "recording/location.h"
#include "recording/monitor_set.h"
#include "turning/lumbar_turns.h"
#include "turning/turn_detector.h"

namespace qumo {

StepTimes AnalyseFootGait(monitors::MonitorSet& recording, const arma::mat& turnEpochDays) {
  gt::GaitTrack gait(recording);
  gait.SetTurnEpochDays(turnEpochDays);
  gait.ProcessData();
  // Read only after ProcessData returns, so a failure there hands on no partial times.
  StepTimes times;
  times.allSteps = gait.GetAllStepsEpochDays();
  times.validLinkedSteps = gait.GetValidLinkedStepEpochDays();
  times.validStridePairs = gait.GetValidStridePairEpochDays();
  return times;
}

arma::mat HeadingRateTurns(monitors::MonitorSet& recording) {
  TurnDetector detector(recording);
  detector.DetectTurns();
  return detector.GetTurnEpochDays();
}

std::int32_t FirstTurnStart(monitors::MonitorSet& recording, const arma::vec& allSteps) {
  TurnDetector detector(recording);
  detector.DetectTurns();
  // Set before Analyze, which recomputes the turn metrics with these steps.
  detector.SetStepEpochDays(allSteps);
  detector.Analyze();
  if (detector.turns.empty()) {
    // Converted to signed before subtracting: 1000 samples give 999, and an empty segment gives -1
    // instead of wrapping round.
    return static_cast<std::int32_t>(recording.GetNoSamples()) - 1;
  }
  return static_cast<std::int32_t>(detector.turns.front().iStart);
}

void WriteLumbarTurns(monitors::MonitorSet& recording, const Application& test, const arma::mat& allSteps) {
  std::vector<LumbarTurn> turns = DetectTurns(recording);
  // Fills in the step counts in place, so it must precede both writes.
  FindStepsInTurns(turns, allSteps);
  WriteTurnResults(turns, test.h5Input, test.h5Output);
  WriteTurnResults(turns, test.h5Input, test.h5Details);
}

void AnalyseRangeOfMotion(monitors::MonitorSet& recording, const arma::mat& validStridePairs) {
  GaitRangeOfMotion rangeOfMotion(recording);
  rangeOfMotion.validStridePairEpochDays = validStridePairs;
  rangeOfMotion.Analyze();
}

void AnalysePosturalAdjustment(monitors::MonitorSet& recording, std::int32_t firstTurnStart) {
  AnticipatoryPosturalAdjustment adjustment(recording);
  adjustment.SetFirstTurnStart(firstTurnStart);
  adjustment.Analyze();
}

}  // namespace qumo
