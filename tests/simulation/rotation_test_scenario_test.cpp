// The rotation-test scenario against its own definition: the moving wrist's
// gyroscope turns about the forearm axis at the rate of
// A e(t) sin(2 pi f (t - start)), the other wrist is still meanwhile, the
// hand's translation shows in the accelerometer, and the truth lists the
// angle's extremes half a cycle apart.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "foundation/units.h"
#include "support/motion_simulator_rotation.h"

namespace qumo::testing {
namespace {

TEST(RotationTestScenario, TheNamedTestTurnsEachWristInTurnAboutItsForearm) {
  const RotationTestSettings settings = NamedRotationTestSettings();
  const Scenario scenario = RotationTestScenario(settings);
  const SimulatedRecording simulation = Simulate(scenario, SimulationSettings{});
  ASSERT_EQ(simulation.sensors.size(), 2u);
  const std::vector<RotationTestPhaseTruth> truths = RotationTestTruthOf(settings);
  ASSERT_EQ(truths.size(), 2u);
  EXPECT_NEAR(scenario.duration, 3.0 + 10.0 / 1.5 + 3.0 + 10.0 / 1.2 + 3.0, 1e-9);
  const double fs = simulation.sensors[0].sampleRate;
  for (std::size_t p = 0; p < 2; ++p) {
    SCOPED_TRACE(p == 0 ? "left wrist" : "right wrist");
    const RotationTestPhaseTruth& truth = truths[p];
    const SimulatedSensor& moving = simulation.sensors[p];
    const SimulatedSensor& still = simulation.sensors[1 - p];
    const auto first = static_cast<arma::uword>(std::ceil(truth.fullStart * fs));
    const auto last = static_cast<arma::uword>(std::floor(truth.fullEnd * fs));
    const double amplitude = (p == 0 ? 60.0 : 45.0) * kRadiansPerDegree;
    const double frequency = p == 0 ? 1.5 : 1.2;
    for (arma::uword k = first; k <= last; k += 7) {
      const double t = k / fs;
      const double w = 2.0 * kPi * frequency;
      // The sample is the mean over its interval: compare within the rate's
      // change over half a sample.
      EXPECT_NEAR(moving.gyroscope(k, 0), amplitude * w * std::cos(w * (t - truth.start)), 0.5 * amplitude * w * w / fs)
          << "t = " << t;
      EXPECT_NEAR(moving.gyroscope(k, 1), 0.0, 1e-9);
      EXPECT_NEAR(moving.gyroscope(k, 2), 0.0, 1e-9);
      EXPECT_NEAR(arma::norm(still.gyroscope.row(k)), 0.0, 1e-12);
    }
    EXPECT_NEAR(truth.amplitude, 2.0 * (p == 0 ? 60.0 : 45.0), 1e-12);
    EXPECT_NEAR(truth.rateAmplitude, 4.0 * kPi * frequency * (p == 0 ? 60.0 : 45.0), 1e-9);
    ASSERT_EQ(truth.angleMaxima.size(), 10u);
    ASSERT_EQ(truth.angleMinima.size(), 10u);
    // Inside the fades the envelope moves the extremes; between them they
    // are half a cycle apart.
    for (std::size_t k = 1; k + 1 < truth.angleMaxima.size(); ++k) {
      if (truth.angleMaxima[k - 1] < truth.fullStart || truth.angleMinima[k] > truth.fullEnd) continue;
      EXPECT_NEAR(truth.angleMaxima[k] - truth.angleMaxima[k - 1], 1.0 / frequency, 1e-3);
      EXPECT_NEAR(truth.angleMinima[k] - truth.angleMaxima[k], 0.5 / frequency, 1e-3);
    }
  }
  // Before and after the movements every sensor is still.
  for (const SimulatedSensor& sensor : simulation.sensors) {
    EXPECT_NEAR(arma::abs(sensor.gyroscope.rows(0, 300)).max(), 0.0, 1e-12);
  }
  EXPECT_NEAR(truths[0].translation, 2.0 * 0.02 / kPi, 1e-12);
  EXPECT_EQ(truths[1].translation, 0.0);
}

TEST(RotationTestScenario, RefusesWhatItCannotMove) {
  RotationTestSettings settings;
  RotationTestPhase phase;
  phase.site = SensorSite::LumbarSpine;
  settings.phases = {phase};
  EXPECT_THROW(RotationTestScenario(settings), std::invalid_argument);
  phase.site = SensorSite::LeftFoot;
  phase.translation = 0.02;
  settings.phases = {phase};
  EXPECT_THROW(RotationTestScenario(settings), std::invalid_argument);
  phase.translation = 0.0;
  settings.phases = {phase, phase};
  EXPECT_THROW(RotationTestScenario(settings), std::invalid_argument);
  phase.cycles = 1;
  phase.frequency = 2.0;  // 0.5 s: shorter than two fades
  settings.phases = {phase};
  EXPECT_THROW(RotationTestScenario(settings), std::invalid_argument);
}

}  // namespace
}  // namespace qumo::testing
