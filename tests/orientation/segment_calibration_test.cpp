/*
 * Checks the two rotations that tie a worn sensor to its body segment, as found from no pose, one
 * still pose or two poses. Quaternions are ordered w, x, y, z. A sensor orientation times
 * qSegmentSensor gives the segment in earth, and qEarthLab in front of that gives the segment in
 * the lab. Several tests run this backwards: they choose a segment orientation and a mounting,
 * derive the sensor reading from them, calibrate, and expect the mounting or the heading back. The
 * no-pose result serves as the known mounting in the one-pose tests, so a wrong convention there
 * upsets those too.
 */
#include "orientation/segment_calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/units.h"
#include "numeric/quaternion.h"
#include "orientation/axis_rotation.h"
#include "support/expect_near.h"
#include "support/motion_simulator.h"
#include "support/thrown_message.h"

namespace qumo::Kinovar {
namespace {

// Both the cosine and the sine of 45 degrees, the half angle of a quarter turn, so {kH, kH, 0, 0}
// turns 90 degrees about x.
constexpr double kH = 0.7071067811865476;
// Segment frame (x forward, y up, z right) to earth (x forward, y left, z up)
// for an upright subject facing earth x: +90 degrees about x.
const arma::vec kUpright{kH, kH, 0.0, 0.0};

// q and -q are one rotation.
void ExpectSameRotation(const arma::vec& actual, const arma::vec& expected, double tolerance) {
  // A negative dot product means the two quaternions lie in opposite hemispheres, so one is
  // negated before the comparison by element. The explicit arma::vec gives both branches of the
  // conditional one type instead of an unevaluated expression.
  const arma::vec aligned = arma::dot(actual, expected) < 0.0 ? arma::vec(-actual) : actual;
  testing::ExpectNear(aligned, expected, tolerance);
}

TEST(SegmentCalibration, NoPoseConventions) {
  struct Case {
    monitors::Location location;
    bool alternative;
    arma::vec expected;
  };
  // Cosine and sine of 70 degrees, the half angle of a 140 degree turn about x. The left lower leg
  // takes +ks and the right one -ks, so the two shanks turn in opposite directions.
  const double kc = 0.3420201433256688, ks = 0.9396926207859083;
  const std::vector<Case> cases = {
      {monitors::LumbarSpine, false, {0.5, -0.5, 0.5, 0.5}},
      {monitors::LeftLowerLeg, false,
       QuaternionInverse(QuaternionMultiply(arma::vec{0.0, -kH, kH, 0.0}, arma::vec{kc, ks, 0.0, 0.0}))},
      {monitors::LeftLowerLeg, true, {0.0, kH, -kH, 0.0}},
      {monitors::RightLowerLeg, false,
       QuaternionInverse(QuaternionMultiply(arma::vec{kH, 0.0, 0.0, -kH}, arma::vec{kc, -ks, 0.0, 0.0}))},
      {monitors::RightUpperArm, true, {kH, 0.0, 0.0, kH}},
      {monitors::LeftFoot, false, {kH, kH, 0.0, 0.0}},
      {monitors::Sternum, false, {0.5, 0.5, -0.5, 0.5}},
      {monitors::Forehead, false, {0.5, 0.5, -0.5, 0.5}},
      {monitors::Forehead, true, {0.5, -0.5, 0.5, -0.5}},
  };
  for (const Case& c : cases) {
    arma::vec qEarthLab, qSegmentSensor;
    GetSensorToSegmentOrientationNoPose(c.location, qEarthLab, qSegmentSensor, c.alternative);
    // Compared without aligning signs, so the table also fixes which of q and -q is returned.
    testing::ExpectNear(qSegmentSensor, c.expected, 1e-15);
    // Without a pose there is no heading to remove, so the lab rotation has to be the identity
    // with zero tolerance.
    testing::ExpectNear(qEarthLab, fixture::kIdentityQuaternion, 0.0);
  }
}

TEST(SegmentCalibration, LocationsWithoutConventionFail) {
  // Neither entry point may fall back to a default mounting for these locations; each has to throw
  // the same code.
  for (monitors::Location location : {monitors::LeftAnkle, monitors::LeftClavicle, monitors::Back, monitors::Unknown}) {
    arma::vec qEarthLab, qSegmentSensor;
    const Message noPose = testing::ThrownMessage(
        [&] { GetSensorToSegmentOrientationNoPose(location, qEarthLab, qSegmentSensor, false); });
    EXPECT_EQ(noPose.code, UNDEVELOPED_FUNCTIONALITY);
    const Message onePose = testing::ThrownMessage([&] {
      GetSensorToSegmentOrientation(fixture::kIdentityQuaternion, location, qEarthLab, qSegmentSensor, false);
    });
    EXPECT_EQ(onePose.code, UNDEVELOPED_FUNCTIONALITY);
  }
}

// The sensor at identity with the foot's conventional mounting puts the segment exactly at
// kUpright: no tilt and no heading. The calibration therefore has nothing to correct and must
// return the convention itself, the same {kH, kH, 0, 0} as in the no-pose table.
TEST(SegmentCalibration, OnePoseOfAFootAtIdentity) {
  arma::vec qEarthLab, qSegmentSensor;
  GetSensorToSegmentOrientation(fixture::kIdentityQuaternion, monitors::LeftFoot, qEarthLab, qSegmentSensor, false);
  testing::ExpectNear(qSegmentSensor, arma::vec{kH, kH, 0.0, 0.0}, 1e-15);
  testing::ExpectNear(qEarthLab, fixture::kIdentityQuaternion, 1e-15);
}

TEST(SegmentCalibration, OnePoseOfAnArmOnlyRemovesTheHeading) {
  arma::vec noPoseLab, noPoseSegment;
  GetSensorToSegmentOrientationNoPose(monitors::LeftUpperArm, noPoseLab, noPoseSegment, false);
  // The arm hangs tilted and the subject faces 30 degrees left of earth x.
  const arma::vec segment =
      QuaternionMultiply(fixture::Rot({0, 0, 1}, kPi / 6), QuaternionMultiply(kUpright, fixture::Rot({1, 0, 0}, 0.2)));
  // Inverts segment = sensor * qSegmentSensor, giving the reading of a sensor mounted exactly by
  // the convention.
  const arma::vec sensor = QuaternionMultiply(segment, QuaternionInverse(noPoseSegment));
  arma::vec qEarthLab, qSegmentSensor;
  GetSensorToSegmentOrientation(sensor, monitors::LeftUpperArm, qEarthLab, qSegmentSensor, false);
  // The 0.2 rad lean must not leak into the mounting. It turns about the segment's own forward
  // axis, which keeps pointing 30 degrees left, so the lab rotation below is exactly -30 degrees
  // about the vertical.
  testing::ExpectNear(qSegmentSensor, noPoseSegment, 1e-15);
  ExpectSameRotation(qEarthLab, fixture::Rot({0, 0, 1}, -kPi / 6), 1e-12);
}

// A segment held still in a tilted pose, with the sensor mounted by the
// convention: the tilts that the location's calibration corrects vanish, so
// the calibrated segment stands upright, facing lab x.
TEST(SegmentCalibration, OnePoseUndoesTheCorrectedTilts) {
  struct Case {
    monitors::Location location;
    arma::vec tilt;  // segment-frame rotation of the pose
  };
  std::vector<Case> cases = {
      {monitors::LumbarSpine, fixture::Rot({0, 0, 1}, 0.3)},
      {monitors::Sternum, QuaternionMultiply(fixture::Rot({0, 0, 1}, -0.2), fixture::Rot({1, 0, 0}, 0.15))},
      {monitors::Forehead, QuaternionMultiply(fixture::Rot({1, 0, 0}, 0.25), fixture::Rot({0, 0, 1}, 0.1))},
      {monitors::LeftFoot, QuaternionMultiply(fixture::Rot({0, 0, 1}, 0.2), fixture::Rot({1, 0, 0}, -0.1))},
      {monitors::RightFoot, fixture::Rot({1, 0, 0}, 0.3)},
  };
  // A leg sensor levels its own z axis only: the tilt about its y axis.
  for (monitors::Location leg :
       {monitors::LeftLowerLeg, monitors::RightLowerLeg, monitors::LeftUpperLeg, monitors::RightUpperLeg}) {
    // Only the mounting is wanted here, but the function fills both outputs.
    arma::vec unusedLab, mounting;
    GetSensorToSegmentOrientationNoPose(leg, unusedLab, mounting, false);
    // The mounting takes segment coordinates to sensor coordinates, so its inverse expresses the
    // sensor's y axis in the segment frame, the frame in which tilt is applied. Using the
    // segment's own y axis would test a different tilt.
    cases.push_back({leg, fixture::Rot(RotateVectors(arma::vec{0.0, 1.0, 0.0}, QuaternionInverse(mounting)), 0.3)});
  }
  for (const Case& c : cases) {
    // Radians; the correction must hold whichever way the subject faces, including beyond a
    // quarter turn.
    for (double heading : {0.0, 1.0, -2.5}) {
      arma::vec unusedLab, mounting;
      GetSensorToSegmentOrientationNoPose(c.location, unusedLab, mounting, false);
      // Read from right to left: the tilt acts in the segment frame, kUpright stands the segment
      // up in earth, and the heading turns it about the vertical.
      const arma::vec segment =
          QuaternionMultiply(fixture::Rot({0, 0, 1}, heading), QuaternionMultiply(kUpright, c.tilt));
      const arma::vec sensor = QuaternionMultiply(segment, QuaternionInverse(mounting));
      arma::vec qEarthLab, qSegmentSensor;
      GetSensorToSegmentOrientation(sensor, c.location, qEarthLab, qSegmentSensor, false);
      // The calibrated segment in the lab. Comparing this product checks both outputs together: a
      // leftover heading or tilt in either would move it away from kUpright.
      const arma::vec lab = QuaternionMultiply(QuaternionMultiply(qEarthLab, sensor), qSegmentSensor);
      SCOPED_TRACE(monitors::GetLocationString(c.location) + " heading " + std::to_string(heading));
      ExpectSameRotation(lab, kUpright, 1e-12);
    }
  }
}

// A turn of 0.2 rad about the segment's z, which points right, swings the knee forward. Getting
// the plain mounting back shows that this tilt stays in the measured motion and is not absorbed as
// a mounting error.
TEST(SegmentCalibration, OnePoseKeepsTheThighsForwardTilt) {
  arma::vec unusedLab, mounting;
  GetSensorToSegmentOrientationNoPose(monitors::LeftUpperLeg, unusedLab, mounting, false);
  const arma::vec tilt = fixture::Rot({0, 0, 1}, 0.2);
  const arma::vec sensor = QuaternionMultiply(QuaternionMultiply(kUpright, tilt), QuaternionInverse(mounting));
  arma::vec qEarthLab, qSegmentSensor;
  GetSensorToSegmentOrientation(sensor, monitors::LeftUpperLeg, qEarthLab, qSegmentSensor, false);
  ExpectSameRotation(qSegmentSensor, mounting, 1e-12);
}

TEST(SegmentCalibration, TwoPosesFindTheFunctionalAxis) {
  // Any mounting: the segment turns 40 degrees about its z axis between the
  // poses, so the functional axis is the segment's z and the first pose's
  // vertical its y.
  const arma::vec mounting = arma::normalise(arma::vec{0.3, -0.5, 0.7, 0.4});
  const arma::vec pose1 = QuaternionMultiply(QuaternionMultiply(fixture::Rot({0, 0, 1}, 0.7), kUpright), mounting);
  // The 40 degree turn sits between the segment and the mounting, which makes it a turn about the
  // segment's own z axis and not about the vertical.
  const arma::vec pose2 =
      QuaternionMultiply(QuaternionMultiply(QuaternionMultiply(fixture::Rot({0, 0, 1}, 0.7), kUpright),
                                            fixture::Rot({0, 0, 1}, 40.0 * kPi / 180.0)),
                         mounting);
  arma::vec qEarthLab, qSegmentSensor;
  GetSensorToSegmentOrientationTwoPose(pose1, pose2, monitors::LeftUpperLeg, qEarthLab, qSegmentSensor);
  ExpectSameRotation(qSegmentSensor, QuaternionInverse(mounting), 1e-12);
  // Both poses carry a heading of 0.7 rad, yet the lab rotation stays the identity: the two-pose
  // calibration does not remove heading.
  testing::ExpectNear(qEarthLab, fixture::kIdentityQuaternion, 0.0);
}

TEST(SegmentCalibration, TwoPosesAboutTheSensorsXAxis) {
  const arma::vec pose2 = fixture::Rot({1, 0, 0}, 0.5);
  for (const arma::vec& first : {fixture::kIdentityQuaternion, arma::vec(fixture::Rot({1, 0, 0}, 0.3))}) {
    arma::vec qEarthLab, qSegmentSensor;
    GetSensorToSegmentOrientationTwoPose(first, QuaternionMultiply(first, pose2), monitors::Sternum, qEarthLab,
                                         qSegmentSensor);
    // The segment's z axis in sensor coordinates, which is the functional axis. The absolute value
    // below accepts either direction along x.
    const arma::vec axis = RotateVectors(arma::vec{0.0, 0.0, 1.0}, qSegmentSensor);
    testing::ExpectNear(arma::vec(arma::abs(axis)), arma::vec{1.0, 0.0, 0.0}, 1e-12);
  }
}

TEST(SegmentCalibration, TwoPosesWithOneVerticalAreRefused) {
  // A turn about the vertical leaves the vertical where it was.
  for (double angle : {0.0, 0.5 * kPi / 180.0, 0.9 * kPi / 180.0}) {
    arma::vec qEarthLab, qSegmentSensor;
    const arma::vec pose1 = fixture::Rot({1, 2, 3}, 0.4);
    // The 1 rad turn on the left is about earth's vertical and is invisible in the sensor's view
    // of the vertical. Only the right-hand turn can shift that view, by at most 0.9 degrees here,
    // which is still too little to define an axis.
    const arma::vec pose2 =
        QuaternionMultiply(QuaternionMultiply(fixture::Rot({0, 0, 1}, 1.0), pose1), fixture::Rot({1, 0, 0}, angle));
    const Message m = testing::ThrownMessage(
        [&] { GetSensorToSegmentOrientationTwoPose(pose1, pose2, monitors::RightWrist, qEarthLab, qSegmentSensor); });
    EXPECT_EQ(m.code, INVALID_ARGUMENT);
    // The message has to name the location, so that the user knows which sensor to repeat.
    EXPECT_NE(m.specificMessage.find("Right Wrist"), std::string::npos) << m.specificMessage;
  }
}

TEST(SegmentCalibration, NoPoseInvertsTheSimulatorsMounting) {
  using qumo::testing::SensorSite;
  const std::vector<std::pair<SensorSite, monitors::Location>> sites = {
      {SensorSite::LeftFoot, monitors::LeftFoot},         {SensorSite::RightFoot, monitors::RightFoot},
      {SensorSite::LeftLowerLeg, monitors::LeftLowerLeg}, {SensorSite::RightLowerLeg, monitors::RightLowerLeg},
      {SensorSite::LeftUpperLeg, monitors::LeftUpperLeg}, {SensorSite::RightUpperLeg, monitors::RightUpperLeg},
      {SensorSite::LeftUpperArm, monitors::LeftUpperArm}, {SensorSite::RightUpperArm, monitors::RightUpperArm},
      {SensorSite::LeftWrist, monitors::LeftWrist},       {SensorSite::RightWrist, monitors::RightWrist},
      {SensorSite::LeftHand, monitors::LeftHand},         {SensorSite::RightHand, monitors::RightHand},
      {SensorSite::LumbarSpine, monitors::LumbarSpine},   {SensorSite::Sternum, monitors::Sternum},
      {SensorSite::Forehead, monitors::Forehead}};
  for (const auto& [site, location] : sites) {
    // The simulator's segment-to-sensor rotation, without its walking frame.
    const arma::vec mounting = QuaternionMultiply(QuaternionInverse(kUpright), qumo::testing::SensorMounting(site));
    arma::vec qEarthLab, qSegmentSensor;
    GetSensorToSegmentOrientationNoPose(location, qEarthLab, qSegmentSensor, false);
    // A product equal to the identity means each rotation undoes the other, so simulated
    // recordings fit the no-pose convention at every listed site.
    ExpectSameRotation(QuaternionMultiply(mounting, qSegmentSensor), fixture::kIdentityQuaternion, 1e-12);
  }
}

}  // namespace
}  // namespace qumo::Kinovar
