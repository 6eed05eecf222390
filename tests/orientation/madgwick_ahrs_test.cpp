#include "orientation/madgwick_ahrs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "numeric/orientation_routines.h"
#include "orientation/orientation_track_fixture.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/monitor_set_fixture.h"
#include "support/motion_simulator_output.h"
#include "support/orientation_errors.h"
#include "support/seeds.h"
#include "support/sensor_noise.h"
#include "support/thrown_message.h"

namespace qumo::testing {
namespace {

constexpr double kG = 9.8066;

TEST(MadgwickAHRS, ConstructorSetsTheDocumentedState) {
  OpenRecording open = OpenConstantUnit(256, {0.0, 0.0, kG}, {0.0, 0.0, 0.0});
  MadgwickAHRS filter(*open.set);
  EXPECT_TRUE(filter.orientation.is_empty());
  EXPECT_EQ(filter.detailsPath, "/Algorithms/MadgwickAHRS");
  EXPECT_EQ(filter.gravityMagnitude, 9.8066);
  EXPECT_EQ(filter.gain, 0.5);
  // The default recovery period 0 switches the limits off.
  EXPECT_EQ(filter.accelerationLimit, 1e6);
  EXPECT_EQ(filter.magneticLimit, 1e6);
  EXPECT_EQ(filter.recoveryTriggerPeriod, 0u);
  EXPECT_FALSE(filter.useMagnetometer);
  EXPECT_EQ(filter.gyroscopeRange, 34.9);
  EXPECT_EQ(filter.startGain, 10.0);
  EXPECT_EQ(filter.startDuration, 3.0);
  EXPECT_EQ(filter.effectiveGain, 10.0);
  EXPECT_EQ(filter.gainStep, (10.0 - 0.5) / 3.0);
  EXPECT_FALSE(filter.accelerometerIgnored);
  EXPECT_EQ(filter.accelerationRecoveryCount, 0.0);
  EXPECT_EQ(filter.accelerationRecoveryTimeout, 0.0);
  EXPECT_FALSE(filter.magnetometerIgnored);
  EXPECT_EQ(filter.magneticRecoveryCount, 0.0);
  EXPECT_EQ(filter.magneticRecoveryTimeout, 0.0);
  EXPECT_TRUE(filter.starting);
  EXPECT_FALSE(filter.rateRecovery);
  EXPECT_EQ(filter.location, monitors::Unknown);
}

TEST(MadgwickAHRS, SettersAndReset) {
  OpenRecording open = OpenConstantUnit(256, {0.0, 0.0, kG}, {0.0, 0.0, 0.0});
  MadgwickAHRS filter(*open.set);
  filter.accelerationLimit = filter.magneticLimit = 0.25;
  filter.SetRecoveryTriggerPeriod(12);
  EXPECT_EQ(filter.recoveryTriggerPeriod, 12u);
  EXPECT_EQ(filter.accelerationRecoveryTimeout, 12.0);
  EXPECT_EQ(filter.magneticRecoveryTimeout, 12.0);
  EXPECT_EQ(filter.accelerationLimit, 0.25);
  filter.SetGain(2.0);
  EXPECT_EQ(filter.gain, 2.0);
  EXPECT_EQ(filter.gainStep, (10.0 - 2.0) / 3.0);
  EXPECT_EQ(filter.accelerationLimit, 0.25);
  EXPECT_EQ(filter.effectiveGain, 10.0);
  filter.SetGain(0.0);
  EXPECT_EQ(filter.accelerationLimit, 1e6);
  EXPECT_EQ(filter.magneticLimit, 1e6);

  filter.effectiveGain = 3.0;
  filter.accelerationRecoveryCount = 5.0;
  filter.magneticRecoveryCount = 4.0;
  filter.accelerationRecoveryTimeout = filter.magneticRecoveryTimeout = 0.0;
  filter.starting = false;
  filter.rateRecovery = true;
  filter.Reset();
  EXPECT_EQ(filter.effectiveGain, 10.0);
  EXPECT_EQ(filter.accelerationRecoveryCount, 0.0);
  EXPECT_EQ(filter.magneticRecoveryCount, 0.0);
  EXPECT_EQ(filter.accelerationRecoveryTimeout, 12.0);
  EXPECT_EQ(filter.magneticRecoveryTimeout, 12.0);
  EXPECT_TRUE(filter.starting);
  EXPECT_FALSE(filter.rateRecovery);
  EXPECT_EQ(filter.gain, 0.0);
}

TEST(MadgwickAHRS, HelperFunctions) {
  EXPECT_EQ(MadgwickAHRS::Clamp(-3, 0, 5), 0);
  EXPECT_EQ(MadgwickAHRS::Clamp(7, 0, 5), 5);
  EXPECT_EQ(MadgwickAHRS::Clamp(4, 0, 5), 4);
  // Half of earth z and earth y in sensor axes: R(q)' e / 2.
  const arma::vec q = arma::normalise(arma::vec{0.8, 0.3, -0.4, 0.2});
  const arma::mat r = {{q(0) * q(0) + q(1) * q(1) - q(2) * q(2) - q(3) * q(3), 2 * (q(1) * q(2) - q(0) * q(3)),
                        2 * (q(0) * q(2) + q(1) * q(3))},
                       {2 * (q(0) * q(3) + q(1) * q(2)), q(0) * q(0) - q(1) * q(1) + q(2) * q(2) - q(3) * q(3),
                        2 * (q(2) * q(3) - q(0) * q(1))},
                       {2 * (q(1) * q(3) - q(0) * q(2)), 2 * (q(0) * q(1) + q(2) * q(3)),
                        q(0) * q(0) - q(1) * q(1) - q(2) * q(2) + q(3) * q(3)}};
  ExpectNear(MadgwickAHRS::HalfGravity(q), arma::vec(r.row(2).t() / 2.0), 1e-15);
  ExpectNear(MadgwickAHRS::HalfMagnetic(q), arma::vec(r.row(1).t() / 2.0), 1e-15);

  // Within 90 degrees: the plain cross product.
  ExpectNear(MadgwickAHRS::Feedback({1.0, 0.0, 0.0}, {0.3, 0.4, 0.0}), arma::vec{0.0, 0.0, 0.4}, 1e-15);
  // Beyond 90 degrees: its direction only.
  ExpectNear(MadgwickAHRS::Feedback({1.0, 0.0, 0.0}, {-0.3, 0.4, 0.0}), arma::vec{0.0, 0.0, 1.0}, 1e-15);
  // Exactly opposite: a unit vector perpendicular to the reference.
  for (const arma::vec& reference : {arma::vec{0.0, 0.0, 0.5}, arma::vec{0.3, -0.2, 0.1}}) {
    const arma::vec f = MadgwickAHRS::Feedback(-reference / arma::norm(reference), reference);
    ASSERT_TRUE(f.is_finite());
    EXPECT_NEAR(arma::norm(f), 1.0, 1e-15);
    EXPECT_NEAR(arma::dot(f, reference), 0.0, 1e-15);
  }
}

arma::mat Constant(arma::uword n, const arma::rowvec& row) { return arma::repmat(row, n, 1); }

MadgwickAHRS& Located(MadgwickAHRS& filter) {
  filter.SetLocation(monitors::LumbarSpine);
  return filter;
}

TEST(MadgwickAHRS, LevelSensorAtRestStaysAtTheIdentity) {
  OpenRecording open = OpenConstantUnit(1000, {0.0, 0.0, kG}, {0.0, 0.0, 0.0});
  MadgwickAHRS filter(*open.set);
  Located(filter).Estimate();
  ExpectNear(filter.orientation, Constant(1000, {1.0, 0.0, 0.0, 0.0}), 0.0);
}

// With the defaults the gain falls from 10 by 9.5 / 3 per second and stays at
// 0.5 once there.
TEST(MadgwickAHRS, GainRamp) {
  struct Case {
    arma::uword samples;
    double gain;
    bool starting;
  };
  const double step = (10.0 - 0.5) / 3.0 / kWriterSampleRate;
  for (const Case& c : {Case{1, 10.0 - step, true}, Case{128, 10.0 - 128 * step, true},
                        Case{383, 10.0 - 383 * step, true}, Case{385, 0.5, false}, Case{1000, 0.5, false}}) {
    OpenRecording open = OpenConstantUnit(c.samples + 200, {0.0, 0.0, kG}, {0.0, 0.0, 0.0});
    const arma::vec days = open.set->GetEpochDays();
    open.set->SetSegmentEpochDayEnd(days(c.samples - 1));
    MadgwickAHRS filter(*open.set);
    Located(filter).Estimate();
    ASSERT_EQ(filter.orientation.n_rows, c.samples);
    EXPECT_NEAR(filter.effectiveGain, c.gain, 1e-12) << c.samples;
    EXPECT_EQ(filter.starting, c.starting) << c.samples;
  }
}

// Gain 0: pure integration of the gyroscope from the identity, whatever the
// accelerometer says. Each step multiplies by (1, w / 2 fs) and normalises:
// a turn of 2 atan(|w| / 2 fs) about w.
TEST(MadgwickAHRS, ZeroGainIntegratesTheGyroscope) {
  const arma::uword n = 500;
  const double rate = 1.3;
  OpenRecording open = OpenConstantUnit(n, {kG, 0.0, 0.0}, {0.0, 0.0, rate});
  MadgwickAHRS filter(*open.set);
  filter.SetGain(0.0);
  Located(filter).Estimate();
  EXPECT_EQ(filter.effectiveGain, 0.0);
  EXPECT_FALSE(filter.starting);
  const double perStep = 2.0 * std::atan(rate / (2.0 * kWriterSampleRate));
  arma::mat expected(n, 4, arma::fill::zeros);
  for (arma::uword i = 0; i < n; ++i) {
    const double angle = perStep * static_cast<double>(i + 1);
    expected(i, 0) = std::cos(angle / 2.0);
    expected(i, 3) = std::sin(angle / 2.0);
  }
  ExpectNear(filter.orientation, expected, 1e-12);
}

// A gyroscope sample beyond the range restarts the gain ramp at 10 but not
// the estimate.
TEST(MadgwickAHRS, GyroscopeRangeExcessRestartsTheRamp) {
  const arma::uword n = 800, spike = 600;
  arma::mat gyr(n, 3, arma::fill::zeros);
  gyr(spike, 2) = 40.0;
  OpenRecording open = OpenUnit(Constant(n, {0.0, 0.0, kG}), gyr);
  MadgwickAHRS filter(*open.set);
  Located(filter).Estimate();
  const double step = (10.0 - 0.5) / 3.0 / kWriterSampleRate;
  EXPECT_NEAR(filter.effectiveGain, 10.0 - static_cast<double>(n - spike) * step, 1e-12);
  EXPECT_TRUE(filter.starting);
  EXPECT_TRUE(filter.rateRecovery);
  // The turn of the spike about the vertical is kept: no measurement here
  // corrects heading.
  const double heading = 2.0 * std::atan2(filter.orientation(n - 1, 3), filter.orientation(n - 1, 0));
  EXPECT_NEAR(heading, 2.0 * std::atan(40.0 / (2.0 * kWriterSampleRate)), 1e-9);
}

// With a recovery period p and the limits back at 0.25, a long disturbance of
// the accelerometer is ignored for its first p samples and used from the next.
TEST(MadgwickAHRS, RecoveryPeriodIgnoresThenUsesTheAccelerometer) {
  const arma::uword n = 900, start = 640;
  for (const std::uint32_t period : {1u, 10u, 50u}) {
    arma::mat acc = Constant(n, {0.0, 0.0, kG});
    // 120 degrees away from the estimate's gravity: a feedback of 1 > 0.25.
    acc.rows(start, n - 1) = Constant(
        n - start, {0.0, kG * std::sin(2.0 * arma::datum::pi / 3.0), kG * std::cos(2.0 * arma::datum::pi / 3.0)});
    OpenRecording open = OpenUnit(acc, arma::mat(n, 3, arma::fill::zeros));
    MadgwickAHRS filter(*open.set);
    filter.SetRecoveryTriggerPeriod(period);
    filter.accelerationLimit = filter.magneticLimit = 0.25;
    Located(filter).Estimate();
    const arma::mat& q = filter.orientation;
    for (arma::uword i = start; i < start + period; ++i) {
      ASSERT_EQ(arma::accu(arma::abs(q.row(i) - q.row(start - 1))), 0.0) << "period " << period << " sample " << i;
    }
    EXPECT_GT(arma::accu(arma::abs(q.row(start + period) - q.row(start - 1))), 1e-4) << "period " << period;
  }
}

// Every estimate restarts from the identity and the start of the ramp.
TEST(MadgwickAHRS, SecondEstimateRepeatsTheFirst) {
  arma::mat gyr(700, 3, arma::fill::zeros);
  gyr.col(0) = 0.5 * arma::sin(arma::regspace(0, 699) / kWriterSampleRate);
  OpenRecording open = OpenUnit(Constant(700, {0.5, 0.0, 9.7}), gyr, true);
  MadgwickAHRS filter(*open.set);
  Located(filter).Estimate();
  const arma::mat first = filter.orientation;
  const double gain = filter.effectiveGain;
  filter.Estimate();
  ExpectNear(filter.orientation, first, 0.0);
  EXPECT_EQ(filter.effectiveGain, gain);
  const std::vector<double> written = DataSetDoubles(*open.details, "/Algorithms/MadgwickAHRS/orientation");
  ASSERT_EQ(written.size(), 700u * 4u);
  // The file is row-major.
  ExpectNear(arma::mat(arma::mat(written.data(), 4, 700).t()), first, 0.0);
}

// A zero accelerometer sample gives no feedback, and a field along the
// gravity estimate no magnetic feedback: the output stays finite.
TEST(MadgwickAHRS, DegenerateSamplesGiveNoFeedback) {
  const arma::uword n = 300;
  arma::mat acc = Constant(n, {0.0, 0.0, kG});
  acc.row(100).zeros();
  Recording recording;
  RecordingUnit unit = StillUnit("SI-000001", "Lumbar", n);
  unit.accelerometer = acc;
  unit.gyroscope = arma::mat(n, 3, arma::fill::zeros);
  unit.magnetometer = Constant(n, {0.0, 0.0, 40.0});
  recording.units.push_back(unit);
  TempDirectory folder;
  monitors::MonitorSet set(WriteAndOpen(folder, "input.h5", recording), nullptr, nullptr);
  MadgwickAHRS filter(set);
  filter.useMagnetometer = true;
  filter.SetLocation(monitors::LumbarSpine);
  filter.Estimate();
  ASSERT_TRUE(filter.orientation.is_finite());
  ExpectNear(filter.orientation, Constant(n, {1.0, 0.0, 0.0, 0.0}), 0.0);
}

TEST(MadgwickAHRS, UnmetRequirementsThrow) {
  {
    OpenRecording open = OpenConstantUnit(256, {0.0, 0.0, kG}, {0.0, 0.0, 0.0});
    MadgwickAHRS filter(*open.set);
    EXPECT_EQ(ThrownMessage([&] { filter.SetLocation(monitors::LeftFoot); }).code, NEEDED_SENSOR_MISSING);
  }
  {
    OpenRecording open = OpenConstantUnit(256, {0.0, 0.0, kG}, {0.0, 0.0, 0.0}, false, 10);
    MadgwickAHRS filter(*open.set);
    EXPECT_EQ(ThrownMessage([&] { filter.SetLocation(monitors::LumbarSpine); }).code, INVALID_SAMPLE_RATE);
  }
  {
    Recording recording;
    RecordingUnit unit = StillUnit("SI-000001", "Lumbar", 256);
    unit.magnetometerEnabled = false;
    recording.units.push_back(unit);
    TempDirectory folder;
    monitors::MonitorSet set(WriteAndOpen(folder, "input.h5", recording), nullptr, nullptr);
    MadgwickAHRS filter(set);
    filter.SetLocation(monitors::LumbarSpine);
    filter.useMagnetometer = true;
    EXPECT_EQ(ThrownMessage([&] { filter.Estimate(); }).code, NEEDED_SENSOR_MISSING);
    EXPECT_TRUE(filter.orientation.is_empty());
  }
}

// Simulated motion; with the magnetometer the simulator's field makes earth x
// magnetic north, so no heading alignment is needed.
struct Accuracy {
  arma::vec tilt;
  arma::vec total;
};

Accuracy Estimate(const SimulatedRecording& simulation, SensorSite site, monitors::Location location,
                  bool magnetometer) {
  OpenRecording open = OpenSimulation(simulation);
  MadgwickAHRS filter(*open.set);
  filter.useMagnetometer = magnetometer;
  filter.SetLocation(location);
  filter.Estimate();
  const arma::mat& truth = SensorAt(simulation, site).orientation;
  return {TiltErrorDegrees(filter.orientation, truth), CalculateTotalAngle(filter.orientation, truth, false)};
}

TEST(MadgwickAHRSAccuracy, SimulatedMotion) {
  const arma::uword afterRamp = 3 * 128;
  for (const std::uint64_t seed : qumo::testing::Seeds(3)) {
    SimulationSettings settings;
    settings.seed = seed;
    const std::string label = "seed " + std::to_string(seed);
    // Sensors at rest throughout: without noise they read as dead, so they
    // have the least a worn sensor shows, and the limit on noise-free
    // signals grows by the tilt one sample of that noise makes.
    SimulationSettings quiet = settings;
    quiet.errors = SensorNoise();
    const SimulatedRecording standing = Simulate(NamedScenario("standing", seed), quiet);
    const Accuracy still = Estimate(standing, SensorSite::LumbarSpine, monitors::LumbarSpine, true);
    EXPECT_LT(still.total.tail(still.total.n_elem - afterRamp).max(), 0.05 + NoiseTiltDegrees()) << label;

    const SimulatedRecording rotation = Simulate(NamedScenario("rotation", seed), settings);
    const Accuracy turning = Estimate(rotation, SensorSite::LumbarSpine, monitors::LumbarSpine, true);
    EXPECT_LT(turning.total.tail(turning.total.n_elem - afterRamp).max(), 1.5) << label;
    const Accuracy turningNoField = Estimate(rotation, SensorSite::LumbarSpine, monitors::LumbarSpine, false);
    EXPECT_LT(turningNoField.tilt.tail(turningNoField.tilt.n_elem - 5 * 128).max(), 1.5) << label;

    const SimulatedRecording walking = Simulate(NamedScenario("walking", seed), settings);
    const Accuracy walk = Estimate(walking, SensorSite::LumbarSpine, monitors::LumbarSpine, true);
    EXPECT_LT(walk.total.tail(walk.total.n_elem - afterRamp).max(), 8.0) << label;
    const StillTruth& closing = walking.truth.still.back();
    // The gain of 0.5 pulls the tilt left by walking back with a time constant
    // of about 2 s; the last second of the closing still period shows where it
    // settles.
    const auto settled = static_cast<arma::uword>(std::floor((closing.end - 1.0) * kWriterSampleRate));
    ASSERT_LT(settled, walk.total.n_elem) << label;
    EXPECT_LT(walk.total.tail(walk.total.n_elem - settled).max(), 0.5) << label;
  }
}

}  // namespace
}  // namespace qumo::testing
