#include <gtest/gtest.h>

#include <armadillo>
#include <cmath>
#include <stdexcept>

#include "numeric/quaternion.h"
#include "self_check.h"
#include "simulated_walk_fixture.h"
#include "support/motion_simulator_scenarios.h"
#include "support/seeds.h"

namespace qumo::testing {
namespace {

const SensorSite kWalkingSites[] = {SensorSite::LeftFoot,   SensorSite::RightFoot,   SensorSite::LeftAnkle,
                                    SensorSite::RightAnkle, SensorSite::LumbarSpine, SensorSite::Sternum};

WalkingSettings TurningWalk() {
  WalkingSettings s;
  s.passes = 2;
  s.stridesPerPass = 4;
  s.sternum = true;
  s.quietStanding = 3.0;
  s.seed = 11;
  return s;
}

class WalkingScenarioTest : public SimulatedWalkTest<TurningWalk> {};

TEST_F(WalkingScenarioTest, HasFeetAnklesLumbarAndSternumSensors) {
  ASSERT_EQ(recording_->sensors.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(recording_->sensors[i].site, kWalkingSites[i]);
    EXPECT_EQ(recording_->sensors[i].accelerometer.n_rows, recording_->sensors[0].accelerometer.n_rows);
  }
  EXPECT_EQ(WalkingScenario(WalkingSettings{}).sensors.size(), 5u);
}

// Self-check: integrating the noise-free gyroscope at the internal rate
// reproduces the orientation, and integrating the earth-frame acceleration
// twice reproduces the position, for every sensor over the whole walk.
TEST_F(WalkingScenarioTest, GyroscopeAndAccelerometerIntegrateToTheMotion) {
  for (const SensorTrack& track : scenario_->sensors) {
    const TrackConsistency c = CheckTrackConsistency(track, scenario_->duration, 8192.0);
    EXPECT_LT(c.worstAngle, 1e-4) << SensorSiteLabel(track.site);
    EXPECT_LT(c.worstAcceleration, 1e-9) << SensorSiteLabel(track.site);
    EXPECT_LT(c.worstPosition, 2e-4) << SensorSiteLabel(track.site);
    EXPECT_GT(c.travelled, 4.0) << SensorSiteLabel(track.site);
  }
}

// The sampled signals keep that consistency: the 128 Hz gyroscope integrates
// to the recorded orientation within a fraction of a degree over the walk.
TEST_F(WalkingScenarioTest, SampledGyroscopeIntegratesToTheRecordedOrientation) {
  for (const SimulatedSensor& s : recording_->sensors) {
    const arma::mat q = IntegrateGyroscope(s.gyroscope, s.orientation.row(0).t(), 1.0 / s.sampleRate);
    double worst = 0.0;
    for (arma::uword j = 0; j < q.n_rows; ++j) {
      worst = std::max(worst, AngleBetween(q.row(j), s.orientation.row(j)));
    }
    EXPECT_LT(worst, 0.005) << s.label;
  }
}

// Still intervals before noise: exactly gravity and exactly no rate.
TEST_F(WalkingScenarioTest, QuietStandingIsExactlyStill) {
  ASSERT_EQ(scenario_->truth.still.size(), 2u);
  EXPECT_DOUBLE_EQ(scenario_->truth.still[0].start, 0.0);
  EXPECT_DOUBLE_EQ(scenario_->truth.still[0].end, 3.0);
  EXPECT_NEAR(scenario_->truth.still[1].end, scenario_->duration, 1e-12);
  EXPECT_NEAR(scenario_->truth.still[1].end - scenario_->truth.still[1].start, 3.0, 1e-12);
  for (const SimulatedSensor& s : recording_->sensors) {
    for (const StillTruth& still : scenario_->truth.still) {
      for (arma::uword j = Sample(still.start) + 1; j + 1 < Sample(still.end) && j < s.gyroscope.n_rows; ++j) {
        ASSERT_TRUE(arma::all(s.gyroscope.row(j) == 0.0)) << s.label << " sample " << j;
        ASSERT_NEAR(arma::norm(s.accelerometer.row(j)), kRecordingGravity, 1e-12) << s.label << " sample " << j;
      }
    }
  }
}

// Each foot is flat for about a third of its cycle, with no rate at all and
// exactly gravity; it swings at several rad/s, and lands with an impact.
TEST_F(WalkingScenarioTest, FeetHaveFootFlatSwingAndImpact) {
  for (Foot foot : {Foot::Left, Foot::Right}) {
    const SimulatedSensor& s = Sensor(foot == Foot::Left ? SensorSite::LeftFoot : SensorSite::RightFoot);
    const arma::vec rate = arma::sqrt(arma::sum(arma::square(s.gyroscope), 1));
    const arma::vec force = arma::sqrt(arma::sum(arma::square(s.accelerometer), 1));
    int strides = 0;
    for (const StrideTruth& stride : scenario_->truth.strides) {
      if (stride.foot != foot) {
        continue;
      }
      ++strides;
      const arma::uword a = Sample(stride.start), b = Sample(stride.end);
      const arma::vec r = rate.subvec(a, b);
      const double flat = static_cast<double>(arma::accu(r == 0.0)) / r.n_elem;
      EXPECT_GT(flat, 0.25) << stride.start;
      EXPECT_LT(flat, 0.40) << stride.start;
      const double swingPeak = rate.subvec(Sample(stride.toeOff), b).max();
      EXPECT_GT(swingPeak, 3.0) << stride.start;
      EXPECT_LT(swingPeak, 10.0) << stride.start;
      // Mid-swing lies in the fast part of the swing.
      EXPECT_GT(rate(Sample(stride.midSwing)), 2.0) << stride.start;
      // Foot-flat samples read exactly gravity.
      for (arma::uword j = a; j <= b; ++j) {
        if (rate(j) == 0.0) {
          ASSERT_NEAR(force(j), kRecordingGravity, 1e-12) << j;
        }
      }
      // Heel strike: a transient of a few g around the contact.
      EXPECT_GT(force.subvec(b - 2, b + 6).max(), 20.0) << stride.end;
      EXPECT_LT(force.subvec(b - 2, b + 6).max(), 80.0) << stride.end;
    }
    EXPECT_GE(strides, 8);
  }
}

// The foot is lifted by centimetres, not decimetres, and never goes below the
// floor; the footprints of a stride are its length apart.
TEST_F(WalkingScenarioTest, FootClearanceAndFootprintsMatchTheTruth) {
  const double rate = 512.0;
  const arma::vec times = arma::regspace<arma::vec>(0.0, scenario_->duration * rate) / rate;
  for (Foot foot : {Foot::Left, Foot::Right}) {
    const SensorTrack& track = scenario_->sensors[foot == Foot::Left ? 0 : 1];
    const BodyMotion m = track.motion(times);
    const double standingHeight = m.position(0, 2);
    EXPECT_NEAR(standingHeight, 0.06, 1e-12);
    for (const StrideTruth& stride : scenario_->truth.strides) {
      if (stride.foot != foot) {
        continue;
      }
      // Sensor height at mid-swing: the toes a few centimetres up with the
      // foot slightly pitched down.
      const auto mid = static_cast<arma::uword>(std::llround(stride.midSwing * rate));
      EXPECT_GT(m.position(mid, 2), standingHeight + 0.01);
      EXPECT_LT(m.position(mid, 2), standingHeight + 0.12);
      // Flat on the ground a quarter of the stride after each contact.
      const auto flatBefore = static_cast<arma::uword>(std::llround((stride.start + 0.2 * stride.duration) * rate));
      const auto flatAfter = static_cast<arma::uword>(std::llround((stride.end + 0.2 * stride.duration) * rate));
      EXPECT_NEAR(m.position(flatBefore, 2), standingHeight, 1e-12);
      EXPECT_NEAR(m.position(flatAfter, 2), standingHeight, 1e-12);
      EXPECT_NEAR(arma::norm(m.position.row(flatAfter) - m.position.row(flatBefore)), stride.length, 1e-9);
    }
    EXPECT_GT(m.position.col(2).min(), 0.0);
  }
}

TEST_F(WalkingScenarioTest, StridesHaveTheRequestedTimeAndLengthAndVary) {
  const auto& strides = scenario_->truth.strides;
  ASSERT_GE(strides.size(), 16u);
  arma::vec durations, lengths;
  for (const StrideTruth& s : strides) {
    EXPECT_LT(s.start, s.toeOff);
    EXPECT_LT(s.toeOff, s.midSwing);
    EXPECT_LT(s.midSwing, s.end);
    EXPECT_NEAR(s.duration, s.end - s.start, 1e-12);
    // Stride timing: toe-off at about 60 % of the cycle.
    EXPECT_NEAR((s.toeOff - s.start) / s.duration, 0.62, 0.06);
    durations.insert_rows(durations.n_elem, arma::vec{s.duration});
    lengths.insert_rows(lengths.n_elem, arma::vec{s.length});
  }
  EXPECT_NEAR(arma::median(durations), 1.1, 0.05);
  EXPECT_GT(durations.min(), 0.9);
  EXPECT_LT(durations.max(), 1.35);
  // Straight strides are 1.2 - 1.5 m; those at the start, the end and in the
  // turn are shorter.
  EXPECT_GT(arma::median(lengths), 1.2);
  EXPECT_LT(lengths.max(), 1.6);
  // Steps differ from one to the next.
  EXPECT_GT(arma::stddev(durations), 0.01);
  EXPECT_GT(arma::stddev(lengths), 0.01);

  // Steps alternate between the feet and come in time order.
  const auto& steps = scenario_->truth.steps;
  ASSERT_GT(steps.size(), strides.size());
  for (std::size_t k = 1; k < steps.size(); ++k) {
    EXPECT_NE(steps[k].foot, steps[k - 1].foot);
    EXPECT_GT(steps[k].initialContact, steps[k - 1].initialContact);
    EXPECT_LT(steps[k].toeOff, steps[k].midSwing);
    EXPECT_LT(steps[k].midSwing, steps[k].initialContact);
  }
  EXPECT_EQ(steps.front().foot, Foot::Right);
  // The closing step brings the feet side by side.
  EXPECT_NEAR(steps.back().length, 0.0, 1e-12);
}

// The turn of the truth is where the trunk's heading changes by 180 degrees.
TEST_F(WalkingScenarioTest, TurnTruthMatchesTheTrunkHeading) {
  ASSERT_EQ(scenario_->truth.turns.size(), 1u);
  const TurnTruth& turn = scenario_->truth.turns[0];
  EXPECT_DOUBLE_EQ(turn.angle, 180.0);
  EXPECT_GT(turn.end - turn.start, 1.5);
  EXPECT_LT(turn.end - turn.start, 4.0);
  for (SensorSite site : {SensorSite::LumbarSpine, SensorSite::Sternum}) {
    const SimulatedSensor& s = Sensor(site);
    // Vertical rate in the earth frame, integrated.
    const arma::vec up = RotateVectors(s.gyroscope, s.orientation).col(2);
    auto turned = [&](double from, double to) { return arma::accu(up.subvec(Sample(from), Sample(to) - 1)) / 128.0; };
    EXPECT_NEAR(turned(turn.start, turn.end), arma::datum::pi, 0.02) << s.label;
    // Straight passes: heading only oscillates.
    EXPECT_NEAR(turned(scenario_->truth.still[0].end, turn.start), 0.0, 0.1) << s.label;
    EXPECT_NEAR(turned(turn.end, scenario_->truth.still[1].start), 0.0, 0.1) << s.label;
    EXPECT_GT(arma::abs(up).max(), 1.0) << s.label;
  }
}

// Signal magnitudes of a normal walk.
TEST_F(WalkingScenarioTest, SignalMagnitudesAreThoseOfWalking) {
  struct Range {
    SensorSite site;
    double gyroLow, gyroHigh, accLow, accHigh;
  };
  for (const Range& r :
       {Range{SensorSite::LeftAnkle, 3.0, 9.0, 14.0, 60.0}, Range{SensorSite::RightAnkle, 3.0, 9.0, 14.0, 60.0},
        Range{SensorSite::LumbarSpine, 0.3, 2.5, 11.0, 20.0}, Range{SensorSite::Sternum, 0.2, 2.5, 10.5, 20.0}}) {
    const SimulatedSensor& s = Sensor(r.site);
    const arma::uword a = Sample(scenario_->truth.still[0].end), b = Sample(scenario_->truth.still[1].start);
    const double gyroPeak = arma::sqrt(arma::sum(arma::square(s.gyroscope.rows(a, b)), 1)).max();
    const double accPeak = arma::sqrt(arma::sum(arma::square(s.accelerometer.rows(a, b)), 1)).max();
    EXPECT_GT(gyroPeak, r.gyroLow) << s.label;
    EXPECT_LT(gyroPeak, r.gyroHigh) << s.label;
    EXPECT_GT(accPeak, r.accLow) << s.label;
    EXPECT_LT(accPeak, r.accHigh) << s.label;
    // Upright trunk and shank: gravity stays mostly along -x of the sensor.
    EXPECT_LT(arma::mean(s.accelerometer.col(0)), -8.0) << s.label;
  }
}

TEST(WalkingScenario, SameSeedSameWalkOtherSeedOtherWalk) {
  WalkingSettings s;
  s.seed = 5;
  const Scenario a = WalkingScenario(s);
  const Scenario b = WalkingScenario(s);
  s.seed = 6;
  const Scenario c = WalkingScenario(s);
  ASSERT_EQ(a.truth.strides.size(), b.truth.strides.size());
  for (std::size_t i = 0; i < a.truth.strides.size(); ++i) {
    EXPECT_EQ(a.truth.strides[i].end, b.truth.strides[i].end);
    EXPECT_EQ(a.truth.strides[i].length, b.truth.strides[i].length);
  }
  EXPECT_NE(a.truth.strides[2].length, c.truth.strides[2].length);
  const arma::vec t = arma::linspace<arma::vec>(0.0, a.duration, 500);
  EXPECT_TRUE(arma::approx_equal(a.sensors[0].motion(t).position, b.sensors[0].motion(t).position, "absdiff", 0.0));
}

TEST(WalkingScenario, WithoutVariabilityStridesAreEqual) {
  WalkingSettings s;
  s.variability = 0.0;
  s.stridesPerPass = 6;
  const Scenario scenario = WalkingScenario(s);
  // The strides of the steady part (not the first or last of each foot).
  std::vector<double> lengths;
  for (std::size_t i = 2; i + 2 < scenario.truth.strides.size(); ++i) {
    EXPECT_NEAR(scenario.truth.strides[i].duration, 1.1, 1e-12);
    EXPECT_NEAR(scenario.truth.strides[i].length, 1.35, 1e-12);
  }
}

TEST(WalkingScenario, TurnDirectionAndLeftFootFirst) {
  WalkingSettings s;
  s.passes = 3;
  s.turnLeft = false;
  s.rightFootFirst = false;
  const Scenario scenario = WalkingScenario(s);
  ASSERT_EQ(scenario.truth.turns.size(), 2u);
  EXPECT_DOUBLE_EQ(scenario.truth.turns[0].angle, -180.0);
  EXPECT_EQ(scenario.truth.steps.front().foot, Foot::Left);
  EXPECT_LT(scenario.truth.turns[0].end, scenario.truth.turns[1].start);
}

TEST(WalkingScenario, RejectsSettingsThatMakeNoWalk) {
  WalkingSettings s;
  s.stridesPerPass = 0;
  EXPECT_THROW(WalkingScenario(s), std::invalid_argument);
  s = WalkingSettings{};
  s.strideTime = 0.0;
  EXPECT_THROW(WalkingScenario(s), std::invalid_argument);
  s = WalkingSettings{};
  s.variability = -0.1;
  EXPECT_THROW(WalkingScenario(s), std::invalid_argument);
  s.variability = 0.25;
  EXPECT_THROW(WalkingScenario(s), std::invalid_argument);
  // The largest variability still plans a walk, whatever the draws.
  s.variability = 0.2;
  for (const std::uint64_t seed : qumo::testing::Seeds(20)) {
    s.seed = seed;
    EXPECT_NO_THROW(WalkingScenario(s)) << seed;
  }
}

}  // namespace
}  // namespace qumo::testing
