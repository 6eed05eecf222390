// The foot truth of the walking scenario (flat phases with their footprints,
// the foot sensor's swing) and the toe-out, reversed-sensor and walk-length
// settings, each checked against the signals and the motion.
#include <gtest/gtest.h>

#include <algorithm>
#include <armadillo>
#include <cmath>
#include <vector>

#include "foundation/units.h"
#include "numeric/euler_angles.h"
#include "numeric/quaternion.h"
#include "self_check.h"
#include "support/motion_simulator_output.h"
#include "support/motion_simulator_scenarios.h"
#include "support/temp_directory.h"

namespace qumo::testing {
namespace {

constexpr double kRate = 128.0;

WalkingSettings TwoPasses(std::uint64_t seed) {
  WalkingSettings s;
  s.passes = 2;
  s.stridesPerPass = 4;
  s.quietStanding = 3.0;
  s.seed = seed;
  return s;
}

std::vector<FootFlatTruth> FlatsOf(const GroundTruth& truth, Foot foot) {
  std::vector<FootFlatTruth> flats;
  for (const FootFlatTruth& f : truth.footFlats) {
    if (f.foot == foot) flats.push_back(f);
  }
  return flats;
}

double Yaw(const arma::rowvec& q) { return QuaternionToEulerAngles(q.t(), true)(2); }

double Wrapped(double angle) { return std::remainder(angle, 2.0 * arma::datum::pi); }

// Inside every flat phase the sampled foot sensor reads exactly no rate and
// exactly gravity; 20 ms outside it, it moves. Checked on a straight walk,
// with toe-out and with a reversed sensor.
TEST(WalkingFootTruth, FootSensorIsExactlyAtRestInsideEveryFlatPhaseOnly) {
  WalkingSettings toeOut = TwoPasses(2);
  toeOut.toeOutAngle = 15.0;
  WalkingSettings reversed = TwoPasses(3);
  reversed.reversedFootSensor = Foot::Left;
  for (const WalkingSettings& settings : {TwoPasses(1), toeOut, reversed}) {
    SCOPED_TRACE("seed " + std::to_string(settings.seed));
    const SimulatedRecording walk = Simulate(WalkingScenario(settings), {});
    for (Foot foot : {Foot::Left, Foot::Right}) {
      const SimulatedSensor& s = walk.sensors[foot == Foot::Left ? 0 : 1];
      const arma::vec rate = arma::sqrt(arma::sum(arma::square(s.gyroscope), 1));
      const std::vector<FootFlatTruth> flats = FlatsOf(walk.truth, foot);
      ASSERT_GE(flats.size(), 9u);
      for (const FootFlatTruth& flat : flats) {
        const auto first = static_cast<arma::uword>(std::ceil(flat.start * kRate)) + 1;
        const auto last =
            std::min<arma::uword>(static_cast<arma::uword>(std::floor(flat.end * kRate)) - 1, s.gyroscope.n_rows - 1);
        ASSERT_LT(first + 10, last) << flat.start;
        const arma::vec gravityInSensor = RotateVectors(arma::vec{0.0, 0.0, kRecordingGravity},
                                                        QuaternionInverse(arma::vec(s.orientation.row(first).t())));
        for (arma::uword j = first; j <= last; ++j) {
          ASSERT_TRUE(arma::all(s.gyroscope.row(j) == 0.0)) << "sample " << j;
          ASSERT_LT(arma::abs(s.accelerometer.row(j) - gravityInSensor.t()).max(), 1e-12) << "sample " << j;
        }
        if (flat.start > 0.0) {
          EXPECT_GT(rate(static_cast<arma::uword>(std::floor((flat.start - 0.02) * kRate))), 0.01) << flat.start;
        }
        if (flat.end < walk.truth.still.back().end) {
          EXPECT_GT(rate(static_cast<arma::uword>(std::ceil((flat.end + 0.02) * kRate))), 0.01) << flat.end;
        }
      }
    }
  }
}

// One flat phase before the foot's first swing and one after each of its
// contacts; the first starts with the recording and the last ends with it;
// each contact lies between the flat phases around its swing, and the swing's
// toe-off between them as well.
TEST(WalkingFootTruth, FlatPhasesFrameEverySwing) {
  const Scenario scenario = WalkingScenario(TwoPasses(4));
  const GroundTruth& truth = scenario.truth;
  for (std::size_t k = 1; k < truth.footFlats.size(); ++k) {
    EXPECT_LE(truth.footFlats[k - 1].start, truth.footFlats[k].start);
  }
  for (Foot foot : {Foot::Left, Foot::Right}) {
    const std::vector<FootFlatTruth> flats = FlatsOf(truth, foot);
    std::vector<StepTruth> steps;
    for (const StepTruth& s : truth.steps) {
      if (s.foot == foot) steps.push_back(s);
    }
    ASSERT_EQ(flats.size(), steps.size() + 1);
    EXPECT_EQ(flats.front().start, 0.0);
    EXPECT_NEAR(flats.back().end, scenario.duration, 1e-12);
    for (std::size_t k = 0; k < steps.size(); ++k) {
      EXPECT_LT(flats[k].start, flats[k].end);
      EXPECT_LT(flats[k].end, steps[k].toeOff);
      EXPECT_LT(steps[k].initialContact, flats[k + 1].start);
      // The flat part of a stance is about a third of the cycle.
      if (k > 0) {
        EXPECT_GT(flats[k].end - flats[k].start, 0.25);
        EXPECT_LT(flats[k].end - flats[k].start, 0.5);
      }
    }
  }
}

// The footprint lies below the sensor while the foot is flat, the heading is
// the sensor's yaw, and the footprints reproduce the truth's step and stride
// lengths.
TEST(WalkingFootTruth, FootprintsAreWhereTheSensorRestsAndGiveTheStepLengths) {
  const Scenario scenario = WalkingScenario(TwoPasses(5));
  const GroundTruth& truth = scenario.truth;
  for (Foot foot : {Foot::Left, Foot::Right}) {
    const SensorTrack& track = scenario.sensors[foot == Foot::Left ? 0 : 1];
    for (const FootFlatTruth& flat : FlatsOf(truth, foot)) {
      const BodyMotion m =
          MountedMotion(track.motion(arma::vec{0.5 * (flat.start + flat.end)}), SensorMounting(track.site));
      EXPECT_NEAR(m.position(0, 0), flat.x, 1e-12);
      EXPECT_NEAR(m.position(0, 1), flat.y, 1e-12);
      EXPECT_NEAR(m.position(0, 2), 0.06, 1e-12);
      EXPECT_NEAR(Wrapped(Yaw(m.orientation.row(0)) - flat.heading), 0.0, 1e-12);
    }
  }
  // Stride lengths: consecutive footprints of a foot.
  std::size_t strides[2] = {0, 0};
  for (const StrideTruth& stride : truth.strides) {
    const std::vector<FootFlatTruth> flats = FlatsOf(truth, stride.foot);
    const std::size_t k = ++strides[static_cast<int>(stride.foot)];
    EXPECT_NEAR(std::hypot(flats[k + 1].x - flats[k].x, flats[k + 1].y - flats[k].y), stride.length, 1e-12);
  }
  // Step lengths of the first straight pass (walking along x): from the
  // other foot's footprint forward.
  double x[2] = {FlatsOf(truth, Foot::Left)[0].x, FlatsOf(truth, Foot::Right)[0].x};
  std::size_t next[2] = {1, 1};
  for (std::size_t k = 0; k < 8; ++k) {
    const StepTruth& step = truth.steps[k];
    const int f = static_cast<int>(step.foot);
    x[f] = FlatsOf(truth, step.foot)[next[f]++].x;
    EXPECT_NEAR(x[f] - x[1 - f], step.length, 1e-12) << k;
  }
}

// Of the sensor's swing: its largest height, its height at mid-swing and the
// time of its largest forward speed, from the exact signals integrated from
// the flat phase before (at rest, position known) at 8192 Hz.
TEST(WalkingFootTruth, SwingTruthAgreesWithTheIntegratedSignals) {
  const double rate = 8192.0;
  const Scenario scenario = WalkingScenario(TwoPasses(6));
  const GroundTruth& truth = scenario.truth;
  for (Foot foot : {Foot::Left, Foot::Right}) {
    const SensorTrack& track = scenario.sensors[foot == Foot::Left ? 0 : 1];
    const std::vector<FootFlatTruth> flats = FlatsOf(truth, foot);
    std::size_t k = 0;
    for (const StepTruth& step : truth.steps) {
      if (step.foot != foot) continue;
      const FootFlatTruth& before = flats[k];
      const FootFlatTruth& after = flats[++k];
      const arma::vec times =
          arma::regspace<arma::vec>(std::ceil(before.end * rate), std::floor(after.start * rate)) / rate;
      const BodyMotion m = MountedMotion(track.motion(times), SensorMounting(track.site));
      const ExactSignals s = ExactSensorSignals(m);
      const arma::mat a = EarthAcceleration(s.accelerometer, m.orientation);
      const arma::mat p =
          IntegrateTwice(a, arma::rowvec{before.x, before.y, 0.06}, arma::zeros<arma::rowvec>(3), 1.0 / rate);
      EXPECT_NEAR(p.col(2).max() - 0.06, step.swingHeight, 1e-4) << step.initialContact;
      const auto mid = static_cast<arma::uword>(std::llround((step.midSwing - times(0)) * rate));
      EXPECT_NEAR(p(mid, 2) - 0.06, step.midSwingHeight, 1e-4) << step.initialContact;
      const auto fastest = static_cast<arma::uword>(std::llround((step.fastestForward - times(0)) * rate));
      EXPECT_NEAR(p(fastest, 2) - 0.06, step.fastestForwardHeight, 1e-4) << step.initialContact;
      // Toes up: the foot's forward axis rising, from the mid-swing on.
      const BodyMotion foot = track.motion(times);
      double toeUp = -1.0;
      for (arma::uword j = mid; j < times.n_elem; ++j) {
        const double w = foot.orientation(j, 0), x = foot.orientation(j, 1), y = foot.orientation(j, 2),
                     z = foot.orientation(j, 3);
        toeUp = std::max(toeUp, std::asin(2.0 * (x * z - w * y)));
      }
      EXPECT_NEAR(toeUp, step.contactToeUp, 1e-4) << step.initialContact;
      EXPECT_GT(step.contactToeUp, 10.0 * kRadiansPerDegree);
      EXPECT_LT(step.contactToeUp, 40.0 * kRadiansPerDegree);
      // Velocity by integrating once more, along the step's direction.
      arma::mat v(a.n_rows, 3, arma::fill::zeros);
      for (arma::uword j = 1; j < a.n_rows; ++j) v.row(j) = v.row(j - 1) + 0.5 / rate * (a.row(j - 1) + a.row(j));
      const arma::vec direction = arma::normalise(arma::vec{after.x - before.x, after.y - before.y, 0.0});
      EXPECT_NEAR(times((v * direction).index_max()), step.fastestForward, 2e-3) << step.initialContact;
      // Plausible values: centimetres up, fastest between toe-off and contact.
      EXPECT_GT(step.swingHeight, 0.02);
      EXPECT_LT(step.swingHeight, 0.2);
      EXPECT_GT(step.fastestForward, step.toeOff);
      EXPECT_LT(step.fastestForward, step.initialContact);
    }
  }
}

// Toe-out turns each footprint outward by the angle (left counter-clockwise,
// right clockwise), varying by the coefficient of variation, and changes
// nothing else of the walk.
TEST(WalkingFootTruth, ToeOutTurnsTheFeetOutward) {
  WalkingSettings settings = TwoPasses(7);
  const Scenario straight = WalkingScenario(settings);
  settings.toeOutAngle = 20.0;
  const Scenario turned = WalkingScenario(settings);
  ASSERT_EQ(turned.truth.footFlats.size(), straight.truth.footFlats.size());
  std::vector<double> angles;
  for (std::size_t k = 0; k < turned.truth.footFlats.size(); ++k) {
    const FootFlatTruth& a = straight.truth.footFlats[k];
    const FootFlatTruth& b = turned.truth.footFlats[k];
    EXPECT_EQ(b.x, a.x);
    EXPECT_EQ(b.y, a.y);
    EXPECT_EQ(b.start, a.start);
    const double outward = (b.foot == Foot::Left ? 1.0 : -1.0) * Wrapped(b.heading - a.heading) / kRadiansPerDegree;
    EXPECT_GT(outward, 20.0 * (1.0 - 2.5 * settings.variability) - 1e-9) << k;
    EXPECT_LT(outward, 20.0 * (1.0 + 2.5 * settings.variability) + 1e-9) << k;
    angles.push_back(outward);
  }
  EXPECT_GT(arma::stddev(arma::vec(angles)), 0.05);
  for (std::size_t k = 0; k < turned.truth.steps.size(); ++k) {
    EXPECT_EQ(turned.truth.steps[k].length, straight.truth.steps[k].length);
  }
  // The sensor turns with the foot.
  const SimulatedRecording walk = Simulate(turned, {});
  for (Foot foot : {Foot::Left, Foot::Right}) {
    const SimulatedSensor& s = walk.sensors[foot == Foot::Left ? 0 : 1];
    for (const FootFlatTruth& flat : FlatsOf(walk.truth, foot)) {
      const auto j = static_cast<arma::uword>(std::llround(0.5 * (flat.start + flat.end) * kRate));
      EXPECT_NEAR(Wrapped(Yaw(s.orientation.row(j)) - flat.heading), 0.0, 1e-12);
    }
  }
}

// A reversed sensor is the normal one turned half a turn about its z axis:
// its x and y readings change sign, z stays; the other sensors are unchanged.
TEST(WalkingFootTruth, ReversedSensorReadsTheNormalSignalsTurnedAboutZ) {
  WalkingSettings settings = TwoPasses(8);
  const SimulatedRecording normal = Simulate(WalkingScenario(settings), {});
  settings.reversedFootSensor = Foot::Right;
  const SimulatedRecording reversed = Simulate(WalkingScenario(settings), {});
  const arma::mat flip = arma::diagmat(arma::vec{-1.0, -1.0, 1.0});
  const SimulatedSensor& a = normal.sensors[1];
  const SimulatedSensor& b = reversed.sensors[1];
  EXPECT_LT(arma::abs(b.gyroscope - a.gyroscope * flip).max(), 1e-12);
  EXPECT_LT(arma::abs(b.accelerometer - a.accelerometer * flip).max(), 1e-12);
  EXPECT_LT(arma::abs(b.magnetometer - a.magnetometer * flip).max(), 1e-12);
  EXPECT_GT(arma::abs(b.gyroscope.col(0)).max(), 1.0);
  for (std::size_t i : {0, 2, 3, 4}) {
    EXPECT_TRUE(arma::approx_equal(reversed.sensors[i].gyroscope, normal.sensors[i].gyroscope, "absdiff", 0.0)) << i;
  }
  // The footprint heading is the foot's: unchanged.
  for (std::size_t k = 0; k < normal.truth.footFlats.size(); ++k) {
    EXPECT_EQ(reversed.truth.footFlats[k].heading, normal.truth.footFlats[k].heading);
  }
}

// Settings alone give the walk with many turns (more than 10 strides, most
// of them in a turn) and the ten-minute walk.
TEST(WalkingFootTruth, SettingsGiveManyTurnsAndATenMinuteWalk) {
  WalkingSettings turns;
  turns.passes = 6;
  turns.stridesPerPass = 1;
  const GroundTruth manyTurns = WalkingScenario(turns).truth;
  EXPECT_GT(manyTurns.strides.size(), 10u);
  std::size_t turning = 0;
  for (const StrideTruth& stride : manyTurns.strides) {
    for (const TurnTruth& turn : manyTurns.turns) {
      if (stride.start < turn.end && stride.end > turn.start) {
        ++turning;
        break;
      }
    }
  }
  EXPECT_GT(static_cast<double>(turning) / manyTurns.strides.size(), 0.8);

  WalkingSettings tenMinutes;
  tenMinutes.passes = 20;
  tenMinutes.stridesPerPass = 25;
  const Scenario longWalk = WalkingScenario(tenMinutes);
  EXPECT_GT(longWalk.duration, 600.0);
  EXPECT_LT(longWalk.duration, 630.0);
  EXPECT_EQ(FlatsOf(longWalk.truth, Foot::Left).size() + FlatsOf(longWalk.truth, Foot::Right).size(),
            longWalk.truth.steps.size() + 2);
}

TEST(WalkingFootTruth, FootFlatsAndSwingsSurviveTheTruthFile) {
  const GroundTruth truth = WalkingScenario(TwoPasses(9)).truth;
  TempDirectory dir;
  WriteGroundTruth(dir.File("t.h5"), truth);
  const GroundTruth back = ReadGroundTruth(dir.File("t.h5"));
  ASSERT_EQ(back.footFlats.size(), truth.footFlats.size());
  for (std::size_t k = 0; k < truth.footFlats.size(); ++k) {
    EXPECT_EQ(back.footFlats[k].foot, truth.footFlats[k].foot);
    EXPECT_EQ(back.footFlats[k].start, truth.footFlats[k].start);
    EXPECT_EQ(back.footFlats[k].end, truth.footFlats[k].end);
    EXPECT_EQ(back.footFlats[k].x, truth.footFlats[k].x);
    EXPECT_EQ(back.footFlats[k].y, truth.footFlats[k].y);
    EXPECT_EQ(back.footFlats[k].heading, truth.footFlats[k].heading);
  }
  ASSERT_EQ(back.steps.size(), truth.steps.size());
  for (std::size_t k = 0; k < truth.steps.size(); ++k) {
    EXPECT_EQ(back.steps[k].swingHeight, truth.steps[k].swingHeight);
    EXPECT_EQ(back.steps[k].midSwingHeight, truth.steps[k].midSwingHeight);
    EXPECT_EQ(back.steps[k].fastestForward, truth.steps[k].fastestForward);
    EXPECT_EQ(back.steps[k].fastestForwardHeight, truth.steps[k].fastestForwardHeight);
    EXPECT_EQ(back.steps[k].contactToeUp, truth.steps[k].contactToeUp);
  }
  // Scenarios without feet write no flat phases.
  WriteGroundTruth(dir.File("s.h5"), StandingStillScenario(5.0, {SensorSite::LumbarSpine}).truth);
  EXPECT_TRUE(ReadGroundTruth(dir.File("s.h5")).footFlats.empty());
}

}  // namespace
}  // namespace qumo::testing
