/*
 * Turns the model setting into an algorithm and runs the joint-angle calculation as one stage of
 * the test frame. RunKinematics does both, while a caller that already knows its algorithm can
 * start at TrackJointAngles.
 */
#include "application/kinematics_step.h"

#include "application/application.h"
#include "application/test_frame.h"
#include "foundation/message.h"

namespace qumo {

Kinovar::Algorithm KinematicsModel(const Application& application, const std::string& functionName) {
  if (application.model == "orientation") {
    return Kinovar::SensorOrientations;
  }
  if (application.model == "UKF") {
    return Kinovar::JointFilter;
  }
  // The comparisons are exact, so "ukf" ends here as well as an empty model.
  Raise(functionName, application.h5Output, application.h5Details, INVALID_ARGUMENT, "Unsupported model specified");
}

void TrackJointAngles(TestFrame& frame, const Application& application, Kinovar::Algorithm algorithm) {
  frame.Stage([&] {
    Kinovar::CalculateJointAngles(frame.Recording(), algorithm, application.h5CalibrationPose1,
                                  application.h5CalibrationPose2, application.alternativeLocations,
                                  application.doCalibration, "");
  });
}

void RunKinematics(TestFrame& frame, const Application& application) {
  // The model is resolved before the stage begins, so an unsupported one starts no calculation.
  TrackJointAngles(frame, application, KinematicsModel(application, frame.FunctionName()));
}

}  // namespace qumo
