// The orientation tracker on simulated motion against the simulator's exact
// orientation. The tracker starts its heading from the identity, so the truth
// is turned about earth z to the estimate's first heading before total errors
// are taken; tilt errors do not depend on heading. The simulator's gravity is
// 9.806 m/s2, so the tracker is told so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/units.h"
#include "numeric/orientation_routines.h"
#include "orientation/orientation_track.h"
#include "orientation/orientation_track_fixture.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_output.h"
#include "support/orientation_errors.h"
#include "support/seeds.h"
#include "support/sensor_noise.h"

namespace qumo::testing {
namespace {

constexpr double kSimulationRate = 128.0;

SimulationSettings Settings(std::uint64_t seed, bool noisy) {
  SimulationSettings settings;
  settings.seed = seed;
  if (noisy) {
    settings.errors = WalkNoise();
  }
  return settings;
}

// A sensor at rest from the first sample to the last with the least noise a
// worn sensor shows: without any, it reads as dead and is refused.
SimulationSettings QuietSettings(std::uint64_t seed) {
  SimulationSettings settings;
  settings.seed = seed;
  settings.errors = SensorNoise();
  return settings;
}

monitors::Location LocationOf(SensorSite site) {
  switch (site) {
    case SensorSite::LeftFoot:
      return monitors::LeftFoot;
    case SensorSite::RightFoot:
      return monitors::RightFoot;
    case SensorSite::LeftAnkle:
      return monitors::LeftAnkle;
    case SensorSite::RightAnkle:
      return monitors::RightAnkle;
    case SensorSite::LumbarSpine:
      return monitors::LumbarSpine;
    case SensorSite::Sternum:
      return monitors::Sternum;
    case SensorSite::Forehead:
      return monitors::Forehead;
    default:
      return monitors::Unknown;
  }
}

// The ankle gait analyser's settings.
void UseAnkleSettings(OrientationTrack& tracker) {
  tracker.gyroscopeNoise = 0.0;
  tracker.accelerometerVarianceScale = 2.0;
  tracker.meanSquareCutoffFrequency = 2.5;
  tracker.varianceCutoffFrequency = 15.0;
}

struct Errors {
  arma::vec tilt;   // degrees per sample
  arma::vec total;  // degrees per sample, after heading alignment
};

Errors Track(OpenRecording& open, const SimulatedRecording& simulation, SensorSite site, bool ankleSettings = false) {
  OrientationTrack tracker(*open.set);
  tracker.location = LocationOf(site);
  tracker.SetGravityMagnitude(kRecordingGravity);
  if (ankleSettings) {
    UseAnkleSettings(tracker);
  }
  tracker.Estimate();
  const arma::mat estimate = NormalisedRows(tracker.orientation);
  const arma::mat& truth = SensorAt(simulation, site).orientation;
  EXPECT_EQ(estimate.n_rows, truth.n_rows);
  return {TiltErrorDegrees(estimate, truth), CalculateTotalAngle(estimate, AlignHeading(truth, estimate), false)};
}

// Samples of the recording's last still interval.
arma::span ClosingStill(const SimulatedRecording& simulation, arma::uword samples) {
  const StillTruth& still = simulation.truth.still.back();
  const auto first = static_cast<arma::uword>(std::ceil(still.start * kSimulationRate));
  const auto last = std::min(samples - 1, static_cast<arma::uword>(std::floor(still.end * kSimulationRate)));
  return arma::span(first, last);
}

// Largest heading wander, in degrees, of integrating the gyroscope of a sensor
// at rest about earth-up (in sensor axes from the true orientation).
double VerticalNoiseWanderDegrees(const SimulatedSensor& sensor) {
  double heading = 0.0;
  double largest = 0.0;
  for (arma::uword i = 1; i < sensor.gyroscope.n_rows; ++i) {
    const arma::rowvec q = sensor.orientation.row(i);
    const arma::rowvec up{2.0 * (q(1) * q(3) - q(0) * q(2)), 2.0 * (q(0) * q(1) + q(2) * q(3)),
                          q(0) * q(0) - q(1) * q(1) - q(2) * q(2) + q(3) * q(3)};
    heading += arma::dot(sensor.gyroscope.row(i), up) / kSimulationRate;
    largest = std::max(largest, std::fabs(heading));
  }
  return largest * kDegreesPerRadian;
}

// Standing with the least noise a worn sensor shows (the tilt limit that of
// noise-free signals plus the tilt one sample of that noise makes) and with
// five times that.
TEST(OrientationTrackAccuracy, Standing) {
  for (const std::uint64_t seed : qumo::testing::Seeds(3)) {
    for (const bool noisy : {false, true}) {
      const SimulatedRecording simulation =
          Simulate(NamedScenario("standing", seed), noisy ? Settings(seed, true) : QuietSettings(seed));
      OpenRecording open = OpenSimulation(simulation);
      for (const SensorSite site : {SensorSite::LumbarSpine, SensorSite::LeftFoot, SensorSite::RightAnkle}) {
        const Errors errors = Track(open, simulation, site);
        const std::string label = SensorSiteLabel(site) + " seed " + std::to_string(seed) + (noisy ? " noisy" : "");
        EXPECT_LT(errors.tilt.max(), noisy ? 0.3 : 0.02 + NoiseTiltDegrees()) << label;
        // Heading is never measured, so the integrated gyroscope noise about
        // the vertical is an error no estimator of this kind can remove;
        // where it alone wanders further than the limit, the limit is that
        // wander plus what the filter may add.
        const double limit = std::max(0.5, VerticalNoiseWanderDegrees(SensorAt(simulation, site)) + 0.1);
        EXPECT_LT(errors.total.max(), limit) << label;
      }
    }
  }
}

// The foot's last `samples` become a heel raise: a pitch about sensor y
// rising to 20 degrees and back in a raised-cosine pulse, the foot's
// rotation and gravity exact, its small lift left out.
void RaiseHeelAtTheEnd(SimulatedSensor& foot, arma::uword samples) {
  const double peak = 20.0 * kRadiansPerDegree;
  const double duration = double(samples) / kSimulationRate;
  const arma::uword first = foot.gyroscope.n_rows - samples;
  for (arma::uword n = first; n < foot.gyroscope.n_rows; ++n) {
    const double phase = 2.0 * arma::datum::pi * double(n - first) / kSimulationRate / duration;
    const double pitch = 0.5 * peak * (1.0 - std::cos(phase));
    const double rate = 0.5 * peak * 2.0 * arma::datum::pi / duration * std::sin(phase);
    foot.gyroscope.row(n) = arma::rowvec{0.0, rate, 0.0};
    foot.accelerometer.row(n) =
        arma::rowvec{-kRecordingGravity * std::sin(pitch), 0.0, kRecordingGravity * std::cos(pitch)};
    foot.orientation.row(n) = arma::rowvec{std::cos(pitch / 2.0), 0.0, std::sin(pitch / 2.0), 0.0};
  }
}

// A level foot sensor at rest without noise stays at the identity (the
// smoother's near-singular inversions leave only rounding). A sensor that
// never moves reads as dead, so this foot raises its heel once after the
// stretch analysed, which alone is exactly still.
TEST(OrientationTrackAccuracy, LevelFootStaysAtTheIdentity) {
  SimulatedRecording simulation = Simulate(NamedScenario("standing", 1), Settings(1, false));
  const arma::uword raise = 2 * static_cast<arma::uword>(kSimulationRate);
  for (SimulatedSensor& sensor : simulation.sensors) {
    if (sensor.site == SensorSite::LeftFoot) RaiseHeelAtTheEnd(sensor, raise);
  }
  OpenRecording open = OpenSimulation(simulation);
  const arma::uword still = SensorAt(simulation, SensorSite::LeftFoot).gyroscope.n_rows - raise;
  open.set->SetSegmentEpochDayEnd(open.set->GetEpochDays()(still - 1));
  ASSERT_EQ(open.set->GetNoSamples(), still);
  OrientationTrack tracker(*open.set);
  tracker.location = monitors::LeftFoot;
  tracker.SetGravityMagnitude(kRecordingGravity);
  tracker.Estimate();
  ASSERT_EQ(tracker.orientation.n_rows, still);
  const arma::mat identity = arma::repmat(arma::rowvec{1.0, 0.0, 0.0, 0.0}, tracker.orientation.n_rows, 1);
  EXPECT_LT(CalculateTotalAngle(NormalisedRows(tracker.orientation), identity, false).max(), 0.02);
}

TEST(OrientationTrackAccuracy, Rotation) {
  for (const std::uint64_t seed : qumo::testing::Seeds(3)) {
    for (const bool noisy : {false, true}) {
      const SimulatedRecording simulation = Simulate(NamedScenario("rotation", seed), Settings(seed, noisy));
      OpenRecording open = OpenSimulation(simulation);
      const Errors errors = Track(open, simulation, SensorSite::LumbarSpine);
      const std::string label = "seed " + std::to_string(seed) + (noisy ? " noisy" : "");
      EXPECT_LT(errors.tilt.max(), noisy ? 0.3 : 0.05) << label;
      EXPECT_LT(errors.total.max(), noisy ? 0.5 : 0.25) << label;
    }
  }
}

// Heading of the foot sensor (x horizontal): the direction of its x axis in
// the horizontal plane.
double FootHeading(const arma::rowvec& q) {
  return std::atan2(2.0 * (q(0) * q(3) + q(1) * q(2)), q(0) * q(0) + q(1) * q(1) - q(2) * q(2) - q(3) * q(3));
}

// A gyroscope bias about the vertical axis turns the heading, which no
// measurement corrects, at the bias rate; a horizontal bias is held off by
// the accelerometer. The first two cases have the least noise a worn sensor
// shows: their tilt limits are those of noise-free signals plus the tilt one
// sample of that noise makes (with noise the filter trusts the accelerometer
// less than at its variance floor, so a bias tilts it further), and the
// gyroscope noise's own heading walk over 30 s, 0.002 / 128 * sqrt(3840) =
// 0.001 rad, is a sixth of the drift's tolerance.
TEST(OrientationTrackAccuracy, GyroscopeBias) {
  const double duration = 30.0;
  const Scenario still = StandingStillScenario(duration, {SensorSite::LeftFoot});
  struct Case {
    std::string name;
    arma::vec bias;
    bool noisy;
    double tiltLimit;
  };
  const std::vector<Case> cases = {
      {"vertical", {0.0, 0.0, 0.01}, false, 0.05 + NoiseTiltDegrees()},
      {"horizontal", {0.02, 0.0, 0.0}, false, 0.1 + NoiseTiltDegrees()},
      {"oblique with noise", {0.01, -0.005, 0.02}, true, 1.0},
  };
  for (const Case& c : cases) {
    SimulationSettings settings = c.noisy ? Settings(1, true) : QuietSettings(1);
    settings.errors.gyroscopeBias = c.bias;
    const SimulatedRecording simulation = Simulate(still, settings);
    OpenRecording open = OpenSimulation(simulation);
    OrientationTrack tracker(*open.set);
    tracker.location = monitors::LeftFoot;
    tracker.SetGravityMagnitude(kRecordingGravity);
    tracker.Estimate();
    const arma::mat estimate = NormalisedRows(tracker.orientation);
    EXPECT_LT(TiltErrorDegrees(estimate, simulation.sensors[0].orientation).max(), c.tiltLimit) << c.name;
    if (c.name == "vertical") {
      const arma::uword last = estimate.n_rows - 1;
      const double drift =
          std::remainder(FootHeading(estimate.row(last)) - FootHeading(estimate.row(0)), 2.0 * arma::datum::pi);
      const double expected = 0.01 * static_cast<double>(last) / kSimulationRate;
      EXPECT_NEAR(drift, expected, 0.02 * expected) << drift * kDegreesPerRadian << " degrees";
    }
  }
}

// Walking with the lumbar sensor: the variance signal sees changes of the
// acceleration magnitude, not horizontal accelerations, which sets these
// limits.
TEST(OrientationTrackAccuracy, WalkingLumbar) {
  for (const std::string scenario : {"walking", "walking-turns"}) {
    for (const std::uint64_t seed : qumo::testing::Seeds(3)) {
      for (const bool noisy : {false, true}) {
        const SimulatedRecording simulation = Simulate(NamedScenario(scenario, seed), Settings(seed, noisy));
        OpenRecording open = OpenSimulation(simulation);
        const Errors errors = Track(open, simulation, SensorSite::LumbarSpine);
        const std::string label = scenario + " seed " + std::to_string(seed) + (noisy ? " noisy" : "");
        EXPECT_LT(errors.tilt.max(), noisy ? 6.0 : 12.0) << label;
        EXPECT_LT(arma::mean(errors.tilt), noisy ? 1.5 : 2.0) << label;
        if (!noisy) {
          EXPECT_LT(errors.total(ClosingStill(simulation, errors.total.n_elem)).max(), 2.0) << label;
        }
      }
    }
  }
}

// The ankle gait analyser's settings on the ankle sensors while walking. Its
// variance signal is exactly zero while the sensor is still and noise-free;
// the variance floor keeps the filter's covariances invertible there.
TEST(OrientationTrackAccuracy, WalkingAnkleWithAnkleSettings) {
  for (const std::uint64_t seed : qumo::testing::Seeds(3)) {
    for (const bool noisy : {false, true}) {
      const SimulatedRecording simulation = Simulate(NamedScenario("walking", seed), Settings(seed, noisy));
      OpenRecording open = OpenSimulation(simulation);
      for (const SensorSite site : {SensorSite::LeftAnkle, SensorSite::RightAnkle}) {
        const Errors errors = Track(open, simulation, site, true);
        const std::string label = SensorSiteLabel(site) + " seed " + std::to_string(seed) + (noisy ? " noisy" : "");
        EXPECT_LT(errors.tilt.max(), noisy ? 1.0 : 0.2) << label;
      }
    }
  }
}

// Real sensors keep the measurement variance far above its floor, so the
// floor cannot change their estimate.
TEST(OrientationTrackAccuracy, NoisyRecordingNeverReachesTheVarianceFloor) {
  const SimulatedRecording simulation = Simulate(NamedScenario("walking", 1), Settings(1, true));
  OpenRecording open = OpenSimulation(simulation, true);
  for (const bool ankle : {false, true}) {
    OrientationTrack tracker(*open.set);
    tracker.location = ankle ? monitors::LeftAnkle : monitors::LumbarSpine;
    if (ankle) {
      UseAnkleSettings(tracker);
    }
    tracker.Estimate();
    const H5::H5File& details = *open.details;
    const std::string path = "/Algorithms/OrientationTrack/Orientations/" +
                             monitors::GetLocationString(tracker.location) +
                             "/Forward/Measurements/accelerometersSigma";
    const arma::vec sigma(DataSetDoubles(details, path));
    ASSERT_EQ(sigma.n_elem, tracker.orientation.n_rows);
    EXPECT_GT(arma::square(sigma).min(), 100.0 * 1e-6) << path;
  }
}

}  // namespace
}  // namespace qumo::testing
