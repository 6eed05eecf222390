/*
 * Derives the constant rotations that link a worn sensor to its body segment and to the
 * laboratory. The no-pose and one-pose functions share the location tables: both build a
 * sensor-to-segment rotation from base and knee parts and invert it at the end, and the one-pose
 * function puts measured tilts in front of it. The two-pose function uses no table and builds the
 * segment's axes directly from two measured verticals. KindOf and BaseRotation must cover the same
 * locations, since the check on the first guards the use of the second.
 */
#include "orientation/segment_calibration.h"

#include <cmath>
#include <string>

#include "foundation/message.h"
#include "foundation/units.h"
#include "numeric/euler_angles.h"
#include "numeric/quaternion.h"

namespace qumo::Kinovar {
namespace {

using monitors::Location;

// Cosine and sine of 45 degrees, so a quaternion made of it and one axis is a quarter turn.
constexpr double kHalfSqrt2 = 0.7071067811865476;
// Half of the lower legs' fixed 140-degree knee rotation about x.
constexpr double kKneeHalfAngle = 1.2217304763960306;

constexpr char kNoPoseName[] =
    "qumo::Kinovar::GetSensorToSegmentOrientationNoPose(const qumo::monitors::Location sensorLocation, arma::vec "
    "&qEarthLab, arma::vec &qSegmentSensor, bool alternativeSensorLocations)";
constexpr char kOnePoseName[] =
    "qumo::Kinovar::GetSensorToSegmentOrientation(const arma::vec &qSensorEarth, const qumo::monitors::Location "
    "sensorLocation, arma::vec &qEarthLab, arma::vec &qSegmentSensor, bool alternativeSensorLocations)";
constexpr char kTwoPoseName[] =
    "qumo::Kinovar::GetSensorToSegmentOrientationTwoPose(const arma::vec &qSensorEarth1, const arma::vec "
    "&qSensorEarth2, const qumo::monitors::Location sensorLocation, arma::vec &qEarthLab, arma::vec "
    "&qSegmentSensor)";

// Selects the tilts corrected from a still pose: Foot about x then y, Leg about y only, Trunk
// about y then z, Arm none. None marks a location that the callers refuse.
enum class SegmentKind { Foot, Leg, Trunk, Arm, None };

SegmentKind KindOf(Location location) {
  switch (location) {
    case monitors::LeftFoot:
    case monitors::RightFoot:
      return SegmentKind::Foot;
    case monitors::LeftLowerLeg:
    case monitors::RightLowerLeg:
    case monitors::LeftUpperLeg:
    case monitors::RightUpperLeg:
      return SegmentKind::Leg;
    case monitors::LumbarSpine:
    case monitors::Sternum:
    case monitors::Forehead:
      return SegmentKind::Trunk;
    case monitors::LeftUpperArm:
    case monitors::RightUpperArm:
    case monitors::LeftWrist:
    case monitors::RightWrist:
    case monitors::LeftHand:
    case monitors::RightHand:
      return SegmentKind::Arm;
    default:
      return SegmentKind::None;
  }
}

// `axis` is 0, 1 or 2 for x, y or z; the offset of 1 skips the scalar. A quarter turn about z
// gives (0.7071, 0, 0, 0.7071).
arma::vec Rotation(double angle, int axis) {
  arma::vec q = arma::zeros<arma::vec>(4);
  q(0) = std::cos(0.5 * angle);
  q(static_cast<arma::uword>(axis) + 1) = std::sin(0.5 * angle);
  return q;
}

// The base rotation B of a location with a convention. The forehead's
// alternative mounting differs in its last sign between the no-pose and the
// one-pose convention.
arma::vec BaseRotation(Location location, bool alternativeSensorLocations, bool onePose) {
  switch (location) {
    case monitors::LeftFoot:
    case monitors::RightFoot:
      // A quarter turn of -90 degrees about x. Its inverse takes the segment's y (up) to the
      // sensor's z, so a level foot sensor has z upwards.
      return {kHalfSqrt2, -kHalfSqrt2, 0.0, 0.0};
    case monitors::LeftLowerLeg:
    case monitors::LeftUpperLeg:
    case monitors::LeftUpperArm:
    case monitors::LeftWrist:
    case monitors::LeftHand:
      // A half turn about the diagonal between -x and y. Its inverse takes the segment's y to the
      // sensor's -x, the same upward axis as on the right side.
      return {0.0, -kHalfSqrt2, kHalfSqrt2, 0.0};
    case monitors::RightLowerLeg:
    case monitors::RightUpperLeg:
    case monitors::RightUpperArm:
    case monitors::RightWrist:
    case monitors::RightHand:
      return {kHalfSqrt2, 0.0, 0.0, -kHalfSqrt2};
    case monitors::LumbarSpine:
      return {0.5, 0.5, -0.5, -0.5};
    case monitors::Sternum:
      return {0.5, -0.5, 0.5, -0.5};
    case monitors::Forehead:
      if (alternativeSensorLocations) {
        return onePose ? arma::vec{0.5, 0.5, -0.5, -0.5} : arma::vec{0.5, 0.5, -0.5, 0.5};
      }
      return {0.5, -0.5, 0.5, -0.5};
    default:
      // Empty, but not reached from the two callers, which refuse such locations first.
      return {};
  }
}

arma::vec KneeRotation(Location location, bool alternativeSensorLocations) {
  // Left and right turn by the same angle in opposite directions, mirroring the two legs.
  if (!alternativeSensorLocations && location == monitors::LeftLowerLeg) {
    return {std::cos(kKneeHalfAngle), std::sin(kKneeHalfAngle), 0.0, 0.0};
  }
  if (!alternativeSensorLocations && location == monitors::RightLowerLeg) {
    return {std::cos(kKneeHalfAngle), -std::sin(kKneeHalfAngle), 0.0, 0.0};
  }
  return {1.0, 0.0, 0.0, 0.0};
}

arma::vec CrossOfHeads(const arma::vec& a, const arma::vec& b) { return arma::cross(a.head(3), b.head(3)); }

}  // namespace

void GetSensorToSegmentOrientationNoPose(monitors::Location sensorLocation, arma::vec& qEarthLab,
                                         arma::vec& qSegmentSensor, bool alternativeSensorLocations) {
  // Checked before either output is assigned, so a refused location leaves both unchanged.
  AssertCondition(KindOf(sensorLocation) != SegmentKind::None, kNoPoseName, UNDEVELOPED_FUNCTIONALITY);
  const arma::vec base = BaseRotation(sensorLocation, alternativeSensorLocations, false);
  qEarthLab = {1.0, 0.0, 0.0, 0.0};
  qSegmentSensor =
      QuaternionInverse(QuaternionMultiply(base, KneeRotation(sensorLocation, alternativeSensorLocations)));
}

void GetSensorToSegmentOrientation(const arma::vec& qSensorEarth, monitors::Location sensorLocation,
                                   arma::vec& qEarthLab, arma::vec& qSegmentSensor, bool alternativeSensorLocations) {
  const SegmentKind kind = KindOf(sensorLocation);
  AssertCondition(kind != SegmentKind::None, kOnePoseName, UNDEVELOPED_FUNCTIONALITY);
  const arma::vec up{0.0, 0.0, 1.0};
  // Earth's vertical in sensor coordinates. The tilts below use only ratios of its components, so
  // its length does not matter.
  const arma::vec g = RotateVectors(up, QuaternionInverse(qSensorEarth));

  arma::vec tilt1{1.0, 0.0, 0.0, 0.0};
  if (kind == SegmentKind::Foot) {
    // Turns the vertical about x until its y part is gone: (0, 0.5, 0.866) gives 30 degrees and
    // becomes (0, 0, 1).
    tilt1 = Rotation(std::atan2(g(1), g(2)), 0);
  } else if (kind == SegmentKind::Leg || kind == SegmentKind::Trunk) {
    // Turns about y until the z part is gone and the vertical lies towards -x: (-0.866, 0, 0.5)
    // gives -30 degrees and becomes (-1, 0, 0).
    tilt1 = Rotation(-std::atan2(g(2), -g(0)), 1);
  }
  // The second tilt must come from the vertical already turned by the first, as the two are
  // applied in sequence.
  const arma::vec g1 = RotateVectors(g, tilt1);
  arma::vec tilt2{1.0, 0.0, 0.0, 0.0};
  if (kind == SegmentKind::Foot) {
    tilt2 = Rotation(std::atan2(-g1(0), g1(2)), 1);
  } else if (kind == SegmentKind::Trunk) {
    tilt2 = Rotation(std::atan2(g1(1), -g1(0)), 2);
  }

  const arma::vec base = BaseRotation(sensorLocation, alternativeSensorLocations, true);
  const arma::vec knee = KneeRotation(sensorLocation, alternativeSensorLocations);
  // The rightmost factor acts first: tilt1, tilt2, knee, base. The inverse then gives segment to
  // sensor.
  qSegmentSensor =
      QuaternionInverse(QuaternionMultiply(base, QuaternionMultiply(knee, QuaternionMultiply(tilt2, tilt1))));

  // The segment's forward axis in earth coordinates; its horizontal direction is the heading. A
  // heading of 90 degrees gives a `qEarthLab` of -90 degrees about z.
  const arma::vec segmentX = RotateVectors(arma::vec{1.0, 0.0, 0.0}, QuaternionMultiply(qSensorEarth, qSegmentSensor));
  const double heading = std::atan2(segmentX(1), segmentX(0));
  qEarthLab = Rotation(-heading, 2);
}

void GetSensorToSegmentOrientationTwoPose(const arma::vec& qSensorEarth1, const arma::vec& qSensorEarth2,
                                          monitors::Location sensorLocation, arma::vec& qEarthLab,
                                          arma::vec& qSegmentSensor) {
  const arma::vec up{0.0, 0.0, 1.0};
  // Unit length is needed for the norm of the cross product to be the sine of the angle between
  // the poses.
  const arma::vec d1 = arma::normalise(arma::vec(RotateVectors(up, QuaternionInverse(qSensorEarth1))));
  const arma::vec d2 = arma::normalise(arma::vec(RotateVectors(up, QuaternionInverse(qSensorEarth2))));
  // The order fixes the sign of the segment's z axis: swapping the poses reverses it.
  arma::vec m = CrossOfHeads(d2, d1);
  // Two verticals (nearly) alike give no rotation between the poses, hence no
  // functional axis; NaN poses fail here too.
  const double sine = arma::norm(m);
  // The sine is also small near 180 degrees, so nearly opposite verticals are refused as well.
  AssertCondition(sine >= std::sin(kRadiansPerDegree), kTwoPoseName, INVALID_ARGUMENT,
                  "The two calibration poses of the " + monitors::GetLocationString(sensorLocation) +
                      " sensor differ by less than 1 degree in their vertical, so the functional axis is undefined.");
  m /= sine;
  // `d1` is already perpendicular to `m` up to rounding; this removes the remainder so that the
  // matrix below is orthonormal.
  arma::vec u = d1 - arma::dot(d1, m) * m;
  u = arma::normalise(u);
  const arma::vec t = CrossOfHeads(u, m);
  arma::mat r(3, 3);
  // The columns are the segment's x, y and z in sensor coordinates, so the matrix maps segment to
  // sensor. With d1 = (0, 1, 0) and d2 = (1, 0, 0) it is the identity.
  r.col(0) = t;
  r.col(1) = u;
  r.col(2) = m;
  qSegmentSensor = CosineMatrixToQuaternion(r);
  qEarthLab = {1.0, 0.0, 0.0, 0.0};
}

}  // namespace qumo::Kinovar
