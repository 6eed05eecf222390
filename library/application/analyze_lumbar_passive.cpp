#include "application/analyze_lumbar_passive.h"

#include "application/test_frame.h"
#include "passive/actigraphy.h"
#include "recording/monitor_set.h"
#include "turning/turn_detector.h"

namespace qumo {

void AnalyzeLumbarPassive::Analyze() {
  TestFrame frame(*this, "qumo::AnalyzeLumbarPassive::Analyze()");
  monitors::MonitorSet& recording = frame.Recording();
  recording.SetBiasRemoval(false);
  frame.Stage([&] {
    TurnDetector detector(recording);
    // No foot steps are given: no turn can be judged by its steps.
    detector.flagNonWalkingTurns = false;
    detector.Analyze();
    detector.WriteHaldenOutput();
  });
  frame.Stage([&] {
    Actigraphy actigraphy(recording);
    actigraphy.SetLocation(monitors::LumbarSpine);
    actigraphy.Analyze();
    actigraphy.WriteHaldenOutput();
  });
  frame.Finish();
}

}  // namespace qumo
