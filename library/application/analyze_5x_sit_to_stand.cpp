/*
 * Stores both delays on the recording before the analyser is built on it, then runs the analysis
 * as a stage whose failure waits for Finish(), so that requested joint angles are still tracked.
 */
#include "application/analyze_5x_sit_to_stand.h"

#include "application/kinematics_step.h"
#include "application/test_frame.h"
#include "recording/monitor_set.h"
#include "transitions/postural_transitions_analyzer.h"

namespace qumo {

void Analyze5xSitToStand::Analyze() {
  TestFrame frame(*this, "qumo::Analyze5xSitStand::Analyze()");
  monitors::MonitorSet& recording = frame.Recording();
  recording.SetStartDelay(startDelay);
  recording.SetEndDelay(endDelay);
  frame.Stage([&] {
    PosturalTransitionsAnalyzer analyzer(recording);
    // Set before the analysis call, which takes no arguments of its own.
    analyzer.configFilePath = configFile;
    analyzer.Analyze5xSitStand();
  });
  if (kinematicsAnalysis) {
    RunKinematics(frame, *this);
  }
  frame.Finish();
}

}  // namespace qumo
