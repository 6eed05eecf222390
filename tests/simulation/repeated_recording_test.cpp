/*
 * Checks that repeating a simulated recording yields exact copies of its signals, end to end,
 * under time stamps that continue without a gap.
 */
#include "support/repeated_recording.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qumo::testing {
namespace {

TEST(RepeatedRecording, CopiesTheSignalsAndRunsTheTimeStampsOn) {
  SimulationSettings settings;
  settings.errors.gyroscopeNoise = 0.01;
  const SimulatedRecording one = Simulate(StandingStillScenario(2.0, {SensorSite::LeftAnkle}), settings);
  const SimulatedRecording three = RepeatedRecording(one, 3);
  ASSERT_EQ(three.sensors.size(), 1u);
  const SimulatedSensor& a = one.sensors[0];
  const SimulatedSensor& b = three.sensors[0];
  const arma::uword n = a.gyroscope.n_rows;
  ASSERT_EQ(b.gyroscope.n_rows, 3 * n);
  ASSERT_EQ(b.timeStamps.size(), 3 * n);
  for (arma::uword k = 0; k < 3; ++k) {
    // The tolerance of zero requires the noise to be copied too, not drawn afresh.
    EXPECT_TRUE(arma::approx_equal(b.gyroscope.rows(k * n, k * n + n - 1), a.gyroscope, "absdiff", 0.0));
    EXPECT_TRUE(arma::approx_equal(b.accelerometer.rows(k * n, k * n + n - 1), a.accelerometer, "absdiff", 0.0));
  }
  // One sample period (7812 or 7813 microseconds at 128 Hz) between every
  // two stamps, across the joins too.
  for (std::size_t j = 1; j < b.timeStamps.size(); ++j) {
    // At a join the last stamp is 1992187 microseconds into its copy and the next copy begins at
    // 2000000, a step of 7813.
    const auto step = b.timeStamps[j] - b.timeStamps[j - 1];
    EXPECT_TRUE(step == 7812u || step == 7813u) << "sample " << j;
  }
  // Zero copies would leave a recording without samples.
  EXPECT_THROW(RepeatedRecording(one, 0), std::invalid_argument);
}

}  // namespace
}  // namespace qumo::testing
