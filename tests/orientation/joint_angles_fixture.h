// A simulated joint-motion trial written as an input recording, run through
// the joint-angle tracker, and read back: the output and details files of one
// run, and the simulator's truth at the recording's sample times.
#pragma once

#include <H5Cpp.h>

#include <armadillo>
#include <memory>
#include <string>
#include <vector>

#include "orientation/joint_angles.h"
#include "support/motion_simulator_joints.h"
#include "support/temp_directory.h"

namespace qumo::Kinovar::fixture {

// The output group of the joint angles.
inline const std::string kJointAnglesRoot = "/Processed/Joint Angles/";

struct TrialRun {
  double sampleRate = 128.0;
  std::vector<qumo::testing::JointTruth> truth;
  std::string outputPath;
  std::string detailsPath;
};

struct RunOptions {
  Algorithm algorithm = SensorOrientations;
  bool doCalibration = false;
  bool alternativeSensorLocations = false;
  std::string configFile;
  // Calibration poses written as separate recordings; Motion means none.
  qumo::testing::JointPose pose1 = qumo::testing::JointPose::Motion;
  qumo::testing::JointPose pose2 = qumo::testing::JointPose::Motion;
};

// Simulates the trial (and the calibration poses), runs CalculateJointAngles
// and closes the files.
TrialRun RunTrial(const qumo::testing::TempDirectory& folder, const qumo::testing::JointMotionSettings& motion,
                  const qumo::testing::SimulationSettings& simulation, const RunOptions& options);

// Noise of the checks: the simulated walks' (WalkNoise) and magnetometer
// noise 0.5.
qumo::testing::SimulationSettings NoisySettings(std::uint64_t seed);

// Angle (degrees) of conj(b_i) (x) a_i for every row, q and -q alike.
arma::vec AngleErrors(const arma::mat& a, const arma::mat& b);

}  // namespace qumo::Kinovar::fixture
