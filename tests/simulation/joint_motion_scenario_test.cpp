#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/units.h"
#include "numeric/quaternion.h"
#include "simulation/self_check.h"
#include "support/motion_simulator_joints.h"

namespace qumo::testing {
namespace {

arma::vec SampleTimes(std::size_t n, double rate) {
  return arma::regspace<arma::vec>(0, static_cast<double>(n) - 1) / rate;
}

double WorstAngle(const arma::mat& a, const arma::mat& b) {
  double worst = 0.0;
  for (arma::uword j = 0; j < a.n_rows; ++j) {
    worst = std::max(worst, AngleBetween(a.row(j), b.row(j)));
  }
  return worst;
}

TEST(JointMotionScenario, GyroscopesIntegrateToEachSegmentsOrientation) {
  JointMotionSettings settings;
  settings.motion = 20.0;
  const SimulatedRecording r = Simulate(JointMotionScenario(settings), {});
  ASSERT_EQ(r.sensors.size(), 15u);
  for (const SimulatedSensor& s : r.sensors) {
    const arma::mat q = IntegrateGyroscope(s.gyroscope, s.orientation.row(0).t(), 1.0 / s.sampleRate);
    EXPECT_LT(WorstAngle(q, s.orientation), 0.05 * kRadiansPerDegree) << s.label;
  }
}

TEST(JointMotionScenario, SensorsAreMountedOnTheirSegments) {
  JointMotionSettings settings;
  settings.motion = 10.0;
  const SimulatedRecording r = Simulate(JointMotionScenario(settings), {});
  const arma::vec times = SampleTimes(r.sensors[0].orientation.n_rows, 128.0);
  for (const SimulatedSensor& s : r.sensors) {
    const BodyMotion segment = SegmentMotion(settings, s.site, times);
    // Segment orientation (x) walking-to-segment inverse (x) mounting.
    const arma::vec toWalking{0.7071067811865476, -0.7071067811865476, 0.0, 0.0};
    const arma::mat expected =
        RotateQuaternions(RotateQuaternions(segment.orientation, toWalking), SensorMounting(s.site));
    // The acos of the angle resolves about 3e-8 rad near zero.
    EXPECT_LT(WorstAngle(expected, s.orientation), 2e-7) << s.label;
    // The positions follow from the accelerometer: still at the start, at rest
    // it reads gravity only.
    EXPECT_NEAR(arma::norm(s.accelerometer.row(10)), kRecordingGravity, 1e-9) << s.label;
  }
}

TEST(JointMotionScenario, RecomposedTruthAnglesGiveTheJointQuaternion) {
  JointMotionSettings settings;
  const arma::vec times = SampleTimes(40 * 128, 128.0);
  const std::vector<JointTruth> truth = JointMotionTruth(settings, times);
  ASSERT_EQ(truth.size(), 14u);
  for (const JointTruth& joint : truth) {
    EXPECT_LT(WorstAngle(ComposeJointQuaternions(joint.name, joint.angles), joint.quaternion), 2e-7) << joint.name;
    // Neutral start and end, and real motion in between.
    EXPECT_LT(arma::abs(joint.angles.rows(0, 5 * 128 - 1)).max(), 1e-12) << joint.name;
    EXPECT_LT(arma::abs(joint.angles.rows(35 * 128, 40 * 128 - 1)).max(), 1e-12) << joint.name;
    EXPECT_GT(arma::abs(joint.angles).max(), 14.0) << joint.name;
  }
}

// The anatomy of the moving joints, read from the segments themselves: knee
// flexion brings the foot behind the knee, hip flexion the knee in front of
// the hip, dorsiflexion lifts the toes, elbow flexion lifts the hand.
TEST(JointMotionScenario, AnatomicalSignsMoveTheSegmentsAsNamed) {
  // A distal segment axis and the proximal-frame direction it moves to when
  // one angle alone is positive.
  struct Case {
    std::string joint;
    arma::uword angle;    // X 0, Y 1, Z 2
    arma::vec axis;       // of the distal segment
    arma::vec direction;  // in the proximal frame
  };
  const std::vector<Case> cases = {
      {"Knee/Left", 2, {0, -1, 0}, {-1, 0, 0}},  // heel toward the buttock
      {"Knee/Right", 2, {0, -1, 0}, {-1, 0, 0}},
      {"Hip/Right", 2, {0, -1, 0}, {1, 0, 0}},    // knee forward
      {"Ankle/Left", 2, {1, 0, 0}, {0, 1, 0}},    // toes up
      {"Elbow/Right", 2, {0, -1, 0}, {1, 0, 0}},  // hand forward, toward the shoulder
      {"Back/Middle", 2, {0, 1, 0}, {1, 0, 0}},   // trunk bends forward
      {"Neck/Middle", 2, {0, 1, 0}, {1, 0, 0}},   // chin toward the chest
      {"Hip/Left", 0, {0, -1, 0}, {0, 0, -1}},    // abduction: knee away from the midline
      {"Hip/Right", 0, {0, -1, 0}, {0, 0, 1}},
      {"Shoulder/Left", 0, {0, -1, 0}, {0, 0, -1}},
      {"Knee/Left", 0, {0, -1, 0}, {0, 0, -1}},  // valgus: the shank's lower end outward
      {"Knee/Right", 0, {0, -1, 0}, {0, 0, 1}},
      {"Ankle/Right", 0, {0, -1, 0}, {0, 0, 1}},  // eversion: the sole faces outward
      {"Ankle/Left", 1, {1, 0, 0}, {0, 0, -1}},   // abduction: toes outward
      {"Hip/Left", 1, {1, 0, 0}, {0, 0, 1}},      // internal rotation: front toward the midline
      {"Knee/Right", 1, {1, 0, 0}, {0, 0, -1}},
      {"Neck/Middle", 0, {0, 1, 0}, {0, 0, 1}},  // bending to the right
      {"Back/Middle", 1, {1, 0, 0}, {0, 0, 1}},  // rotation to the right
      {"Elbow/Left", 1, {0, 0, 1}, {1, 0, 0}},   // supination: the palm (medial) turns forward
      {"Elbow/Right", 1, {0, 0, -1}, {1, 0, 0}},
      {"Wrist/Left", 0, {0, -1, 0}, {0, 0, 1}},  // flexion: the hand toward the palm (medial)
      {"Wrist/Right", 0, {0, -1, 0}, {0, 0, -1}},
      {"Wrist/Left", 2, {0, -1, 0}, {1, 0, 0}},  // radial deviation: toward the thumb (forward)
  };
  for (const Case& c : cases) {
    arma::mat angles = arma::zeros<arma::mat>(2, 3);
    angles(0, c.angle) = 20.0;
    angles(1, c.angle) = -20.0;
    const arma::mat q = ComposeJointQuaternions(c.joint, angles);
    const arma::mat moved = RotateVectors(c.axis, q);
    EXPECT_NEAR(arma::dot(moved.row(0), c.direction), std::sin(20.0 * kRadiansPerDegree), 1e-12)
        << c.joint << " " << c.angle;
    EXPECT_NEAR(arma::dot(moved.row(1), c.direction), -std::sin(20.0 * kRadiansPerDegree), 1e-12)
        << c.joint << " " << c.angle;
  }
}

TEST(JointMotionScenario, JointCentreForceIsGravityAtRest) {
  JointMotionSettings settings;
  const arma::vec times = SampleTimes(5 * 128, 128.0);
  for (const JointDefinition& joint : BodyJoints()) {
    const arma::mat f = JointCentreSpecificForce(settings, joint.name, times);
    EXPECT_NEAR(arma::norm(f.row(100)), kRecordingGravity, 1e-12) << joint.name;
  }
}

TEST(JointMotionScenario, CalibrationPoses) {
  const arma::vec times = SampleTimes(640, 128.0);
  JointMotionSettings tilt;
  tilt.pose = JointPose::TiltTable;
  // Every segment leans back by 40 degrees: its forward axis points 40
  // degrees above the horizon.
  for (SensorSite site : tilt.sites) {
    const BodyMotion m = SegmentMotion(tilt, site, times);
    const arma::vec forward = RotateVectors(arma::vec{1.0, 0.0, 0.0}, arma::vec(m.orientation.row(0).t()));
    EXPECT_NEAR(std::asin(forward(2)), 40.0 * kRadiansPerDegree, 1e-12) << SensorSiteLabel(site);
  }
  JointMotionSettings sitting;
  sitting.pose = JointPose::Sitting;
  struct Case {
    SensorSite site;
    arma::vec up;  // the segment's y axis in the earth frame
  };
  const std::vector<Case> cases = {{SensorSite::LumbarSpine, {0, 0, 1}},
                                   {SensorSite::LeftUpperLeg, {-1, 0, 0}},
                                   {SensorSite::RightLowerLeg, {0, 0, 1}},
                                   {SensorSite::LeftFoot, {0, 0, 1}},
                                   {SensorSite::RightUpperArm, {0, 0, 1}}};
  for (const Case& c : cases) {
    const BodyMotion m = SegmentMotion(sitting, c.site, times);
    const arma::vec up = RotateVectors(arma::vec{0.0, 1.0, 0.0}, arma::vec(m.orientation.row(0).t()));
    EXPECT_LT(arma::norm(up - c.up), 1e-12) << SensorSiteLabel(c.site);
  }
}

}  // namespace
}  // namespace qumo::testing
