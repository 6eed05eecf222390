/*
 * Writes a recording to a temporary folder, opens it as a MonitorSet and hands both back in one
 * OpenRecording, whose folder is destroyed last because it is declared first. Given signals and
 * simulated scenarios take the same route; the remaining helpers supply reference values for the
 * tests.
 */
#include "orientation/orientation_track_fixture.h"

#include <cmath>
#include <stdexcept>

#include "foundation/units.h"
#include "support/monitor_set_fixture.h"
#include "support/motion_simulator_output.h"
#include "support/sensor_noise.h"

namespace qumo::testing {

OpenRecording OpenUnit(const arma::mat& accelerometer, const arma::mat& gyroscope, bool withDetails, int rate) {
  OpenRecording open;
  Recording recording;
  // The still unit supplies the matching length and rate; its two motion signals are then
  // replaced.
  RecordingUnit unit = StillUnit("SI-000001", "Lumbar", accelerometer.n_rows, rate);
  unit.accelerometer = accelerometer;
  unit.gyroscope = gyroscope;
  recording.units.push_back(unit);
  const auto input = WriteAndOpen(*open.folder, "input.h5", recording);
  if (withDetails) {
    open.details = CreateFile(*open.folder, "details.h5");
  }
  // Without details the pointer is still null here. Otherwise set and caller share one file
  // handle.
  open.set = std::make_unique<monitors::MonitorSet>(input, nullptr, open.details);
  return open;
}

OpenRecording OpenConstantUnit(std::size_t samples, const arma::rowvec& accelerometer, const arma::rowvec& gyroscope,
                               bool withDetails, int rate) {
  return OpenUnit(arma::repmat(accelerometer, samples, 1), arma::repmat(gyroscope, samples, 1), withDetails, rate);
}

OpenRecording OpenSimulation(const SimulatedRecording& simulation, bool withDetails) {
  OpenRecording open;
  const auto input = WriteAndOpen(*open.folder, "input.h5", ToRecording(simulation));
  if (withDetails) {
    open.details = CreateFile(*open.folder, "details.h5");
  }
  open.set = std::make_unique<monitors::MonitorSet>(input, nullptr, open.details);
  return open;
}

// The reference points into `simulation`, which must outlive it.
const SimulatedSensor& SensorAt(const SimulatedRecording& simulation, SensorSite site) {
  for (const SimulatedSensor& sensor : simulation.sensors) {
    if (sensor.site == site) {
      return sensor;
    }
  }
  throw std::invalid_argument("no sensor at " + SensorSiteLabel(site));
}

double NoiseTiltDegrees() { return std::atan(kAccelerometerNoise / kRecordingGravity) * kDegreesPerRadian; }

arma::mat NormalisedRows(const arma::mat& quaternions) {
  // Divides each column by the row lengths; an all-zero row becomes NaN.
  return quaternions.each_col() / arma::sqrt(arma::sum(arma::square(quaternions), 1));
}

}  // namespace qumo::testing
