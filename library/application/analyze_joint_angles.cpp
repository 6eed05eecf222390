#include "application/analyze_joint_angles.h"

#include "application/kinematics_step.h"
#include "application/test_frame.h"
#include "recording/analysis_setup.h"
#include "recording/monitor_set.h"

namespace qumo {

void AnalyzeJointAngles::Analyze() {
  TestFrame frame(*this, "qumo::AnalyzeJointAngles::Analyze()");
  // The locations are not used, but an invalid code still fails the test.
  frame.Recording().ParseLocations(sensorLocation);
  const Kinovar::Algorithm algorithm = KinematicsModel(*this, frame.FunctionName());
  frame.Recording().SetStartDelay(startDelay);
  frame.Recording().SetEndDelay(endDelay);
  WriteDuration(frame.Recording());
  TrackJointAngles(frame, *this, algorithm);
  frame.Finish();
}

}  // namespace qumo
