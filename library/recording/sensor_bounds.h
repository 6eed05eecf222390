// What a body-worn inertial sensor can record. Every signal an analysis reads
// passes here once, when the recording model loads it: finite values that no
// sensor on a body produces (values that overflow in use, rates and
// accelerations beyond any such sensor's range, a signal held at one reading
// throughout or cut off flat within a range no accelerometer has, quaternions
// that are not rotations) are named here, so that no analysis turns them into
// plausible-looking metrics. Each bound states where it comes from in
// sensor_bounds.cpp; none is tight enough for a working sensor on a moving or
// resting body to reach it.
#pragma once

#include <armadillo>
#include <string>

#include "recording/location.h"

namespace qumo::monitors {

// Why the finite samples `data` (one row a sample, the unit's whole common
// span) of a stored signal of type `type`, recorded at `sampleRate` Hz, cannot
// come from a working body-worn sensor, as the end of a sentence that follows
// the signal's name ("holds ..."); empty when they can. Only stored types are
// judged (accelerometer, gyroscope, magnetometer, orientation); the
// earth-frame signals inherit the findings of their components.
std::string FindImpossibleValues(const arma::mat& data, SensorType type, double sampleRate);

}  // namespace qumo::monitors
