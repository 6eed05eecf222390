#include "application/analyze_walk.h"

#include <armadillo>
#include <cstdint>
#include <set>

#include "ankle_gait/ankle_track.h"
#include "application/kinematics_step.h"
#include "application/lumbar_orientation.h"
#include "application/test_frame.h"
#include "application/walk_stages.h"
#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "realtime/gait_process_recording.h"
#include "recording/location.h"
#include "recording/monitor_set.h"
#include "turning/coordination_analysis.h"
#include "turning/turn_detector.h"

namespace qumo {
namespace {

constexpr double kShortestWalk = 5.0;  // s
// Durations come from epoch days, whose rounding near the present day is
// below a microsecond; a recording of exactly the shortest duration passes.
constexpr double kWalkDurationTolerance = 1.0e-6;  // s

void CheckWalkDuration(monitors::MonitorSet& recording, const Application& test) {
  const double duration = recording.GetDuration();
  if (duration < kShortestWalk - kWalkDurationTolerance) {
    Raise("AnalyzeWalk main()", test.h5Output, test.h5Details, INSUFFICIENT_RECORDING_DURATION,
          "The recording duration (" + NumberToString<double>("%3.1f", duration) +
              " s) was too short for gait analysis.");
  }
}

// Each location's arm coordination over the valid linked strides. One stage:
// a failing location ends the loop.
void AnalyseCoordination(monitors::MonitorSet& recording, const Application& test, const arma::mat& linkedSteps) {
  CoordinationAnalysis coordination(recording);
  coordination.stepEpochDays = linkedSteps;
  const std::set<monitors::Location> locations = recording.ParseLocations(test.sensorLocation);
  for (const monitors::Location location : locations) {
    coordination.analysisLocation = location;
    coordination.Analyze();
  }
}

}  // namespace

void AnalyzeWalk::Analyze() {
  TestFrame frame(*this, "qumo::AnalyzeWalk::Analyze()");
  monitors::MonitorSet& recording = frame.Recording();
  recording.WriteSensorData();
  CheckWalkDuration(recording, *this);
  recording.SetBiasRemoval(true);
  recording.SetStillAtStart(true);

  frame.Stage([&] { WriteMonitorHeadingRates(recording, h5Details); });

  if (h5Details && recording.IncludesMonitorLocation(monitors::LumbarSpine)) {
    frame.Stage([&] { WriteLumbarOrientation(recording, h5Details); });
  }

  // Lumbar turn intervals for the foot gait; empty when the detection failed.
  arma::mat turnEpochDays;
  frame.IgnoredStage([&] { turnEpochDays = HeadingRateTurns(recording); });

  StepTimes stepTimes;
  if (!realtimeAnalysis) {
    if (!frame.Stage([&] { stepTimes = AnalyseFootGait(recording, turnEpochDays); })) {
      QUMO_LOG_ERROR << "Something went wrong with the gait analysis. Continuing on.";
    }
  } else {
    // The real-time path is given no template file and leaves the step
    // times empty for the later stages.
    frame.Stage([&] { realtime::gait::ProcessRecording(recording, ""); });
  }

  if (!skipAnkleGait) {
    if (!frame.RecordedStage([&] { AnkleTrack(recording).Analyze(); })) {
      QUMO_LOG_ERROR << "Something went wrong with the gait analysis for ankles. Continuing on.";
    }
  }

  frame.Stage([&] { AnalyseCoordination(recording, *this, stepTimes.validLinkedSteps); });

  // Without a lumbar sensor the turn stages fail with the exempt codes and
  // the postural adjustment searches the whole recording.
  std::int32_t firstTurnStart = -1;
  frame.StageKeptUnless(MISSING_LUMBAR_FOR_TURN_DETECTION,
                        [&] { firstTurnStart = FirstTurnStart(recording, stepTimes.allSteps); });
  frame.StageKeptUnless(NEEDED_SENSOR_MISSING, [&] { WriteLumbarTurns(recording, *this, stepTimes.allSteps); });

  if (!frame.RecordedStage([&] { AnalysePosturalAdjustment(recording, firstTurnStart); })) {
    QUMO_LOG_DEBUG << "Something went wrong with the APA analysis. Continuing on.";
  }

  // Before the ranges of motion, which read the joint angles back from the
  // output file.
  if (kinematicsAnalysis) {
    RunKinematics(frame, *this);
  }

  frame.Stage([&] { AnalyseRangeOfMotion(recording, stepTimes.validStridePairs); });

  frame.Finish();
}

}  // namespace qumo
