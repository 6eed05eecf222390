/*
 * Answers lookups about the 14 joints from constant tables: name to joint and back, the two sensor
 * locations of a joint, and the lever arm from a sensor to a joint centre. The joint table is
 * indexed directly by the enumeration value, while a separate list fixes the order in which joints
 * are handed out. FindJointsInRecording filters what AllJoints returns, so both share that order.
 * Apart from the monitor set passed in, nothing here holds state that changes.
 */
#include "orientation/joint_model.h"

#include <algorithm>
#include <array>

#include "foundation/log.h"
#include "foundation/message.h"
#include "recording/monitor_set.h"

namespace qumo::Kinovar {
namespace {

using monitors::Location;

struct JointTableEntry {
  // Must equal the row's position in the table: JointToStr and AllJoints index by the enumeration
  // value without comparing this field, so a row out of place would give a joint another joint's
  // name or sensors.
  Joint joint;
  const char* name;
  Location proximal;
  Location distal;
};

// In enumeration order.
const std::array<JointTableEntry, 14> kJoints = {{
    {AnkleLeft, "Ankle/Left", monitors::LeftLowerLeg, monitors::LeftFoot},
    {AnkleRight, "Ankle/Right", monitors::RightLowerLeg, monitors::RightFoot},
    {KneeLeft, "Knee/Left", monitors::LeftUpperLeg, monitors::LeftLowerLeg},
    {KneeRight, "Knee/Right", monitors::RightUpperLeg, monitors::RightLowerLeg},
    {HipLeft, "Hip/Left", monitors::LumbarSpine, monitors::LeftUpperLeg},
    {HipRight, "Hip/Right", monitors::LumbarSpine, monitors::RightUpperLeg},
    {ShoulderLeft, "Shoulder/Left", monitors::Sternum, monitors::LeftUpperArm},
    {ShoulderRight, "Shoulder/Right", monitors::Sternum, monitors::RightUpperArm},
    {ElbowLeft, "Elbow/Left", monitors::LeftUpperArm, monitors::LeftWrist},
    {ElbowRight, "Elbow/Right", monitors::RightUpperArm, monitors::RightWrist},
    {WristLeft, "Wrist/Left", monitors::LeftWrist, monitors::LeftHand},
    {WristRight, "Wrist/Right", monitors::RightWrist, monitors::RightHand},
    {NeckMiddle, "Neck/Middle", monitors::Sternum, monitors::Forehead},
    {BackMiddle, "Back/Middle", monitors::LumbarSpine, monitors::Sternum},
}};

// Left side first, then right, then the midline joints.
const std::array<Joint, 14> kSearchOrder = {AnkleLeft,  KneeLeft,   HipLeft,    ShoulderLeft, ElbowLeft,
                                            WristLeft,  AnkleRight, KneeRight,  HipRight,     ShoulderRight,
                                            ElbowRight, WristRight, BackMiddle, NeckMiddle};

// One row per pair of sensor location and joint. A segment between two joints has a row for each:
// the left lower leg sensor sees the knee 0.31 m above it and the ankle 0.09 m below, which puts
// the two centres 0.40 m apart.
struct OffsetEntry {
  Location location;
  Joint joint;
  double x, y, z;
};

// Segment-frame offsets (m) from the sensor to the joint centre. The legs are
// mirrored in z between the sides, the arms are not.
const std::array<OffsetEntry, 27> kOffsets = {{
    {monitors::LeftFoot, AnkleLeft, -0.1, 0.05, 0.0},
    {monitors::RightFoot, AnkleRight, -0.1, 0.05, 0.0},
    {monitors::LeftLowerLeg, AnkleLeft, 0.0, -0.09, -0.05},
    {monitors::LeftLowerLeg, KneeLeft, 0.0, 0.31, -0.05},
    {monitors::RightLowerLeg, AnkleRight, 0.0, -0.09, 0.05},
    {monitors::RightLowerLeg, KneeRight, 0.0, 0.31, 0.05},
    {monitors::LeftUpperLeg, KneeLeft, 0.0, -0.15, 0.08},
    {monitors::LeftUpperLeg, HipLeft, 0.0, 0.33, 0.05},
    {monitors::RightUpperLeg, KneeRight, 0.0, -0.15, -0.08},
    {monitors::RightUpperLeg, HipRight, 0.0, 0.33, -0.05},
    {monitors::LeftUpperArm, ShoulderLeft, 0.0, 0.19, -0.04},
    {monitors::LeftUpperArm, ElbowLeft, 0.0, -0.16, -0.04},
    {monitors::RightUpperArm, ShoulderRight, 0.0, 0.19, -0.04},
    {monitors::RightUpperArm, ElbowRight, 0.0, -0.16, -0.04},
    {monitors::LeftWrist, ElbowLeft, 0.0, 0.22, -0.02},
    {monitors::LeftWrist, WristLeft, 0.0, -0.05, -0.02},
    {monitors::RightWrist, ElbowRight, 0.0, 0.22, -0.02},
    {monitors::RightWrist, WristRight, 0.0, -0.05, -0.02},
    {monitors::LeftHand, WristLeft, 0.0, 0.05, -0.02},
    {monitors::RightHand, WristRight, 0.0, 0.05, -0.02},
    {monitors::LumbarSpine, HipLeft, 0.0, -0.12, -0.18},
    {monitors::LumbarSpine, HipRight, 0.0, -0.12, 0.18},
    {monitors::LumbarSpine, BackMiddle, -0.12, 0.01, 0.0},
    {monitors::Sternum, ShoulderLeft, -0.132, 0.02, -0.179},
    {monitors::Sternum, ShoulderRight, -0.132, 0.02, 0.179},
    {monitors::Sternum, BackMiddle, -0.132, -0.22, 0.0},
    {monitors::Forehead, NeckMiddle, -0.14, -0.22, 0.0},
}};

// The supported locations are exactly those the offset table lists.
bool IsSupportedLocation(Location location) {
  // A location counts as supported once it has a row for at least one joint, so adding its first
  // offset row is enough to make GetSensorToJoint accept it.
  return std::any_of(kOffsets.begin(), kOffsets.end(),
                     [location](const OffsetEntry& entry) { return entry.location == location; });
}

}  // namespace

const char* JointToStr(Joint joint) {
  // The range is tested on the signed value before the cast below; a negative joint would
  // otherwise turn into an index far beyond the table.
  if (joint < 0 || joint >= static_cast<std::int32_t>(kJoints.size())) {
    return "Unknown";
  }
  return kJoints[static_cast<std::size_t>(joint)].name;
}

Joint StrToJoint(const std::string& s) {
  for (const JointTableEntry& entry : kJoints) {
    // Compares the text itself, including case and the slash, so "Knee/Left" is found while
    // "knee/left" or "KneeLeft" runs through to the error.
    if (s == entry.name) {
      return entry.joint;
    }
  }
  Raise("qumo::Kinovar::StrToJoint(const std::string &s)", UNDEVELOPED_FUNCTIONALITY, "Unexpected joint: " + s);
}

arma::vec GetSensorToJoint(monitors::Location sensorLocation, Joint joint) {
  // Separates two kinds of miss: a location without any row is an error, whereas a known location
  // with a joint it does not serve passes and yields zeros, as LeftFoot with KneeLeft does.
  AssertCondition(IsSupportedLocation(sensorLocation),
                  "qumo::Kinovar::GetSensorToJoint(const qumo::monitors::Location sensorLocation, const "
                  "qumo::Kinovar::Joint joint)",
                  UNDEVELOPED_FUNCTIONALITY);
  arma::vec offset = arma::zeros<arma::vec>(3);
  for (const OffsetEntry& entry : kOffsets) {
    // Both keys must match, since the location alone can have several rows: LumbarSpine has three,
    // for the two hips and the back. No pair occurs twice, so scanning on after a match changes
    // nothing.
    if (entry.location == sensorLocation && entry.joint == joint) {
      offset = {entry.x, entry.y, entry.z};
    }
  }
  return offset;
}

std::vector<JointInfo> AllJoints() {
  std::vector<JointInfo> joints;
  for (Joint joint : kSearchOrder) {
    // The search order only supplies the index; names and locations stay in one table, so the
    // sequence can change without touching them.
    const JointTableEntry& entry = kJoints[static_cast<std::size_t>(joint)];
    joints.push_back({entry.joint, entry.proximal, entry.distal});
  }
  return joints;
}

std::vector<JointInfo> FindJointsInRecording(monitors::MonitorSet& monitorSet) {
  std::vector<JointInfo> joints;
  for (const JointInfo& joint : AllJoints()) {
    // Both sensors are required. A recording with LumbarSpine, Sternum and LeftUpperLeg gives
    // HipLeft and then BackMiddle; ShoulderLeft is left out because LeftUpperArm is absent.
    if (monitorSet.IncludesMonitorLocation(joint.proximal) && monitorSet.IncludesMonitorLocation(joint.distal)) {
      joints.push_back(joint);
    }
  }
  // back() on an empty vector is undefined, hence the guard. The message names the last joint in
  // search order, not the whole list; without a match the caller gets an empty vector and no
  // message.
  if (!joints.empty()) {
    QUMO_LOG_INFO << "Found " << JointToStr(joints.back().joint);
  }
  return joints;
}

}  // namespace qumo::Kinovar
