/*
 * Builds two units at rest, puts in the gyroscope signals that were passed, adds noise and opens
 * the written file as a monitor set.
 */
#include "gait_watch_pair_recording.h"

#include "support/monitor_set_fixture.h"
#include "support/recording_writer.h"
#include "support/sensor_noise.h"

namespace qumo::testing {

GaitWatchPairRecording::GaitWatchPairRecording(bool feet, arma::uword samples, const arma::mat& leftGyroscope,
                                               const arma::mat& rightGyroscope) {
  Recording recording;
  recording.units = {StillUnit("SI-000001", feet ? "Left Foot" : "Left Ankle", samples),
                     StillUnit("SI-000002", feet ? "Right Foot" : "Right Ankle", samples)};
  recording.units[1].hardwareId = 4097;
  // Replacement comes before the noise, so that a signal passed in receives it too.
  if (!leftGyroscope.is_empty()) {
    recording.units[0].gyroscope = leftGyroscope;
  }
  if (!rightGyroscope.is_empty()) {
    recording.units[1].gyroscope = rightGyroscope;
  }
  // Rest as a working sensor gives it: with its noise, not one reading held.
  AddSensorNoise(recording.units[0], 1);
  AddSensorNoise(recording.units[1], 3);
  // The files lie in the folder, which is declared before the set and therefore outlives it on
  // destruction.
  set = std::make_unique<monitors::MonitorSet>(WriteAndOpen(folder, "input.h5", recording),
                                               CreateFile(folder, "output.h5"), CreateFile(folder, "details.h5"));
}

}  // namespace qumo::testing
