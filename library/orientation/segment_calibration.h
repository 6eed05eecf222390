// Sensor-to-segment orientation of the joint-angle tracker. Every sensor gets
// two constant quaternions: qSegmentSensor, the rotation from its body
// segment's frame (x forward, y up, z right) into the sensor's frame, and
// qEarthLab, a rotation about earth z that removes the segment's heading.
// A segment's orientation in the laboratory is then
// qEarthLab (x) qSensorEarth (x) qSegmentSensor. Three ways of obtaining them:
// from the fixed mounting convention of the location alone, from one still
// pose, and from two still poses (a functional axis between them).
// Quaternions are scalar-first 4 x 1 columns; outputs are reshaped to 4 x 1.
#pragma once

#include <armadillo>

#include "recording/location.h"

namespace qumo::Kinovar {

// Mounting convention only: qEarthLab = identity and
// qSegmentSensor = conjugate of (B (x) K) for the location's base rotation B
// and, for the lower legs unless `alternativeSensorLocations`, the fixed
// knee rotation K. A location without convention throws
// UNDEVELOPED_FUNCTIONALITY.
void GetSensorToSegmentOrientationNoPose(monitors::Location sensorLocation, arma::vec& qEarthLab,
                                         arma::vec& qSegmentSensor, bool alternativeSensorLocations);

// One still pose: the convention corrected by the tilt that the measured
// vertical shows (feet level in both tilts, leg and trunk segments about
// their z axis, trunk sensors also about x; arm segments not at all), and the
// segment's heading removed. `qSensorEarth` need not be of unit length (a
// mean of orientation rows). A location without convention throws
// UNDEVELOPED_FUNCTIONALITY.
void GetSensorToSegmentOrientation(const arma::vec& qSensorEarth, monitors::Location sensorLocation,
                                   arma::vec& qEarthLab, arma::vec& qSegmentSensor, bool alternativeSensorLocations);

// Two still poses of one segment rotated about a functional axis between
// them: the segment's z axis is that axis (d2 x d1 of the verticals in sensor
// coordinates), its y axis the first pose's vertical; qEarthLab = identity.
// The location only names the sensor in the failure text: verticals less
// than 1 degree apart leave the axis undefined and throw INVALID_ARGUMENT.
void GetSensorToSegmentOrientationTwoPose(const arma::vec& qSensorEarth1, const arma::vec& qSensorEarth2,
                                          monitors::Location sensorLocation, arma::vec& qEarthLab,
                                          arma::vec& qSegmentSensor);

}  // namespace qumo::Kinovar
