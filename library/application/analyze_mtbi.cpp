/*
 * Takes one of two separate paths through the recording: a real-time replay that returns early, or
 * the full analysis. In the full analysis, the lumbar turns found by one stage are passed through
 * a local vector to the head-movement stage, so their order matters.
 */
#include "application/analyze_mtbi.h"

#include <cmath>
#include <vector>

#include "application/kinematics_step.h"
#include "application/test_frame.h"
#include "balance/head_movement.h"
#include "foundation/message.h"
#include "gait/gait_track.h"
#include "orientation/joint_angles.h"
#include "realtime/gait_process_recording.h"
#include "realtime/mtbi_process_recording.h"
#include "recording/location.h"
#include "recording/monitor_set.h"
#include "turning/lumbar_turns.h"

namespace qumo {

void AnalyzeMTBI::Analyze() {
  TestFrame frame(*this, "qumo::AnalyzeMTBI::Analyze()");
  monitors::MonitorSet& recording = frame.Recording();
  const bool lumbarPresent = recording.IncludesMonitorLocation(monitors::LumbarSpine);

  if (realtimeAnalysis) {
    // The head-movement replay first; the gait replay only after it
    // succeeded, and only with both feet.
    const bool headDone = frame.Stage(
        [&] { realtime::mtbi::ProcessMTBIRecording(h5Input, h5Output, 60.0, h5Details, horizontal, turns); });
    if (headDone && recording.IncludesMonitorLocation(monitors::LeftFoot) &&
        recording.IncludesMonitorLocation(monitors::RightFoot)) {
      frame.Stage([&] { realtime::gait::ProcessRecording(recording, ""); });
    }
    // The early return needs its own Finish(), or a failure kept by the replay stages would never
    // be thrown.
    frame.Finish();
    return;
  }

  // Resolved outside Stage() and before the first stage, so an unknown model stops the test before
  // any angle is computed.
  const Kinovar::Algorithm algorithm = KinematicsModel(*this, frame.FunctionName());
  // The neck angles are always needed, with calibration and without a
  // configuration file, whatever -k and -n say.
  frame.Stage([&] {
    Kinovar::CalculateJointAngles(recording, algorithm, h5CalibrationPose1, h5CalibrationPose2, alternativeLocations,
                                  true, "");
  });

  // Stays empty when turns were not requested or their detection failed; the head-movement stage
  // runs either way and receives the empty list.
  std::vector<LumbarTurn> turnsLumbar;
  if (turns) {
    frame.Stage([&] { turnsLumbar = DetectTurns(recording); });
  }

  frame.Stage([&] {
    tbi analyser(recording);
    if (vertical) {
      analyser.CalculateVerticalAngles(turnsLumbar);
    }
    if (horizontal) {
      analyser.CalculateHorizontalAngles(turnsLumbar);
    }
    // Runs whichever head direction was chosen. The delays are cut to whole numbers, toward zero:
    // a start delay of 2.9 is passed as 2.
    analyser.CalculateSwayExtremes(true, static_cast<int>(std::trunc(startDelay)),
                                   static_cast<int>(std::trunc(endDelay)), lumbarPresent);
  });

  if (recording.IncludesMonitorLocation(monitors::LeftFoot) && recording.IncludesMonitorLocation(monitors::RightFoot) &&
      !skipGait) {
    frame.Stage([&] {
      gt::GaitTrack gait(recording);
      gait.ProcessData();
    });
  }

  frame.Finish();
}

}  // namespace qumo
