/*
 * Stacks every sensor's signal rows the given number of times and extends its time stamps to
 * match, leaving the input recording untouched.
 */
#include "support/repeated_recording.h"

#include <cmath>
#include <stdexcept>

namespace qumo::testing {

SimulatedRecording RepeatedRecording(const SimulatedRecording& recording, int copies) {
  if (copies < 1) {
    throw std::invalid_argument("RepeatedRecording: at least one copy");
  }
  SimulatedRecording repeated;
  repeated.truth = recording.truth;
  for (const SimulatedSensor& sensor : recording.sensors) {
    SimulatedSensor s = sensor;
    const std::size_t n = sensor.timeStamps.size();
    const auto copiesCount = static_cast<arma::uword>(copies);
    s.accelerometer = arma::repmat(sensor.accelerometer, copiesCount, 1);
    s.gyroscope = arma::repmat(sensor.gyroscope, copiesCount, 1);
    s.magnetometer = arma::repmat(sensor.magnetometer, copiesCount, 1);
    s.orientation = arma::repmat(sensor.orientation, copiesCount, 1);
    // Each copy starts one sample period after the last sample of the one
    // before.
    const auto copyLength = static_cast<std::uint64_t>(std::llround(static_cast<double>(n) * 1e6 / sensor.sampleRate));
    // Resizing keeps the first n stamps, which already serve as copy 0, so the loop below starts
    // at copy 1. With 300 samples at 100 Hz copyLength is 300 x 1e6 / 100 = 3,000,000, and sample
    // 5 of copy 2 lands at index 605 with the original stamp plus 6,000,000.
    s.timeStamps.resize(n * copiesCount);
    for (std::size_t k = 1; k < copiesCount; ++k) {
      for (std::size_t j = 0; j < n; ++j) {
        s.timeStamps[k * n + j] = sensor.timeStamps[j] + k * copyLength;
      }
    }
    repeated.sensors.push_back(std::move(s));
  }
  return repeated;
}

}  // namespace qumo::testing
