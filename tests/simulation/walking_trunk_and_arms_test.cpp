// Self-checks of the walking scenario's trunk pitch, forehead and wrist
// sensors against the signals they produce.
#include <gtest/gtest.h>

#include <armadillo>
#include <cmath>
#include <complex>
#include <cstdio>
#include <stdexcept>

#include "foundation/units.h"
#include "numeric/quaternion.h"
#include "self_check.h"
#include "simulated_walk_fixture.h"
#include "support/motion_simulator_scenarios.h"
#include "support/temp_directory.h"

namespace qumo::testing {
namespace {

constexpr double kPitch = 4.0, kSwing = 20.0, kSideways = 8.0;  // degrees

WalkingSettings TrunkAndArmsWalk() {
  WalkingSettings s;
  s.passes = 2;
  s.stridesPerPass = 4;
  s.quietStanding = 3.0;
  s.sternum = true;
  s.forehead = true;
  s.wrists = true;
  s.trunkPitch = kPitch;
  s.armSwing = kSwing;
  s.armSwingOutOfPlane = kSideways;
  s.seed = 5;
  return s;
}

// The walking model's forearm: the wrist sensor hangs this far below the
// shoulder along the arm, its x axis pointing down the arm to the hand.
constexpr double kArmLength = 0.55;  // m

class WalkingTrunkAndArmsTest : public SimulatedWalkTest<TrunkAndArmsWalk> {
 protected:
  static const SensorTrack& Track(SensorSite site) {
    for (const SensorTrack& track : scenario_->sensors) {
      if (track.site == site) {
        return track;
      }
    }
    throw std::logic_error("no such track");
  }
  // The earth's vertical in the sensor frame.
  static arma::mat Vertical(const SimulatedSensor& s) {
    arma::mat up(s.orientation.n_rows, 3);
    up.each_row() = arma::rowvec{0.0, 0.0, 1.0};
    arma::mat conjugate = s.orientation;
    conjugate.cols(1, 3) *= -1.0;
    return RotateVectors(up, conjugate);
  }
};

TEST_F(WalkingTrunkAndArmsTest, NewSensorsFollowTheTrunkAndTheirGyroscopeIntegratesToTheirOrientation) {
  ASSERT_EQ(recording_->sensors.size(), 9u);
  EXPECT_EQ(recording_->sensors[6].site, SensorSite::Forehead);
  EXPECT_EQ(recording_->sensors[7].site, SensorSite::LeftWrist);
  EXPECT_EQ(recording_->sensors[8].site, SensorSite::RightWrist);
  for (const SimulatedSensor& s : recording_->sensors) {
    const arma::mat q = IntegrateGyroscope(s.gyroscope, s.orientation.row(0).t(), 1.0 / s.sampleRate);
    double worst = 0.0;
    for (arma::uword j = 0; j < q.n_rows; ++j) {
      worst = std::max(worst, AngleBetween(q.row(j), s.orientation.row(j)));
    }
    EXPECT_LT(worst, 0.005) << s.label;
  }
  // The forehead turns and tilts exactly as the sternum does.
  EXPECT_LT(arma::abs(Sensor(SensorSite::Forehead).orientation - Sensor(SensorSite::Sternum).orientation).max(), 1e-12);
}

// The arm is a chain: its wrist hangs from a shoulder that is a point of the
// thorax, so that in the sternum's frame the shoulder never moves, while the
// thorax bounces, sways, turns and pitches with the walk.
TEST_F(WalkingTrunkAndArmsTest, WristsHangFromShouldersThatMoveWithTheThorax) {
  const arma::vec times = arma::regspace<arma::vec>(0.0, scenario_->duration * 512.0) / 512.0;
  const BodyMotion sternum = Track(SensorSite::Sternum).motion(times);
  arma::mat toThorax = sternum.orientation;
  toThorax.cols(1, 3) *= -1.0;
  for (const SensorSite site : {SensorSite::LeftWrist, SensorSite::RightWrist}) {
    SCOPED_TRACE(SensorSiteLabel(site));
    const BodyMotion wrist = Track(site).motion(times);
    arma::mat upTheArm(times.n_elem, 3);
    upTheArm.each_row() = arma::rowvec{0.0, 0.0, kArmLength};
    const arma::mat shoulder = wrist.position + RotateVectors(upTheArm, wrist.orientation);
    const arma::mat inThorax = RotateVectors(shoulder - sternum.position, toThorax);
    const arma::mat moved = inThorax.each_row() - inThorax.row(0);
    EXPECT_LT(arma::abs(moved).max(), 1e-9);
    // The shoulder bounces with the trunk (3.5 cm) and leans with its pitch.
    EXPECT_GT(shoulder.col(2).max() - shoulder.col(2).min(), 0.035);
  }
}

// The wrists' signals are as consistent with their motion as every other
// sensor's: the gyroscope integrates to the orientation and the earth-frame
// accelerometer twice to the position.
TEST_F(WalkingTrunkAndArmsTest, WristSignalsIntegrateToTheirMotion) {
  for (const SensorSite site : {SensorSite::LeftWrist, SensorSite::RightWrist}) {
    const TrackConsistency c = CheckTrackConsistency(Track(site), scenario_->duration, 8192.0);
    EXPECT_LT(c.worstAngle, 1e-4) << SensorSiteLabel(site);
    EXPECT_LT(c.worstAcceleration, 1e-9) << SensorSiteLabel(site);
    EXPECT_LT(c.worstPosition, 2e-4) << SensorSiteLabel(site);
    EXPECT_GT(c.travelled, 4.0) << SensorSiteLabel(site);
  }
}

// The complex amplitude of x at frequency f (Hz) over samples at `rate` that
// span whole periods.
std::complex<double> Component(const arma::vec& x, double f, double rate) {
  std::complex<double> sum = 0.0;
  for (arma::uword j = 0; j < x.n_elem; ++j) {
    sum += x(j) * std::polar(1.0, -2.0 * kPi * f * static_cast<double>(j) / rate);
  }
  return 2.0 * sum / static_cast<double>(x.n_elem);
}

// At the step frequency the recorded wrist carries the trunk's vertical
// acceleration: the wrist's vertical acceleration is the lumbar sensor's
// plus the arm's own, -(2 pi f)^2 times the step-frequency part of the
// wrist's height below the shoulder (the arm length times the vertical
// component of the sensor's x axis, from the recorded orientation). The
// arm rises at both ends of each swing, where the trunk is lowest, so the
// two nearly cancel: the wrist keeps about a tenth of the trunk's bounce.
TEST(WalkingWrists, CarryTheTrunksVerticalAccelerationAtTheStepFrequency) {
  WalkingSettings s;
  s.wrists = true;
  s.stridesPerPass = 20;
  s.variability = 0.0;
  const Scenario scenario = WalkingScenario(s);
  const SimulatedRecording recording = Simulate(scenario, {});
  const auto sensor = [&](SensorSite site) -> const SimulatedSensor& {
    for (const SimulatedSensor& sensor : recording.sensors) {
      if (sensor.site == site) return sensor;
    }
    throw std::logic_error("no such sensor");
  };
  // Sixteen whole strides of the straight walk, from a contact on.
  const double rate = 128.0;
  const double step = 0.5 * s.strideTime;
  const double start = scenario.truth.steps.at(4).initialContact;
  const arma::uword first = static_cast<arma::uword>(std::llround(start * rate));
  const arma::uword count = static_cast<arma::uword>(std::llround(32.0 * step * rate));
  const double f = 1.0 / step;
  const auto vertical = [&](const SimulatedSensor& sensor) {
    return arma::vec(
        EarthAcceleration(sensor.accelerometer, sensor.orientation).col(2).subvec(first, first + count - 1));
  };
  const std::complex<double> trunk = Component(vertical(sensor(SensorSite::LumbarSpine)), f, rate);
  EXPECT_GT(std::abs(trunk), 1.0);
  EXPECT_LT(std::abs(trunk), 3.0);
  for (const SensorSite site : {SensorSite::LeftWrist, SensorSite::RightWrist}) {
    SCOPED_TRACE(SensorSiteLabel(site));
    const SimulatedSensor& wrist = sensor(site);
    arma::mat along(wrist.orientation.n_rows, 3);
    along.each_row() = arma::rowvec{1.0, 0.0, 0.0};
    const arma::vec belowShoulder = kArmLength * RotateVectors(along, wrist.orientation).col(2);
    const std::complex<double> arm =
        -std::pow(2.0 * kPi * f, 2) * Component(belowShoulder.subvec(first, first + count - 1), f, rate);
    const std::complex<double> recorded = Component(vertical(wrist), f, rate);
    std::printf("%s at %.3f Hz: trunk %.3f m/s2, arm %.3f m/s2, recorded %.3f m/s2 (closed form off by %.5f)\n",
                SensorSiteLabel(site).c_str(), f, std::abs(trunk), std::abs(arm), std::abs(recorded),
                std::abs(recorded - (trunk + arm)));
    EXPECT_LT(std::abs(recorded - (trunk + arm)), 0.02 * std::abs(trunk));
    EXPECT_LT(std::abs(recorded), 0.2 * std::abs(trunk));
  }
}

// The vertical in a trunk sensor's frame (x down, z backwards) gives the
// forward tilt as -asin(z) and the sideways tilt as asin(y).
TEST_F(WalkingTrunkAndArmsTest, TrunkPitchesByItsAmplitudeAndKeepsItsRoll) {
  const arma::uword a = Sample(scenario_->truth.still[0].end), b = Sample(scenario_->truth.still[1].start);
  const arma::mat g = Vertical(Sensor(SensorSite::LumbarSpine)).rows(a, b);
  const arma::vec pitch = arma::asin(g.col(2)) / kRadiansPerDegree;
  EXPECT_NEAR(std::abs(pitch.max()), kPitch, 0.01);
  EXPECT_NEAR(std::abs(pitch.min()), kPitch, 0.01);
  EXPECT_NEAR(pitch.max() - pitch.min(), 2.0 * kPitch, 0.01);
  // The roll of +-3 degrees peaks in mid-stance, where the trunk leans
  // forward by the full pitch: the vertical's y component is cos(pitch)
  // sin(roll) there.
  const arma::vec roll = arma::asin(g.col(1)) / kRadiansPerDegree;
  EXPECT_NEAR(
      roll.max() - roll.min(),
      2.0 * std::asin(std::cos(kPitch * kRadiansPerDegree) * std::sin(3.0 * kRadiansPerDegree)) / kRadiansPerDegree,
      0.005);
  // Without the setting the trunk stays upright in the sagittal plane.
  WalkingSettings upright = TrunkAndArmsWalk();
  upright.trunkPitch = 0.0;
  upright.wrists = false;
  const SimulatedRecording still = Simulate(WalkingScenario(upright), {});
  const arma::mat g0 = Vertical(still.sensors[4]);
  EXPECT_LT(arma::abs(g0.col(2)).max(), 1e-12);
}

// The forearm's forward angle from the wrist's orientation: atan2 of the
// forward and the downward component of the sensor's x axis, on the first
// (earth x) pass.
TEST_F(WalkingTrunkAndArmsTest, WristsSwingInPhaseWithTheOppositeLegAsTheTruthSays) {
  const GroundTruth& truth = scenario_->truth;
  ASSERT_FALSE(truth.turns.empty());
  const double firstPassEnd = truth.turns[0].start;
  for (const Foot wrist : {Foot::Left, Foot::Right}) {
    const SimulatedSensor& s = Sensor(wrist == Foot::Left ? SensorSite::LeftWrist : SensorSite::RightWrist);
    arma::mat along(s.orientation.n_rows, 3);
    along.each_row() = arma::rowvec{1.0, 0.0, 0.0};
    const arma::mat forearm = RotateVectors(along, s.orientation);
    const arma::vec forward = arma::atan2(forearm.col(0), -forearm.col(2));
    const arma::vec sideways = arma::asin(forearm.col(1));
    const arma::vec rate = arma::sqrt(arma::sum(arma::square(s.gyroscope), 1));
    const Foot other = wrist == Foot::Left ? Foot::Right : Foot::Left;
    std::size_t swings = 0;
    for (const ArmSwingTruth& arm : truth.armSwings) {
      if (arm.wrist != wrist) {
        continue;
      }
      ++swings;
      // The truth's extremes come from a grid of 1/2560 s, which misses the
      // exact ones by up to about 2e-7 rad.
      EXPECT_NEAR(arm.range, 2.0 * kSwing * kRadiansPerDegree, 1e-6);
      if (arm.end > firstPassEnd) {
        continue;
      }
      // Furthest forward at the opposite foot's contacts, which bound it.
      EXPECT_NEAR(forward(Sample(arm.start)), kSwing * kRadiansPerDegree, 0.002);
      EXPECT_NEAR(forward(Sample(arm.end)), kSwing * kRadiansPerDegree, 0.002);
      const arma::uword from = Sample(arm.start), to = Sample(arm.end);
      EXPECT_NEAR(arma::max(forward.subvec(from, to)) - arma::min(forward.subvec(from, to)), arm.range, 0.002);
      EXPECT_NEAR(arma::max(rate.subvec(from, to)), arm.peakRate, 0.02 * arm.peakRate);
      // The sideways swing peaks a quarter period later, half way to the
      // next contact.
      for (const StepTruth& step : truth.steps) {
        if (step.initialContact > arm.start && step.initialContact < arm.end) {
          EXPECT_EQ(step.foot, wrist);
          EXPECT_NEAR(forward(Sample(step.initialContact)), -kSwing * kRadiansPerDegree, 0.002);
          EXPECT_NEAR(sideways(Sample(0.5 * (arm.start + step.initialContact))), kSideways * kRadiansPerDegree, 0.005);
        }
      }
    }
    std::size_t strides = 0;
    for (const StrideTruth& stride : truth.strides) {
      strides += stride.foot == other ? 1 : 0;
    }
    EXPECT_EQ(swings, strides);
  }
}

TEST_F(WalkingTrunkAndArmsTest, ArmSwingTruthSurvivesTheTruthFile) {
  const TempDirectory folder;
  const std::string path = folder.File("truth.h5");
  WriteGroundTruth(path, scenario_->truth);
  const GroundTruth back = ReadGroundTruth(path);
  ASSERT_EQ(back.armSwings.size(), scenario_->truth.armSwings.size());
  for (std::size_t i = 0; i < back.armSwings.size(); ++i) {
    const ArmSwingTruth& a = back.armSwings[i];
    const ArmSwingTruth& b = scenario_->truth.armSwings[i];
    EXPECT_EQ(a.wrist, b.wrist);
    EXPECT_EQ(a.start, b.start);
    EXPECT_EQ(a.end, b.end);
    EXPECT_EQ(a.range, b.range);
    EXPECT_EQ(a.peakRate, b.peakRate);
  }
}

}  // namespace
}  // namespace qumo::testing
