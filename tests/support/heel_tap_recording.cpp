/*
 * Builds foot recordings from a chosen vertical acceleration, and computes that acceleration for a
 * train of taps. The output of TapTrainAcceleration can be passed to VerticallyMovingFoot, which
 * makes one sample of each signal per element.
 */
#include "support/heel_tap_recording.h"

#include <cmath>
#include <cstddef>

#include "foundation/units.h"
#include "support/monitor_set_fixture.h"
#include "support/motion_simulator.h"

namespace qumo::testing {

RecordingUnit VerticallyMovingFoot(const std::string& caseId, const std::string& label, const arma::vec& acceleration) {
  RecordingUnit unit = StillUnit(caseId, label, acceleration.n_elem);
  unit.accelerometer = arma::zeros<arma::mat>(acceleration.n_elem, 3);
  // The simulator's gravity, named in full: a bare name meant the library's
  // or the simulator's depending on which sources were compiled before it.
  unit.accelerometer.col(2) = kRecordingGravity + acceleration;
  unit.gyroscope = arma::zeros<arma::mat>(acceleration.n_elem, 3);
  // Each row becomes 1, 0, 0, 0, the identity rotation, so the sensor's third axis stays vertical.
  unit.orientation = arma::zeros<arma::mat>(acceleration.n_elem, 4);
  unit.orientation.col(0).ones();
  return unit;
}

arma::vec TapTrainAcceleration(int taps, double frequency, double tapHeight, double quietBefore, double quietAfter) {
  const double rate = kWriterSampleRate;
  const auto before = static_cast<std::size_t>(quietBefore * rate);
  const auto after = static_cast<std::size_t>(quietAfter * rate);
  // Rounds to the nearest sample: 10 taps at 3 Hz last 426.67 samples and take 427.
  const auto moving = static_cast<std::size_t>(std::lround(taps / frequency * rate));
  arma::vec acceleration = arma::zeros<arma::vec>(before + moving + after);
  const double w = 2.0 * kPi * frequency;
  for (std::size_t i = 0; i < moving; ++i) {
    // Second derivative of the height tapHeight / 2 * (1 - cos(w t)). For 0.02 m at 2 Hz, w is
    // 12.57 rad/s and the peak is 1.58 m/s2.
    acceleration[before + i] = 0.5 * tapHeight * w * w * std::cos(w * static_cast<double>(i) / rate);
  }
  return acceleration;
}

}  // namespace qumo::testing
