// The joint-angle step that test classes run when kinematics are requested
// (and the joint-angle test always): the model named by -m is checked first,
// outside any stage, and the tracker then runs as one captured stage with
// the application's calibration poses and switches.
#pragma once

#include <string>

#include "orientation/joint_angles.h"

namespace qumo {

class Application;
class TestFrame;

// The tracker's algorithm for the application's `model`: "orientation" the
// sensors' own orientation streams, "UKF" the joint filter, compared exactly
// (case included). Any other name fails the test at once: INVALID_ARGUMENT
// "Unsupported model specified" from `functionName`, logged, written to the
// details and then the output file, and thrown.
Kinovar::Algorithm KinematicsModel(const Application& application, const std::string& functionName);

// The captured stage: the joint angles of every joint with sensors on both
// segments, written to the output and details files, with no configuration
// file.
void TrackJointAngles(TestFrame& frame, const Application& application, Kinovar::Algorithm algorithm);

// KinematicsModel with the frame's function name, then TrackJointAngles.
void RunKinematics(TestFrame& frame, const Application& application);

}  // namespace qumo
