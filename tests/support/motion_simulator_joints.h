// Joint motion for the motion simulator: a whole body of 15 sensor-carrying
// segments (pelvis, trunk, head, both legs with feet, both arms with hands)
// linked by 14 joints, each joint turning its distal segment by three
// anatomical angles. The pelvis carries the lumbar sensor, bounces and turns,
// so lever-arm accelerations and headings are not trivial. Segment frames are
// x forward, y up, z to the right for both sides; a joint quaternion is
// qY (x) qX (x) qZ of the rotation angles about the proximal segment's axes
// (qY (x) qZ (x) qX for the wrists). The sign of each rotation follows from
// the anatomy of its angle (knee flexion moves the heel toward the buttock,
// hip flexion the knee forward, dorsiflexion the toes up, elbow flexion the
// hand toward the shoulder, abduction away from the midline; palms face the
// body at the neutral pose).
#pragma once

#include <armadillo>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/motion_simulator.h"
#include "support/motion_simulator_scenarios.h"

namespace qumo::testing {

enum class JointPose {
  // Standing still, then every joint moves, then still again.
  Motion,
  // Calibration poses, still throughout.
  Standing,
  // The whole body tilted back by 40 degrees about the lateral axis.
  TiltTable,
  // Hips and knees at 90 degrees of flexion, feet flat, trunk upright.
  Sitting
};

struct JointMotionSettings {
  JointPose pose = JointPose::Motion;
  double neutralStart = 5.0;  // s, Motion: all joint angles 0
  double motion = 30.0;       // s, Motion
  double stillEnd = 5.0;      // s, Motion
  double poseDuration = 5.0;  // s, calibration poses
  // Phases of the joint motions.
  std::uint64_t seed = 1;
  // The sensors of the scenario.
  std::vector<SensorSite> sites = {SensorSite::LumbarSpine,   SensorSite::Sternum,       SensorSite::Forehead,
                                   SensorSite::LeftUpperLeg,  SensorSite::RightUpperLeg, SensorSite::LeftLowerLeg,
                                   SensorSite::RightLowerLeg, SensorSite::LeftFoot,      SensorSite::RightFoot,
                                   SensorSite::LeftUpperArm,  SensorSite::RightUpperArm, SensorSite::LeftWrist,
                                   SensorSite::RightWrist,    SensorSite::LeftHand,      SensorSite::RightHand};
};

// The joints of the body: name ("Knee/Left"), proximal and distal site.
struct JointDefinition {
  std::string name;
  SensorSite proximal;
  SensorSite distal;
  // The names of the X, Y and Z angles (empty: no anatomical meaning).
  std::array<std::string, 3> angleNames;
};
const std::vector<JointDefinition>& BodyJoints();

double JointScenarioDuration(const JointMotionSettings& settings);

// The sensors of the settings on the moving body.
Scenario JointMotionScenario(const JointMotionSettings& settings);

// Truth of one joint at the given times: the joint quaternion (proximal
// segment to distal segment, conj(S_proximal) (x) S_distal of the segment
// orientations, N x 4) and the anatomical angles X, Y, Z in degrees (N x 3),
// positive in the direction their name gives first.
struct JointTruth {
  std::string name;
  arma::mat quaternion;
  arma::mat angles;
};
std::vector<JointTruth> JointMotionTruth(const JointMotionSettings& settings, const arma::vec& times);

// The joint quaternion of anatomical angles X, Y, Z (degrees, one row per
// sample) for the joint named, recomposed by the anatomical rotation signs.
arma::mat ComposeJointQuaternions(const std::string& joint, const arma::mat& angles);

// Motion of a site's segment (orientation segment frame to earth) and of its
// sensor's position.
BodyMotion SegmentMotion(const JointMotionSettings& settings, SensorSite site, const arma::vec& times);

// The specific force (acceleration minus gravity, as an accelerometer at the
// joint centre fixed to the proximal segment reads it) in the proximal
// segment's frame, N x 3.
arma::mat JointCentreSpecificForce(const JointMotionSettings& settings, const std::string& joint,
                                   const arma::vec& times);

}  // namespace qumo::testing
