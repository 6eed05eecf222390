// The walking scenario's variants for real-world walks: long walks filling a
// duration, a long standing before the walk, corners, a walker whose left
// swing differs, the shank's swing, and foot sensors tilted on the instep.
#include <gtest/gtest.h>

#include <algorithm>
#include <armadillo>
#include <cmath>
#include <vector>

#include "numeric/quaternion.h"
#include "support/motion_simulator_scenarios.h"

namespace qumo::testing {
namespace {

constexpr double kVariantDegree = 3.14159265358979323846 / 180.0;

TEST(WalkingVariants, ALongWalkFillsItsDurationWithPassesAndStanding) {
  WalkingSettings settings;
  settings.stridesPerPass = 12;
  settings.pauseBetweenPasses = 8.0;
  for (double duration : {60.0, 300.0}) {
    const WalkingSettings filled = WalkingSettingsForDuration(settings, duration);
    const Scenario walk = WalkingScenario(filled);
    SCOPED_TRACE(duration);
    WalkingSettings onePassMore = filled;
    ++onePassMore.passes;
    const double perPass = WalkingScenario(onePassMore).duration - walk.duration;
    EXPECT_LE(std::abs(walk.duration - duration), perPass);
    EXPECT_EQ(walk.truth.turns.size(), static_cast<std::size_t>(filled.passes - 1));
  }
  EXPECT_EQ(WalkingSettingsForDuration(settings, 1.0).passes, 1);
}

TEST(WalkingVariants, StandingBeforeTheWalkIsItsOwn) {
  WalkingSettings settings;
  settings.standingBeforeWalk = 420.0;
  const GroundTruth truth = WalkingScenario(settings).truth;
  ASSERT_EQ(truth.still.size(), 2u);
  EXPECT_DOUBLE_EQ(truth.still[0].end, 420.0);
  EXPECT_DOUBLE_EQ(truth.still[1].end - truth.still[1].start, settings.quietStanding);
}

TEST(WalkingVariants, CornersTurnByTheirAngleAndShortSidesAreShort) {
  WalkingSettings settings;
  settings.passes = 4;
  settings.turnAngle = 90.0;
  settings.turnSteps = 2;
  settings.stridesPerShortPass = 2;
  settings.variability = 0.0;
  const Scenario walk = WalkingScenario(settings);
  ASSERT_EQ(walk.truth.turns.size(), 3u);
  for (const TurnTruth& turn : walk.truth.turns) {
    EXPECT_DOUBLE_EQ(turn.angle, 90.0);
  }
  // The trunk's heading after the three corners: 270 degrees to the left.
  const BodyMotion lumbar = walk.sensors[4].motion(arma::vec{0.0, walk.duration});
  const arma::vec turned = QuaternionMultiply(arma::vec(lumbar.orientation.row(1).t()),
                                              QuaternionInverse(arma::vec(lumbar.orientation.row(0).t())));
  const arma::rowvec forward = RotateVectors(arma::rowvec{1.0, 0.0, 0.0}, arma::mat(turned.t()));
  EXPECT_NEAR(std::atan2(forward(1), forward(0)), -90.0 * kVariantDegree, 1e-6);
  // 5 + 2 + 5 + 2 strides per foot, and the closing step.
  EXPECT_EQ(walk.truth.steps.size(), 2u * 14u + 3u * 2u + 1u);
}

TEST(WalkingVariants, TheLeftShankSwingsByItsOwnScale) {
  WalkingSettings settings;
  settings.variability = 0.0;
  settings.leftShankSwingScale = 0.7;
  const GroundTruth truth = WalkingScenario(settings).truth;
  double left = 0.0, right = 0.0;
  for (const ShankSwingTruth& swing : truth.shankSwings) {
    (swing.foot == Foot::Left ? left : right) = std::max(swing.foot == Foot::Left ? left : right, swing.peakRate);
  }
  EXPECT_NEAR(left / right, 0.7, 0.05);
}

// Over each swing of the left shank in a straight walk: the largest
// acceleration (without gravity) of a sensor 0.3 m up the shank from toe-off
// to 0.05 s before contact (the heel-strike transient left out), and the time
// from toe-off to the shank's fastest forward turn (knee moving ahead of the
// ankle) in the 0.45 s before the swing's fastest backward one.
struct ShankSwingShape {
  double largestSwingAcceleration = 0.0;
  arma::vec fastestForwardTurnAfterToeOff;
};

ShankSwingShape LeftShankSwings(bool physiological) {
  WalkingSettings settings;
  settings.variability = 0.0;
  settings.ankleSensorOffset = arma::vec{0.04, 0.0, 0.30};
  settings.physiologicalShank = physiological;
  const Scenario walk = WalkingScenario(settings);
  ShankSwingShape shape;
  std::vector<double> lags;
  for (const SensorTrack& track : walk.sensors) {
    if (track.site != SensorSite::LeftAnkle) continue;
    for (const StepTruth& step : walk.truth.steps) {
      if (step.foot != Foot::Left) continue;
      const arma::vec swing = arma::regspace(step.toeOff, 1.0 / 1024.0, step.initialContact - 0.05);
      const BodyMotion m = track.motion(swing);
      shape.largestSwingAcceleration =
          std::max(shape.largestSwingAcceleration, arma::sqrt(arma::sum(arma::square(m.acceleration), 1)).max());
      // The walk heads along earth x: the shank turns about earth y, the
      // knee forward positive.
      const arma::vec around = arma::regspace(step.toeOff - 0.45, 1.0 / 1024.0, step.initialContact);
      const arma::vec rate = track.motion(around).angularRate.col(1);
      const arma::uword backward = rate.index_min();
      const arma::uword from = backward > 461 ? backward - 461 : 0;
      lags.push_back(around(from + rate.subvec(from, backward).index_max()) - step.toeOff);
    }
  }
  shape.fastestForwardTurnAfterToeOff = arma::vec(lags);
  return shape;
}

// The physiological shank turns fastest before its swing just after toe-off,
// as real shanks do, and a sensor up the shank swings without the foot's
// rocker accelerations; the rocker-borne shank does neither.
TEST(WalkingVariants, ThePhysiologicalShankTurnsFastestAtToeOffAndSwingsSmoothly) {
  const ShankSwingShape shank = LeftShankSwings(true);
  const ShankSwingShape rocker = LeftShankSwings(false);
  ASSERT_GE(shank.fastestForwardTurnAfterToeOff.n_elem, 4u);
  ASSERT_GE(rocker.fastestForwardTurnAfterToeOff.n_elem, 4u);
  // Pre-swing knee flexion peaks just after toe-off (the first swing, out
  // of standing, starts its turn later).
  EXPECT_GE(arma::median(shank.fastestForwardTurnAfterToeOff), 0.0);
  EXPECT_LE(arma::median(shank.fastestForwardTurnAfterToeOff), 0.03);
  // The rocker-borne shank turns fastest 0.09 s before toe-off (0.088 to
  // 0.093 s on this walk), where ankle gait then dates toe-off.
  EXPECT_LT(arma::median(rocker.fastestForwardTurnAfterToeOff), -0.07);
  EXPECT_LT(shank.largestSwingAcceleration, 30.0);
  EXPECT_GT(rocker.largestSwingAcceleration, 35.0);
}

TEST(WalkingVariants, FootSensorsTiltedOnTheInstep) {
  for (double pitch : {30.0, 45.0, 60.0}) {
    WalkingSettings settings;
    settings.footSensorPitch = pitch;
    settings.footSensorRoll = 15.0;
    const Scenario walk = WalkingScenario(settings);
    SimulationSettings simulation;
    for (int foot = 0; foot < 2; ++foot) {
      const SimulatedSensor sensor =
          SimulateSensor(walk.sensors[foot].site, walk.sensors[foot].motion, 10, simulation.sampling, simulation.errors,
                         1, walk.sensors[foot].mounting);
      // At rest the sensor's x axis points below the horizontal by the pitch,
      // and its y axis is turned about that x axis by the roll.
      const arma::rowvec x = RotateVectors(arma::rowvec{1.0, 0.0, 0.0}, sensor.orientation.row(0));
      const arma::rowvec y = RotateVectors(arma::rowvec{0.0, 1.0, 0.0}, sensor.orientation.row(0));
      EXPECT_NEAR(std::asin(-x(2)), pitch * kVariantDegree, 1e-9);
      EXPECT_NEAR(y(2), std::sin(15.0 * kVariantDegree) * std::cos(pitch * kVariantDegree), 1e-9);
      EXPECT_NEAR(x(1), 0.0, 1e-9);
    }
  }
}

}  // namespace
}  // namespace qumo::testing
