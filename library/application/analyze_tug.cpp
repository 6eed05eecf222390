#include "application/analyze_tug.h"

#include <vector>

#include "application/kinematics_step.h"
#include "application/test_frame.h"
#include "recording/epoch_days.h"
#include "recording/monitor_set.h"
#include "transitions/postural_transitions_analyzer.h"
#include "turning/lumbar_turns.h"
#include "turning/turn_detector.h"

namespace qumo {

void AnalyzeTUG::Analyze() {
  TestFrame frame(*this, "qumo::AnalyzeTUG::Analyze()");
  monitors::MonitorSet& recording = frame.Recording();
  recording.SetStartDelay(startDelay);
  recording.SetEndDelay(endDelay);
  // A trial is timed by counting samples: a hole in it would become turn,
  // walk and transition time.
  time::RefuseTimeGaps(recording, "qumo::AnalyzeTUG::Analyze()");
  recording.WriteSensorData();
  // Empty while the turn stage fails or finds no turn: the transitions are
  // then not split by turn.
  arma::mat turnEpochDays;
  frame.Stage([&] {
    TurnDetector detector(recording);
    detector.mergeInto180 = true;
    // This test gives the detector no step times: with the flag on, every
    // turn metric would be marked as a turn without regular steps.
    detector.flagNonWalkingTurns = false;
    detector.DetectTurns();
    turnEpochDays = detector.GetTurnEpochDays();
  });
  frame.Stage([&] {
    PosturalTransitionsAnalyzer analyzer(recording);
    analyzer.configFilePath = configFile;
    analyzer.AnalyzeTUG(turnEpochDays);
  });
  frame.Stage([&] {
    const std::vector<LumbarTurn> turns = DetectTurns(recording);
    WriteTurnResults(turns, h5Input, h5Output);
    WriteTurnResults(turns, h5Input, h5Details);
  });
  if (kinematicsAnalysis) {
    RunKinematics(frame, *this);
  }
  frame.Finish();
}

}  // namespace qumo
