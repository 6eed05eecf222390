/*
 * Converts rotations between scalar-first quaternions {q0, q1, q2, q3}, 3 x 3 cosine matrices and
 * Euler angles in radians. The routines share no state, and a sequence name such as "ZYX" lists
 * the axes in the order their quaternions are multiplied, left to right. Angle vectors run the
 * other way, with the last letter's angle in element 0, so the two sequence-based conversions
 * agree on the layout.
 */
#include "numeric/euler_angles.h"

#include <algorithm>
#include <cmath>

#include "foundation/message.h"
#include "numeric/quaternion.h"

namespace qumo {
namespace {

// A zero quaternion has norm 0, so normalising it yields NaN in every component.
arma::vec WorkingCopy(const arma::vec& q, bool normalize) { return normalize ? arma::vec(q / arma::norm(q)) : q; }

arma::vec ElementaryRotation(char axis, double angle) {
  arma::vec q(4, arma::fill::zeros);
  q(0) = std::cos(angle / 2.0);
  // The axis letter picks the vector component: 'X' gives index 1, 'Y' 2 and 'Z' 3. Other letters
  // would index wrongly, so the caller checks the sequence first.
  q(1 + (axis - 'X')) = std::sin(angle / 2.0);
  return q;
}

bool IsKnownSequence(const std::string& sequence) {
  for (const char* known : {"ZXY", "ZYX", "YZX", "YXZ", "XYZ", "XZY"}) {
    if (sequence == known) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Without normalisation the matrix scales with the squared norm: {2, 0, 0, 0} gives 4 times the
// identity.
arma::mat QuaternionToCosineMatrix(const arma::vec& q, bool normalize) {
  const arma::vec w = WorkingCopy(q, normalize);
  const double q0 = w(0), q1 = w(1), q2 = w(2), q3 = w(3);
  return arma::mat{{q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3, 2.0 * (q1 * q2 - q0 * q3), 2.0 * (q0 * q2 + q1 * q3)},
                   {2.0 * (q0 * q3 + q1 * q2), q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3, 2.0 * (q2 * q3 - q0 * q1)},
                   {2.0 * (q1 * q3 - q0 * q2), 2.0 * (q0 * q1 + q2 * q3), q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3}};
}

arma::vec CosineMatrixToQuaternion(const arma::mat& R) {
  // The trace runs over the whole diagonal, also of a matrix larger than 3 x 3.
  double trace = 0.0;
  for (arma::uword i = 0; i < std::min(R.n_rows, R.n_cols); ++i) {
    trace += R(i, i);
  }
  // For a unit quaternion 1 + trace is 4 q0^2, so s is 4 |q0|. A quarter turn about z has trace 1,
  // s = 2.828 and gives {0.707, 0, 0, 0.707}.
  if (trace > 0.0) {
    const double s = 2.0 * std::sqrt(1.0 + trace);
    return {s / 4.0, (R(2, 1) - R(1, 2)) / s, (R(0, 2) - R(2, 0)) / s, (R(1, 0) - R(0, 1)) / s};
  }
  // With q0 small, dividing by it would magnify rounding, so the largest diagonal element selects
  // the vector component to divide by. That component comes out positive. A half turn about x,
  // diagonal (1, -1, -1), gives s = 4 and {0, 1, 0, 0}.
  if (R(0, 0) > R(1, 1) && R(0, 0) > R(2, 2)) {
    const double s = 2.0 * std::sqrt(1.0 + R(0, 0) - R(1, 1) - R(2, 2));
    return {(R(2, 1) - R(1, 2)) / s, s / 4.0, (R(0, 1) + R(1, 0)) / s, (R(0, 2) + R(2, 0)) / s};
  }
  if (R(1, 1) > R(2, 2)) {
    const double s = 2.0 * std::sqrt(1.0 - R(0, 0) + R(1, 1) - R(2, 2));
    return {(R(0, 2) - R(2, 0)) / s, (R(0, 1) + R(1, 0)) / s, s / 4.0, (R(1, 2) + R(2, 1)) / s};
  }
  const double s = 2.0 * std::sqrt(1.0 - R(0, 0) - R(1, 1) + R(2, 2));
  return {(R(1, 0) - R(0, 1)) / s, (R(0, 2) + R(2, 0)) / s, (R(1, 2) + R(2, 1)) / s, s / 4.0};
}

// Returns the angles about x, y and z, equal to the "ZYX" case of QuaternionToEuler for a unit
// quaternion. The - 1.0 terms assume norm 1, so pass normalize = false only for unit input.
arma::vec QuaternionToEulerAngles(const arma::vec& q, bool normalize) {
  const arma::vec w = WorkingCopy(q, normalize);
  const double q0 = w(0), q1 = w(1), q2 = w(2), q3 = w(3);
  return {std::atan2(2.0 * q2 * q3 + 2.0 * q0 * q1, 2.0 * q3 * q3 + 2.0 * q0 * q0 - 1.0),
          std::asin(-(2.0 * q1 * q3 - 2.0 * q0 * q2)),
          std::atan2(2.0 * q1 * q2 + 2.0 * q0 * q3, 2.0 * q1 * q1 + 2.0 * q0 * q0 - 1.0)};
}

arma::mat QuaternionsToEulerAngles(const arma::mat& quaternions, bool normalize) {
  arma::mat angles(quaternions.n_rows, 3);
  for (arma::uword i = 0; i < quaternions.n_rows; ++i) {
    angles.row(i) = QuaternionToEulerAngles(quaternions.row(i).t(), normalize).t();
  }
  return angles;
}

// Expects a unit quaternion, as nothing is normalised here. The middle angle comes from asin and
// stays within -pi/2 to pi/2; at those ends both atan2 arguments vanish and the outer angles can't
// be told apart.
arma::vec QuaternionToEuler(const arma::vec& q, const std::string& sequence) {
  const double q0 = q(0), q1 = q(1), q2 = q(2), q3 = q(3);
  if (sequence == "XYZ") {
    return {std::atan2(2 * q0 * q3 - 2 * q1 * q2, 1 - 2 * q2 * q2 - 2 * q3 * q3), std::asin(2 * q1 * q3 + 2 * q0 * q2),
            std::atan2(2 * q0 * q1 - 2 * q2 * q3, 1 - 2 * q1 * q1 - 2 * q2 * q2)};
  }
  if (sequence == "XZY") {
    return {std::atan2(2 * q1 * q3 + 2 * q0 * q2, 1 - 2 * q2 * q2 - 2 * q3 * q3), std::asin(2 * q0 * q3 - 2 * q1 * q2),
            std::atan2(2 * q2 * q3 + 2 * q0 * q1, 1 - 2 * q1 * q1 - 2 * q3 * q3)};
  }
  if (sequence == "YXZ") {
    return {std::atan2(2 * q1 * q2 + 2 * q0 * q3, 1 - 2 * q1 * q1 - 2 * q3 * q3), std::asin(2 * q0 * q1 - 2 * q2 * q3),
            std::atan2(2 * q1 * q3 + 2 * q0 * q2, 1 - 2 * q1 * q1 - 2 * q2 * q2)};
  }
  if (sequence == "YZX") {
    return {std::atan2(2 * q0 * q1 - 2 * q2 * q3, 1 - 2 * q1 * q1 - 2 * q3 * q3), std::asin(2 * q1 * q2 + 2 * q0 * q3),
            std::atan2(2 * q0 * q2 - 2 * q1 * q3, 1 - 2 * q2 * q2 - 2 * q3 * q3)};
  }
  if (sequence == "ZXY") {
    return {std::atan2(2 * q0 * q2 - 2 * q1 * q3, 1 - 2 * q1 * q1 - 2 * q2 * q2), std::asin(2 * q2 * q3 + 2 * q0 * q1),
            std::atan2(2 * q0 * q3 - 2 * q1 * q2, 1 - 2 * q1 * q1 - 2 * q3 * q3)};
  }
  if (sequence == "ZYX") {
    return {std::atan2(2 * q2 * q3 + 2 * q0 * q1, 1 - 2 * q1 * q1 - 2 * q2 * q2), std::asin(2 * q0 * q2 - 2 * q1 * q3),
            std::atan2(2 * q1 * q2 + 2 * q0 * q3, 1 - 2 * q2 * q2 - 2 * q3 * q3)};
  }
  Raise("qumo::QuaternionToEuler(const arma::vec &q, const std::string &sequence)", INVALID_ARGUMENT,
        "Sequence " + sequence + " not yet implemented");
}

arma::vec EulerToQuaternion(const arma::vec& angles, const std::string& sequence) {
  if (!IsKnownSequence(sequence)) {
    Raise("qumo::EulerToQuaterion(const arma::vec &angles, const std::string &sequence)", INVALID_ARGUMENT,
          "Sequence " + sequence + " not yet implemented");
  }
  // The first letter takes the last angle: "ZYX" with {0, 0, pi/2} is a quarter turn about z.
  const arma::vec first = ElementaryRotation(sequence[0], angles(2));
  const arma::vec second = ElementaryRotation(sequence[1], angles(1));
  const arma::vec third = ElementaryRotation(sequence[2], angles(0));
  return MultiplyQuaternions(MultiplyQuaternions(first, second), third);
}

}  // namespace qumo
