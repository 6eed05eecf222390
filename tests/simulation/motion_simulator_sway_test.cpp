/*
 * Checks the simulated sway recording against the motion that was asked for. The same SwaySettings
 * feed SwayScenario, whose signals come from Simulate, and SwayTruthOf, which gives the angles and
 * disturbances. The truth is sampled at 128 Hz so that its index matches the sensor rows. Sensors
 * are addressed by position: 0 is the lumbar one, 2 and 3 are the left and right foot.
 */
#include "support/motion_simulator_sway.h"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/units.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_output.h"
#include "support/temp_directory.h"

namespace {

// The sensor-frame direction of earth up for every sample of a sensor.
arma::mat UpInSensorFrame(const qumo::testing::SimulatedSensor& sensor) {
  // Expects unit quaternions with the scalar first. The identity gives (0, 0, 1); a quarter turn
  // about x, w = x = 0.7071, gives (0, 1, 0), so the sensor's y axis then points up.
  arma::mat up(sensor.orientation.n_rows, 3);
  for (arma::uword i = 0; i < up.n_rows; ++i) {
    const double w = sensor.orientation(i, 0), x = sensor.orientation(i, 1), y = sensor.orientation(i, 2),
                 z = sensor.orientation(i, 3);
    // Third row of the sensor-to-earth rotation matrix.
    up.row(i) = arma::rowvec{2.0 * (x * z - w * y), 2.0 * (y * z + w * x), 1.0 - 2.0 * (x * x + y * y)};
  }
  return up;
}

TEST(SwayScenarioSimulation, PureRotationAboutEachSensorLeavesOnlyGravity) {
  const qumo::testing::SwaySettings settings = qumo::testing::NamedSwaySettings();
  const auto sim = qumo::testing::Simulate(qumo::testing::SwayScenario(settings), {});
  ASSERT_EQ(sim.sensors.size(), 4u);
  // Only the first two sensors are compared with gravity here.
  for (int s = 0; s < 2; ++s) {
    const auto& sensor = sim.sensors[s];
    const arma::mat up = UpInSensorFrame(sensor);
    // The accelerometer of a sensor that only turns reads gravity along up
    // (the anti-alias mean of the internal samples aside).
    EXPECT_LT(arma::abs(sensor.accelerometer - qumo::kRecordingGravity * up).max(), 2e-4);
  }
  // The truth fades in and out and holds the named amplitudes in between.
  const qumo::testing::SwayTruth truth = qumo::testing::SwayTruthOf(settings, 128.0);
  ASSERT_EQ(truth.time.n_elem, sim.sensors[0].accelerometer.n_rows);
  EXPECT_EQ(truth.coronal(0), 0.0);
  // Leaves out the fades at both ends of the 34 s recording, where the amplitude is below its
  // named value.
  const arma::uvec core = arma::find(truth.time >= 2.0 && truth.time <= 32.0);
  // The samples need not hit the crest of the sway exactly, so the peak gets a small tolerance.
  EXPECT_NEAR(arma::vec(truth.coronal(core)).max(), 1.0, 1e-3);
  EXPECT_NEAR(arma::vec(truth.sagittal(core)).max(), 1.5, 1e-3);
  // The lumbar sensor (x down) tilts with the truth: up leans by the angles.
  const arma::mat up = UpInSensorFrame(sim.sensors[0]);
  const arma::uword i = core(100);
  // The x axis points down, so its up component is near -1; the absolute value turns that into the
  // angle from the vertical.
  const double tilt = std::acos(std::abs(up(i, 0))) * qumo::kDegreesPerRadian;
  // For leans in two perpendicular planes the cosines multiply: 1.0 and 1.5 degrees together give
  // about 1.80 degrees.
  const double expected = std::acos(std::cos(truth.coronal(i) * qumo::kRadiansPerDegree) *
                                    std::cos(truth.sagittal(i) * qumo::kRadiansPerDegree)) *
                          qumo::kDegreesPerRadian;
  EXPECT_NEAR(tilt, expected, 1e-9);
}

TEST(SwayScenarioSimulation, FootLiftMovesOnlyItsFootWithinItsInterval) {
  qumo::testing::SwaySettings settings;
  settings.duration = 10.0;
  // The lift starts at 5.0 s and lasts 0.8 s, so the truth must report its end at 5.8 s.
  settings.footLifts.push_back({qumo::testing::SensorSite::LeftFoot, 5.0, 0.8});
  const auto sim = qumo::testing::Simulate(qumo::testing::SwayScenario(settings), {});
  const arma::mat& left = sim.sensors[2].accelerometer;
  const arma::mat& right = sim.sensors[3].accelerometer;
  const arma::vec t = arma::regspace<arma::vec>(0, left.n_rows - 1) / 128.0;
  // Largest change on any axis from the first sample, which serves as the rest reading.
  const arma::vec leftDeviation = arma::max(arma::abs(left.each_row() - left.row(0)), 1);
  // The margin of 0.1 s on each side keeps samples at the edges of the lift out of the rest check.
  EXPECT_LT(arma::vec(leftDeviation(arma::find(t < 4.9 || t > 5.9))).max(), 1e-9);
  EXPECT_GT(arma::vec(leftDeviation(arma::find(t > 5.0 && t < 5.8))).max(), 1.0);
  EXPECT_LT(arma::abs(right.each_row() - right.row(0)).max(), 1e-9);
  const qumo::testing::SwayTruth truth = qumo::testing::SwayTruthOf(settings, 128.0);
  EXPECT_EQ(truth.disturbanceStart, std::vector<double>{5.0});
  EXPECT_EQ(truth.disturbanceEnd, std::vector<double>{5.8});
}

TEST(SwayScenarioSimulation, NamedRecordingCarriesTheSwayTruth) {
  qumo::testing::TempDirectory dir;
  qumo::testing::GenerateRecording("sway", 1, {}, dir.File("sway.h5"), dir.File("sway_truth.h5"));
  const H5::H5File truth = qumo::testing::OpenForReading(dir.File("sway_truth.h5"));
  // One value per sample: 34 s at 128 Hz is 4352, the same for the angles and the time axis.
  EXPECT_EQ(qumo::testing::DataSetDims(truth, "/Sway/Coronal"), (std::vector<hsize_t>{34u * 128u}));
  EXPECT_EQ(qumo::testing::DataSetDims(truth, "/Sway/Time"), (std::vector<hsize_t>{34u * 128u}));
  EXPECT_EQ(qumo::testing::DataSetDims(truth, "/Sway/Sagittal"), (std::vector<hsize_t>{34u * 128u}));
}

}  // namespace
