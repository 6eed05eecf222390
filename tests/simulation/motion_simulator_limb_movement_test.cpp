// The limb-movement scenario: the gyroscope is the prescribed rotation rate,
// the specific force the prescribed translation plus gravity, both at rest
// before and after the movement, and the truth file names each sensor's
// movement.
#include "support/motion_simulator_limb_movement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "foundation/units.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_output.h"
#include "support/temp_directory.h"

namespace qumo::testing {
namespace {

LimbMovementSettings OneTurningTappingWrist() {
  LimbMovementSettings settings;
  LimbMovement wrist;
  wrist.site = SensorSite::RightWrist;
  wrist.rotationRate = 1.5;
  wrist.rotationFrequency = 1.0;
  wrist.rotationAxis = 1;
  wrist.translation = 0.02;
  wrist.translationFrequency = 2.0;
  wrist.translationAxis = 1;
  settings.sensors = {wrist};
  return settings;
}

TEST(LimbMovementScenario, SignalsFollowThePrescribedMovement) {
  const LimbMovementSettings settings = OneTurningTappingWrist();
  const SimulatedRecording recording = SimulateLimbMovement(settings);
  ASSERT_EQ(recording.sensors.size(), 1u);
  const SimulatedSensor& sensor = recording.sensors[0];
  EXPECT_EQ(sensor.label, SensorSiteLabel(SensorSite::RightWrist));
  ASSERT_EQ(sensor.gyroscope.n_rows, 26u * 128u);
  const double w = 2.0 * kPi * 1.0;
  for (arma::uword i = 0; i < sensor.gyroscope.n_rows; i += 7) {
    const double t = static_cast<double>(i) / 128.0;
    const bool moving = t > 3.0 && t < 23.0;
    SCOPED_TRACE("t = " + std::to_string(t));
    // The rate about the sensor's y axis; the oversampled mean of the sensor's
    // anti-alias filter differs from the value at the instant by a little.
    EXPECT_NEAR(sensor.gyroscope(i, 1), moving ? 1.5 * std::sin(w * (t - 3.0)) : 0.0, 2e-3);
    EXPECT_NEAR(sensor.gyroscope(i, 0), 0.0, 1e-12);
    EXPECT_NEAR(sensor.gyroscope(i, 2), 0.0, 1e-12);
    // At rest the accelerometer reads gravity alone.
    if (t < 2.9 || t > 23.1) {
      EXPECT_NEAR(sensor.accelerometer(i, 2), kRecordingGravity, 1e-9);
      EXPECT_NEAR(arma::norm(sensor.accelerometer.row(i)), kRecordingGravity, 1e-9);
    }
  }
  // The horizontal acceleration of the translation, (2 pi f_B)^2 B at its
  // largest, adds to gravity at a right angle.
  double largest = 0.0;
  for (arma::uword i = 0; i < sensor.accelerometer.n_rows; ++i) {
    largest = std::max(largest, std::abs(arma::norm(sensor.accelerometer.row(i)) - kRecordingGravity));
  }
  const double peak = std::pow(2.0 * kPi * 2.0, 2) * 0.02;
  EXPECT_NEAR(largest, std::sqrt(kRecordingGravity * kRecordingGravity + peak * peak) - kRecordingGravity, 1e-3);
}

TEST(LimbMovementScenario, TheTruthFileNamesEachSensorsMovement) {
  TempDirectory folder;
  const std::string input = folder.File("limbs.h5");
  GenerateRecording("limb-movement", 2, SimulationSettings(), input, TruthPathFor(input));
  const H5::H5File truth = OpenForReading(TruthPathFor(input));
  const LimbMovementSettings named = NamedLimbMovementSettings();
  for (const LimbMovement& movement : named.sensors) {
    const std::string group = "/LimbMovement/" + SensorSiteLabel(movement.site);
    SCOPED_TRACE(group);
    EXPECT_EQ(AttributeDouble(truth, group, "motionStart"), named.stillBefore);
    EXPECT_EQ(AttributeDouble(truth, group, "motionEnd"), named.stillBefore + named.motionDuration);
    EXPECT_EQ(AttributeDouble(truth, group, "translation"), movement.translation);
    EXPECT_EQ(AttributeDouble(truth, group, "translationFrequency"), movement.translationFrequency);
    EXPECT_EQ(AttributeDouble(truth, group, "rotationRate"), movement.rotationRate);
  }
}

TEST(LimbMovementScenario, InvalidSettingsAreRefused) {
  LimbMovementSettings none;
  EXPECT_THROW(LimbMovementScenario(none), std::invalid_argument);
  LimbMovementSettings twice = OneTurningTappingWrist();
  twice.sensors.push_back(twice.sensors[0]);
  EXPECT_THROW(LimbMovementScenario(twice), std::invalid_argument);
  LimbMovementSettings axis = OneTurningTappingWrist();
  axis.sensors[0].translationAxis = 2;
  EXPECT_THROW(LimbMovementScenario(axis), std::invalid_argument);
  LimbMovementSettings frequency = OneTurningTappingWrist();
  frequency.sensors[0].rotationFrequency = 0.0;
  EXPECT_THROW(LimbMovementScenario(frequency), std::invalid_argument);
}

}  // namespace
}  // namespace qumo::testing
