// The models of the foot orientation filter, free functions outside any
// namespace. A quaternion is scalar first and turns sensor-frame vectors into
// the earth frame (z up); inputs need not be of unit length. The functions
// keep no state: a call works only on its own locals, so they may run on
// several threads at once.
#pragma once

#include <armadillo>

// One sample of a quaternion state advanced by the sensor-frame rotation rate
// `xInput` (rad/s, 3 rows) at `sampleRate` samples per second: the body-frame
// increment multiplies on the right, and backwards in time (forwardDirection
// false) its conjugate undoes one sample. Returns a unit quaternion. Throws
// INVALID_OBJECT when `xNow` has not 4 rows or `xInput` not 3 rows.
arma::vec OrientationProcessModel(const arma::vec& xNow, const arma::vec& xInput, double sampleRate,
                                  bool forwardDirection = true);

// The accelerometer reading (m/s2, sensor frame) of a sensor at rest in the
// orientation `xState`. Throws INVALID_OBJECT when `xState` has not 4 rows.
arma::vec OrientationMeasurementModel(const arma::vec& xState);

// Gravity reading (elements 0 to 2), three zeros and the earth magnetic field
// (elements 6 to 8) in the sensor frame of orientation `q`. Checks nothing.
arma::vec FieldModel(const arma::vec& q);
