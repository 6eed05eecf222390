/*
 * Runs the turn test as separate stages of one TestFrame, so a failure in one is kept until
 * Finish() and the next still runs. Bias removal is set before the sensor data is written or a
 * turn is sought.
 */
#include "application/analyze_360_turn.h"

#include <vector>

#include "application/kinematics_step.h"
#include "application/lumbar_orientation.h"
#include "application/test_frame.h"
#include "application/walk_stages.h"
#include "foundation/message.h"
#include "recording/location.h"
#include "recording/monitor_set.h"
#include "turning/lumbar_turns.h"

namespace qumo {

void Analyze360Turn::Analyze() {
  TestFrame frame(*this, "qumo::Analyze360Turn::Analyze()");
  monitors::MonitorSet& recording = frame.Recording();
  recording.SetBiasRemoval(true);
  recording.WriteSensorData();
  // Lacking the details file or the lumbar sensor skips only this output; the turn detection below
  // still runs.
  if (h5Details && recording.IncludesMonitorLocation(monitors::LumbarSpine)) {
    frame.Stage([&] { WriteLumbarOrientation(recording, h5Details); });
  }
  // The turn is this test's one measurement: without it the test fails.
  frame.Stage([&] {
    if (DetectTurns(recording).empty()) {
      Raise(frame.FunctionName(), NO_TURNS_DETECTED, "No turn was detected in the recording.");
    }
  });
  // Stays outside Stage(), since an unknown joint-angle model must end the test at once.
  if (kinematicsAnalysis) {
    RunKinematics(frame, *this);
  }
  frame.Finish();
}

}  // namespace qumo
