// Orientation routines on the quaternion algebra: the orientation of a
// sensor at rest from one accelerometer and one magnetometer sample, the
// angle between two orientation series, spherical interpolation between two
// series and the integration of angular rates. Quaternions are scalar first
// with the active rotation; series have one sample per row.
#pragma once

#include <armadillo>

namespace qumo {

// The unit quaternion f of a sensor at rest in the frame whose z axis points
// along the measured acceleration and whose x axis points along the
// horizontal part of the field: R(f) a = [0, 0, 1], and R(f) m has a zero y
// and a positive x component. Both 3-element inputs are normalised, so their
// units do not matter. A field parallel to the acceleration gives NaN.
// Throws INVALID_ARGUMENT for wrong sizes and zero or NaN vectors.
arma::vec EstimateStillOrientation(const arma::vec& accelerometers, const arma::vec& magnetometers);

// The angle in degrees of B_i* (x) A_i for every row (the series may also be
// one row against many, as MultiplyQuaternions allows). With `sinceFirst` it
// is the angle of that relative orientation against its first sample.
arma::vec CalculateTotalAngle(const arma::mat& A, const arma::mat& B, bool sinceFirst);

// Spherical interpolation row by row from q1 (t = 0) to q2 (t = 1); t outside
// [0, 1] extrapolates. The arc is the one the quaternions give: when q1 and
// q2 lie in opposite hemispheres the longer way is taken.
arma::mat Slerp(const arma::mat& q1, const arma::mat& q2, const arma::vec& t);

// Orientation series from angular rates (rad/s, sensor frame, N x 3) sampled
// at `sampleRate` Hz, starting at q0: each sample turns the orientation by
// |w| / sampleRate about w in the sensor frame. Row 0 is q0, the last rate
// sample is not used, and the result is not renormalised.
arma::mat IntegrateGyros(const arma::mat& gyros, double sampleRate, const arma::vec& q0);

}  // namespace qumo
