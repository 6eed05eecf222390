#include "application/analyze_walk.h"

#include <armadillo>

#include "ankle_gait/ankle_track.h"
#include "ankle_gait/gait_range_of_motion.h"
#include "application/kinematics_step.h"
#include "application/lumbar_orientation.h"
#include "application/test_frame.h"
#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "gait/gait_track.h"
#include "recording/location.h"
#include "recording/monitor_set.h"

namespace qumo {
namespace {

constexpr double kShortestDuration = 5.0;  // s
// Durations come from epoch days, whose rounding near the present day is
// below a microsecond; a recording of exactly the shortest duration passes.
constexpr double kDurationTolerance = 1.0e-6;  // s

// What the foot gait hands to the later stages, as epoch days.
struct StepTimes {
  arma::vec allSteps;          // every detected step of both feet, ascending
  arma::mat validLinkedSteps;  // M x 2: left, right
  arma::mat validStridePairs;  // K x 4: left, right, next left, next right
};

void CheckDuration(monitors::MonitorSet& recording, const Application& test) {
  const double duration = recording.GetDuration();
  if (duration < kShortestDuration - kDurationTolerance) {
    Raise("AnalyzeWalk main()", test.h5Output, test.h5Details, INSUFFICIENT_RECORDING_DURATION,
          "The recording duration (" + NumberToString<double>("%3.1f", duration) +
              " s) was too short for gait analysis.");
  }
}

// The step times are assigned only after the whole pipeline ran, so a failed
// foot gait leaves the later stages with empty ones.
StepTimes AnalyseFootGait(monitors::MonitorSet& recording, const arma::mat& turnEpochDays) {
  gt::GaitTrack gait(recording);
  gait.SetTurnEpochDays(turnEpochDays);
  gait.ProcessData();
  StepTimes times;
  times.allSteps = gait.GetAllStepsEpochDays();
  times.validLinkedSteps = gait.GetValidLinkedStepEpochDays();
  times.validStridePairs = gait.GetValidStridePairEpochDays();
  return times;
}

}  // namespace

void AnalyzeWalk::Analyze() {
  TestFrame frame(*this, "qumo::AnalyzeWalk::Analyze()");
  monitors::MonitorSet& recording = frame.Recording();
  recording.WriteSensorData();
  CheckDuration(recording, *this);
  recording.SetBiasRemoval(true);
  recording.SetStillAtStart(true);

  if (h5Details && recording.IncludesMonitorLocation(monitors::LumbarSpine)) {
    frame.Stage([&] { WriteLumbarOrientation(recording, h5Details); });
  }

  // Lumbar turn intervals for the foot gait; empty when no turn detection ran.
  const arma::mat turnEpochDays;
  StepTimes stepTimes;
  if (!realtimeAnalysis) {
    if (!frame.Stage([&] { stepTimes = AnalyseFootGait(recording, turnEpochDays); })) {
      QUMO_LOG_ERROR << "Something went wrong with the gait analysis. Continuing on.";
    }
  } else {
    frame.Stage([&] {
      Raise(frame.FunctionName(), UNDEVELOPED_FUNCTIONALITY, "Real-time gait analysis is not available in this build.");
    });
  }

  if (!skipAnkleGait) {
    if (!frame.RecordedStage([&] { AnkleTrack(recording).Analyze(); })) {
      QUMO_LOG_ERROR << "Something went wrong with the gait analysis for ankles. Continuing on.";
    }
  }

  // Before the ranges of motion, which read the joint angles back from the
  // output file.
  if (kinematicsAnalysis) {
    RunKinematics(frame, *this);
  }

  frame.Stage([&] {
    GaitRangeOfMotion rangeOfMotion(recording);
    rangeOfMotion.validStridePairEpochDays = stepTimes.validStridePairs;
    rangeOfMotion.Analyze();
  });

  frame.Finish();
}

}  // namespace qumo
