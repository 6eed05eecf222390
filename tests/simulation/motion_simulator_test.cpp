/*
 * Checks simulated inertial recordings against answers worked out independently: central
 * differences, closed formulas, hand-derived sensor readings and a separate gyroscope integrator.
 * The first tests take the motion functions by themselves; the later ones build a Scenario, pass
 * it to Simulate with settings and compare the resulting sensors with the expected values or with
 * the scenario's own truth. Default settings give error-free signals, so a second, exact run
 * serves as the reference when errors are switched on.
 */
#include "support/motion_simulator.h"

#include <gtest/gtest.h>

#include <armadillo>
#include <cmath>
#include <stdexcept>

#include "numeric/quaternion.h"
#include "self_check.h"
#include "support/motion_simulator_scenarios.h"

namespace qumo::testing {
namespace {

// A rotation about three axes (one of them oblique) with smooth, busy angles.
std::vector<AxisRotation> BusyRotation(const arma::vec& t) {
  // The knots lie at 0, 0.1, 0.3, 0.6, 0.8, 1.1 and 1.2. The times used by the derivative tests
  // stay at least 0.05 away from them, far more than the 1e-5 difference step; keep that distance
  // when changing either.
  SmoothChannel a, b, c;
  a.AddKnot(0.0, 0.0, 0.0, 0.0);
  a.AddKnot(0.3, 1.2);
  a.AddKnot(0.8, -0.4);
  a.AddKnot(1.2, 0.5, 2.0, 3.0);
  b.AddKnot(0.1, 0.2, 1.0, 0.0);
  b.AddKnot(0.6, -0.9);
  b.AddKnot(1.1, 0.3);
  c.AddKnot(0.0, 0.0, 3.0, -4.0);
  c.AddKnot(1.2, 2.0);
  // The second axis has length sqrt(6), so the unit-norm check on the orientation also covers axes
  // that are passed unnormalised.
  return {{arma::vec{0.0, 0.0, 1.0}, a.Evaluate(t)},
          {arma::vec{1.0, 2.0, -1.0}, b.Evaluate(t)},
          {arma::vec{1.0, 0.0, 0.0}, c.Evaluate(t)}};
}

// The earth-frame rate of q(t) is the vector part of 2 q' q*.
TEST(ComposeRotations, RateAndAccelerationAreTheDerivativesOfTheOrientation) {
  // A unit quaternion for 0.6 rad about y. Starting away from the identity makes the result depend
  // on how the start orientation is combined with the rotations.
  const arma::vec start{std::cos(0.3), 0.0, std::sin(0.3), 0.0};
  const double h = 1e-5;
  // Times between knots: at a knot the third derivative may jump, which a
  // central difference would see.
  for (double t : {0.05, 0.2, 0.45, 0.7, 0.95}) {
    // Rows 0, 1 and 2 of the motion are then t - h, t and t + h: the outer rows give the central
    // difference, the middle row the value under test.
    const arma::vec times{t - h, t, t + h};
    const BodyMotion m = ComposeRotations(start, BusyRotation(times), 3);
    const arma::vec dq = (m.orientation.row(2) - m.orientation.row(0)).t() / (2 * h);
    const arma::vec w = 2.0 * QuaternionMultiply(dq, QuaternionInverse(arma::vec(m.orientation.row(1).t())));
    // The scalar part of q' q* is the dot product of q and q', which vanishes as long as the
    // quaternion keeps unit length.
    EXPECT_NEAR(w(0), 0.0, 1e-8) << t;
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(w(c + 1), m.angularRate(1, c), 1e-7) << t;
      EXPECT_NEAR((m.angularRate(2, c) - m.angularRate(0, c)) / (2 * h), m.angularAcceleration(1, c), 1e-5) << t;
    }
    EXPECT_NEAR(arma::norm(m.orientation.row(1)), 1.0, 1e-12);
  }
}

TEST(AttachPoint, VelocityAndAccelerationAreTheDerivativesOfThePosition) {
  const double h = 1e-5;
  const arma::vec offset{0.1, -0.3, 0.05};
  for (double t : {0.2, 0.45, 0.7, 0.95}) {
    const arma::vec times{t - h, t, t + h};
    const BodyMotion rotation = ComposeRotations(arma::vec{1.0, 0.0, 0.0, 0.0}, BusyRotation(times), 3);
    BodyMotion base = rotation;
    // The base moves along (t^2, sin t, 0), one row per time, and the next two matrices are its
    // exact derivatives. An error found below therefore comes from the part that the rotating
    // offset adds.
    base.position = arma::join_rows(times % times, arma::sin(times), arma::zeros<arma::vec>(3));
    base.velocity = arma::join_rows(2 * times, arma::cos(times), arma::zeros<arma::vec>(3));
    base.acceleration = arma::join_rows(2 * arma::ones<arma::vec>(3), -arma::sin(times), arma::zeros<arma::vec>(3));
    const BodyMotion p = AttachPoint(base, rotation, offset);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR((p.position(2, c) - p.position(0, c)) / (2 * h), p.velocity(1, c), 1e-7) << t;
      EXPECT_NEAR((p.velocity(2, c) - p.velocity(0, c)) / (2 * h), p.acceleration(1, c), 1e-5) << t;
    }
    // The point is rigidly attached, so its distance from the base stays the length of the offset
    // however the body turns.
    EXPECT_NEAR(arma::norm(p.position.row(1) - base.position.row(1)), arma::norm(offset), 1e-12);
  }
}

// What each sensor of an upright subject facing earth x reads, from the
// mounting conventions: feet x toward the toes and z up; ankle, lumbar,
// sternum and forehead sensors x down (the lumbar sensor's z out of the back,
// the sternum's and forehead's z out of the front).
struct MountingCase {
  SensorSite site;
  arma::vec accelerometer;
  // The earth field used here has 20.36 along earth x and 49.15 downward. A foot sensor with z up
  // thus reads -49.15 on z, and a sensor with x down reads +49.15 on x.
  arma::vec magnetometer;
};

TEST(SensorMounting, StandingSubjectReadsGravityAndFieldAlongTheConventionalAxes) {
  // An accelerometer at rest reads g upward, hence +g on the feet's z axis and -g on an x axis
  // that points down.
  const double g = kRecordingGravity;
  // The angle splits the horizontal field between the shank sensor's y and z: 20.36 sin 50 = 15.60
  // and 20.36 cos 50 = 13.09. The y part changes sign between the legs because their z axes turn
  // inward from opposite sides.
  const double kFifty = 50.0 * arma::datum::pi / 180.0;
  const std::vector<MountingCase> cases = {
      {SensorSite::LeftFoot, {0.0, 0.0, g}, {20.36, 0.0, -49.15}},
      {SensorSite::RightFoot, {0.0, 0.0, g}, {20.36, 0.0, -49.15}},
      {SensorSite::LumbarSpine, {-g, 0.0, 0.0}, {49.15, 0.0, -20.36}},
      {SensorSite::Sternum, {-g, 0.0, 0.0}, {49.15, 0.0, 20.36}},
      {SensorSite::Forehead, {-g, 0.0, 0.0}, {49.15, 0.0, 20.36}},
      // Shank sensors: z points forward and inward (towards the other leg),
      // 50 degrees from straight ahead.
      {SensorSite::LeftAnkle, {-g, 0.0, 0.0}, {49.15, 20.36 * std::sin(kFifty), 20.36 * std::cos(kFifty)}},
      {SensorSite::RightAnkle, {-g, 0.0, 0.0}, {49.15, -20.36 * std::sin(kFifty), 20.36 * std::cos(kFifty)}},
  };
  for (const MountingCase& c : cases) {
    const Scenario scenario = StandingStillScenario(1.0, {c.site});
    const SimulatedRecording r = Simulate(scenario, {});
    const SimulatedSensor& s = r.sensors.at(0);
    ASSERT_EQ(s.accelerometer.n_rows, 128u);
    // First, middle and last sample, so that an effect at either end of the recording would show.
    for (arma::uword j : {0u, 64u, 127u}) {
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(s.accelerometer(j, k), c.accelerometer(k), 1e-12) << s.label << " axis " << k;
        EXPECT_NEAR(s.magnetometer(j, k), c.magnetometer(k), 1e-9) << s.label << " axis " << k;
        EXPECT_EQ(s.gyroscope(j, k), 0.0) << s.label;
      }
      // The tolerance cannot be much tighter: AngleBetween takes an arc cosine near 1, where a
      // rounding error of 1e-16 in the dot product already becomes about 3e-8 rad.
      EXPECT_NEAR(AngleBetween(s.orientation.row(j), SensorMounting(c.site).t()), 0.0, 1e-7);
    }
  }
}

TEST(SensorMounting, LabelsAreThoseOfTheSensorLabelMap) {
  EXPECT_EQ(SensorSiteLabel(SensorSite::LeftFoot), "Left Foot");
  EXPECT_EQ(SensorSiteLabel(SensorSite::RightAnkle), "Right Ankle");
  EXPECT_EQ(SensorSiteLabel(SensorSite::LumbarSpine), "Lumbar");
  EXPECT_EQ(SensorSiteLabel(SensorSite::Sternum), "Sternum");
  EXPECT_EQ(SensorSiteLabel(SensorSite::Forehead), "Forehead");
}

TEST(Sampling, InternalRateIsAnOddMultipleOfTheSampleRateOfAtLeastOneKilohertz) {
  struct Case {
    double rate;
    int factor;
  };
  // At 128 Hz, 1000 / 128 = 7.8 rounds up to 8 and the next odd number is 9, or 1152 Hz inside. At
  // 250 Hz a factor of 4 would reach 1000 Hz but is even, so 5 is expected.
  for (const Case& c : {Case{128.0, 9}, Case{100.0, 11}, Case{1000.0, 1}, Case{200.0, 5}, Case{250.0, 5}}) {
    SamplingSettings s;
    s.sampleRate = c.rate;
    EXPECT_EQ(OversamplingFactor(s), c.factor) << c.rate;
    EXPECT_GE(c.rate * OversamplingFactor(s), 1000.0);
  }
  SamplingSettings bad;
  bad.sampleRate = 0.0;
  EXPECT_THROW(OversamplingFactor(bad), std::invalid_argument);
}

TEST(Sampling, TimeStampsAreWholeMicrosecondsFromTheStart) {
  SimulationSettings settings;
  settings.sampling.startTime = 1600000000000000ULL;
  const SimulatedRecording r = Simulate(StandingStillScenario(2.0, {SensorSite::LumbarSpine}), settings);
  const auto& stamps = r.sensors[0].timeStamps;
  ASSERT_EQ(stamps.size(), 256u);
  EXPECT_EQ(stamps[0], 1600000000000000ULL);
  // The period is 7812.5 microseconds, and the half is cut off here. The next stamp is 15625, not
  // 15624, so stamps must be computed from the sample index and not by adding up a rounded period.
  EXPECT_EQ(stamps[1], 1600000000007812ULL);
  EXPECT_EQ(stamps[2], 1600000000015625ULL);
  EXPECT_EQ(stamps[255], 1600000000000000ULL + 255ULL * 1000000ULL / 128ULL);
  EXPECT_EQ(r.truth.startTime, 1600000000000000ULL);
}

// A rotation scenario: the gyroscope reads the chosen rate about the chosen
// sensor axis, and integrating it reproduces the orientation.
TEST(RotationScenario, GyroscopeReadsTheRateAndIntegratesToTheOrientation) {
  const std::vector<RotationPhase> phases = {{arma::vec{1.0, 0.0, 0.0}, 1.5, 2.0},
                                             {arma::vec{0.0, 1.0, 1.0}, -2.0, 1.0},
                                             {arma::vec{0.0, 0.0, 1.0}, 3.0, 0.5}};
  const Scenario scenario = RotationScenario(SensorSite::Sternum, phases, 1.0, 0.5);
  ASSERT_EQ(scenario.truth.turns.size(), 3u);
  ASSERT_EQ(scenario.truth.still.size(), 4u);
  // Four still periods of 1 s, two ramps of 0.5 s for each of three phases, and 2 + 1 + 0.5 s at
  // full rate: 10.5 s.
  EXPECT_NEAR(scenario.duration, 1.0 * 4 + 3 * 1.0 + 3.5, 1e-12);
  const SimulatedRecording r = Simulate(scenario, {});
  const SimulatedSensor& s = r.sensors[0];
  const double fs = s.sampleRate;

  for (std::size_t p = 0; p < phases.size(); ++p) {
    const TurnTruth& turn = scenario.truth.turns[p];
    // Two ramps of 0.5 s at half the rate on average add 0.5 s at full rate. The first phase turns
    // 1.5 * 2.5 = 3.75 rad, or 214.9 degrees; the second has a negative angle.
    EXPECT_NEAR(turn.angle, phases[p].rate * (phases[p].duration + 0.5) * 180.0 / arma::datum::pi, 1e-9);
    // Full rate between the ramps.
    const arma::vec axis = arma::normalise(phases[p].axis);
    // Five samples are left out next to each ramp so that none of its changing rate enters the
    // comparison. The shortest phase, 0.5 s or 64 samples, still leaves a range to check.
    const auto first = static_cast<arma::uword>(std::ceil((turn.start + 0.5) * fs + 5));
    const auto last = static_cast<arma::uword>(std::floor((turn.end - 0.5) * fs - 5));
    ASSERT_LT(first, last);
    for (arma::uword j = first; j <= last; ++j) {
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(s.gyroscope(j, c), phases[p].rate * axis(c), 1e-9) << "phase " << p << " sample " << j;
      }
    }
  }
  // Still between phases: exactly gravity, exactly no rate.
  for (const StillTruth& still : scenario.truth.still) {
    for (auto j = static_cast<arma::uword>(std::ceil(still.start * fs + 1));
         j + 1 < s.gyroscope.n_rows && j < still.end * fs - 1; ++j) {
      EXPECT_TRUE(arma::all(s.gyroscope.row(j) == 0.0)) << j;
      // Only the length is compared, because the earlier turns have spread gravity over the
      // sensor's axes.
      EXPECT_NEAR(arma::norm(s.accelerometer.row(j)), kRecordingGravity, 1e-12) << j;
    }
  }
  const arma::mat q = IntegrateGyroscope(s.gyroscope, s.orientation.row(0).t(), 1.0 / fs);
  double worst = 0.0;
  for (arma::uword j = 0; j < q.n_rows; ++j) {
    worst = std::max(worst, AngleBetween(q.row(j), s.orientation.row(j)));
  }
  // The bound along the way is looser than the one at the end: the trapezoidal error follows the
  // slope of the rate, which is zero again once the sensor is still.
  EXPECT_LT(worst, 2e-3);
  EXPECT_LT(AngleBetween(q.row(q.n_rows - 1), s.orientation.row(q.n_rows - 1)), 1e-4);
  // The sensor turns about its own axes only: gravity in the sensor frame
  // follows the integrated orientation.
  const arma::mat up = RotateVectors(arma::vec{0.0, 0.0, kRecordingGravity}, QuaternionInverse(s.orientation));
  // A sensor carried round at some distance from the axis would add centripetal acceleration: at 3
  // rad/s, 1 cm gives 0.09 m/s2, well above this bound.
  EXPECT_LT(arma::abs(up - s.accelerometer).max(), 1e-2);
}

TEST(RotationScenario, RejectsPhasesWithoutAnAxis) {
  EXPECT_THROW(RotationScenario(SensorSite::LumbarSpine, {{arma::zeros<arma::vec>(3), 1.0, 1.0}}),
               std::invalid_argument);
  // The axis is valid here; it is the ramp of zero length, which would make the rate jump, that
  // must be refused.
  EXPECT_THROW(RotationScenario(SensorSite::LumbarSpine, {{arma::vec{0.0, 0.0, 1.0}, 1.0, 1.0}}, 1.0, 0.0),
               std::invalid_argument);
}

// Signal errors: seeded noise of the chosen spread, a constant gyroscope
// bias, heading drift of the orientation data and bounded stamp jitter.
TEST(SensorErrors, NoiseBiasDriftAndJitterAreAsChosen) {
  SimulationSettings settings;
  settings.errors.accelerometerNoise = 0.05;
  settings.errors.gyroscopeNoise = 0.01;
  settings.errors.magnetometerNoise = 0.5;
  settings.errors.gyroscopeBias = arma::vec{0.02, -0.01, 0.005};
  settings.errors.headingDriftRate = 0.001;
  settings.errors.timeStampJitter = 500.0;
  settings.seed = 77;
  const Scenario scenario = StandingStillScenario(60.0, {SensorSite::LeftFoot});
  const SimulatedRecording noisy = Simulate(scenario, settings);
  // Without errors, so subtracting this run leaves nothing but the errors of the noisy one.
  const SimulatedRecording exact = Simulate(scenario, {});
  const SimulatedSensor& n = noisy.sensors[0];
  const SimulatedSensor& e = exact.sensors[0];

  const arma::mat accError = n.accelerometer - e.accelerometer;
  const arma::mat gyroError = n.gyroscope - e.gyroscope;
  const arma::mat magError = n.magnetometer - e.magnetometer;
  for (int c = 0; c < 3; ++c) {
    // The tolerance is 5 % of the chosen spread. With 60 s * 128 Hz = 7680 samples the mean
    // scatters by about 1.1 % of it and the standard deviation by 0.8 %; a much shorter recording
    // would need wider bounds.
    EXPECT_NEAR(arma::stddev(accError.col(c)), 0.05, 0.05 * 0.05);
    EXPECT_NEAR(arma::mean(accError.col(c)), 0.0, 0.05 * 0.05);
    EXPECT_NEAR(arma::stddev(gyroError.col(c)), 0.01, 0.01 * 0.05);
    EXPECT_NEAR(arma::mean(gyroError.col(c)), settings.errors.gyroscopeBias(c), 0.01 * 0.05);
    EXPECT_NEAR(arma::stddev(magError.col(c)), 0.5, 0.5 * 0.05);
  }
  // The three signals carry independent noise.
  EXPECT_LT(std::abs(arma::as_scalar(arma::cor(accError.col(0), gyroError.col(0)))), 0.05);

  // Drift: the orientation data turn about earth z at the drift rate.
  const arma::uword last = n.orientation.n_rows - 1;
  const double t = static_cast<double>(last) / n.sampleRate;
  EXPECT_NEAR(AngleBetween(n.orientation.row(last), e.orientation.row(last)), 0.001 * t, 1e-9);
  // AngleBetween has no sign, so this line fixes the direction of the drift. The foot sensor is
  // aligned with the earth axes, which leaves the drift's half-angle sine directly in the z
  // component.
  EXPECT_NEAR(n.orientation(last, 3), std::sin(0.5 * 0.001 * t), 1e-9);

  // Jitter: within bounds, really present, stamps still increasing.
  double largest = 0.0;
  for (std::size_t j = 0; j < n.timeStamps.size(); ++j) {
    // Jitter can move a stamp backwards, so the difference is taken in double, where it may be
    // negative.
    const double d = static_cast<double>(n.timeStamps[j]) - static_cast<double>(e.timeStamps[j]);
    EXPECT_LE(std::abs(d), 500.0);
    largest = std::max(largest, std::abs(d));
    if (j > 0) {
      // Neighbours are at least 7812 microseconds apart and can approach by at most 2 * 500, so
      // the order must survive.
      EXPECT_GT(n.timeStamps[j], n.timeStamps[j - 1]);
    }
  }
  EXPECT_GT(largest, 400.0);

  // Same seed, same signals; another seed, other noise.
  const SimulatedRecording again = Simulate(scenario, settings);
  EXPECT_TRUE(arma::approx_equal(again.sensors[0].accelerometer, n.accelerometer, "absdiff", 0.0));
  EXPECT_EQ(again.sensors[0].timeStamps, n.timeStamps);
  settings.seed = 78;
  const SimulatedRecording other = Simulate(scenario, settings);
  EXPECT_FALSE(arma::approx_equal(other.sensors[0].accelerometer, n.accelerometer, "absdiff", 1e-6));
}

TEST(SensorErrors, SensorsOfOneRecordingGetDifferentNoise) {
  SimulationSettings settings;
  settings.errors.gyroscopeNoise = 0.01;
  const SimulatedRecording r =
      Simulate(StandingStillScenario(5.0, {SensorSite::LeftFoot, SensorSite::RightFoot}), settings);
  // Both feet stand still and have the same exact rate of zero, so a difference can come from the
  // noise alone.
  EXPECT_FALSE(arma::approx_equal(r.sensors[0].gyroscope, r.sensors[1].gyroscope, "absdiff", 1e-6));
}

TEST(SensorErrors, JitterOfHalfASamplePeriodIsRefused) {
  SimulationSettings settings;
  // Stamps are 7812 or 7813 microseconds apart; two neighbours each shifted by 3906 towards the
  // other could coincide.
  settings.errors.timeStampJitter = 3906.0;
  EXPECT_THROW(Simulate(StandingStillScenario(1.0, {SensorSite::LeftFoot}), settings), std::invalid_argument);
  settings.errors.timeStampJitter = -1.0;
  EXPECT_THROW(Simulate(StandingStillScenario(1.0, {SensorSite::LeftFoot}), settings), std::invalid_argument);
}

}  // namespace
}  // namespace qumo::testing
