// Conversions of orientation quaternions (scalar first, active rotation) to
// and from rotation matrices and Euler angles. Angles are in radians. An Euler
// sequence A1 A2 A3 is one of "XYZ", "XZY", "YXZ", "YZX", "ZXY", "ZYX" (upper
// case, compared exactly) and means the intrinsic rotations
// q = qA1(a1) (x) qA2(a2) (x) qA3(a3); angle vectors list the angle about the
// last axis first: [a3, a2, a1]. The formulas are applied as they stand: no
// clamping of asin arguments, no special case at a middle angle of +-90 deg,
// and no normalisation unless asked for.
#pragma once

#include <armadillo>
#include <string>

namespace qumo {

// The rotation matrix R(q), whose product with a sensor-frame vector gives it
// in the reference frame (its columns are the sensor axes). With `normalize`
// the whole input is first divided by its norm (a zero quaternion then gives
// NaN); only the first four elements are used.
arma::mat QuaternionToCosineMatrix(const arma::vec& q, bool normalize);

// A quaternion of the rotation matrix R (at least 3 x 3), by the branch of
// the largest diagonal term; for R(q) the result is q or -q.
arma::vec CosineMatrixToQuaternion(const arma::mat& R);

// [roll, pitch, yaw] of q = qZ(yaw) (x) qY(pitch) (x) qX(roll). For a unit
// quaternion this equals QuaternionToEuler(q, "ZYX"); the denominators
// differ from it for a non-unit one.
arma::vec QuaternionToEulerAngles(const arma::vec& q, bool normalize);

// The angles above for every row of an N x 4 series: N x 3.
arma::mat QuaternionsToEulerAngles(const arma::mat& quaternions, bool normalize);

// The angles [a3, a2, a1] of q for the sequence; the middle one is an asin
// (NaN when its argument leaves [-1, 1]). Throws INVALID_ARGUMENT for an
// unknown sequence.
arma::vec QuaternionToEuler(const arma::vec& q, const std::string& sequence);

// qA1(angles[2]) (x) qA2(angles[1]) (x) qA3(angles[0]) for the sequence.
// Throws INVALID_ARGUMENT for an unknown sequence.
arma::vec EulerToQuaternion(const arma::vec& angles, const std::string& sequence);

}  // namespace qumo
