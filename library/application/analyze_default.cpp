#include "application/analyze_default.h"

#include "application/kinematics_step.h"
#include "application/test_frame.h"
#include "recording/analysis_setup.h"
#include "recording/monitor_set.h"

namespace qumo {

void AnalyzeDefault::Analyze() {
  TestFrame frame(*this, "qumo::AnalyzeDefault::Analyze()");
  // The locations are not used, but an invalid code still fails the test.
  frame.Recording().ParseLocations(sensorLocation);
  frame.Recording().SetStartDelay(startDelay);
  frame.Recording().SetEndDelay(endDelay);
  WriteDuration(frame.Recording());
  if (kinematicsAnalysis) {
    RunKinematics(frame, *this);
  }
  frame.Finish();
}

}  // namespace qumo
