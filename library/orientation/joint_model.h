// The vocabulary of the joint-angle tracker: the 14 joints with their names
// and the body locations of their proximal and distal sensors, one sensor's
// signal bundle, the offsets from each supported sensor location to the
// centres of its joints, and the search for the joints a recording can serve.
#pragma once

#include <armadillo>
#include <cstdint>
#include <string>
#include <vector>

#include "recording/location.h"

namespace qumo::monitors {
class MonitorSet;
}

namespace qumo::Kinovar {

// Names, as JointToStr gives them, in brackets; a name written as an HDF5
// path makes a group for the joint with a subgroup for the side.
enum Joint : std::int32_t {
  AnkleLeft = 0,  // "Ankle/Left": Left Lower Leg -> Left Foot
  AnkleRight,     // "Ankle/Right": Right Lower Leg -> Right Foot
  KneeLeft,       // "Knee/Left": Left Upper Leg -> Left Lower Leg
  KneeRight,      // "Knee/Right": Right Upper Leg -> Right Lower Leg
  HipLeft,        // "Hip/Left": Lumbar Spine -> Left Upper Leg
  HipRight,       // "Hip/Right": Lumbar Spine -> Right Upper Leg
  ShoulderLeft,   // "Shoulder/Left": Sternum -> Left Upper Arm
  ShoulderRight,  // "Shoulder/Right": Sternum -> Right Upper Arm
  ElbowLeft,      // "Elbow/Left": Left Upper Arm -> Left Wrist
  ElbowRight,     // "Elbow/Right": Right Upper Arm -> Right Wrist
  WristLeft,      // "Wrist/Left": Left Wrist -> Left Hand
  WristRight,     // "Wrist/Right": Right Wrist -> Right Hand
  NeckMiddle,     // "Neck/Middle": Sternum -> Forehead
  BackMiddle      // "Back/Middle": Lumbar Spine -> Sternum
};

// A joint with the locations of the sensors on its two segments.
struct JointInfo {
  Joint joint;
  monitors::Location proximal;
  monitors::Location distal;
};

// The signals of one sensor for one joint, one sample per row.
struct SensorData {
  arma::mat accelerometer;  // N x 3, m/s2
  arma::mat gyroscope;      // N x 3, rad/s
  arma::mat magnetometer;   // N x 3; filled only for the joint filter
  arma::mat orientation;    // N x 4, scalar first
  arma::vec jointToSensor;  // 3 x 1, m: minus GetSensorToJoint; empty for calibration recordings
};

// The joint's name; "Unknown" for a value outside the table. Never fails.
const char* JointToStr(Joint joint);

// The joint of a name, compared exactly. Any other text throws
// UNDEVELOPED_FUNCTIONALITY "Unexpected joint: " + s.
Joint StrToJoint(const std::string& s);

// Offset (m) from a sensor at the location to the centre of the joint, in
// the segment frame (x forward, y up, z right). Zero for a joint the table
// does not list for that location; a location without a table entry throws
// UNDEVELOPED_FUNCTIONALITY.
arma::vec GetSensorToJoint(monitors::Location sensorLocation, Joint joint);

// Every joint with the locations of its two sensors, in the order of
// FindJointsInRecording.
std::vector<JointInfo> AllJoints();

// The joints whose proximal and distal locations are both in the recording,
// left side first, then right, then back and neck. Reads no data.
std::vector<JointInfo> FindJointsInRecording(monitors::MonitorSet& monitorSet);

}  // namespace qumo::Kinovar
