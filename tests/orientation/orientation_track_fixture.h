// Recordings for the orientation filter tests: one unit with given signals,
// or a simulated scenario, written to a temporary folder and opened as a
// MonitorSet, optionally with a details file.
#pragma once

#include <H5Cpp.h>

#include <armadillo>
#include <memory>
#include <string>

#include "recording/monitor_set.h"
#include "support/motion_simulator_scenarios.h"
#include "support/recording_writer.h"
#include "support/temp_directory.h"

namespace qumo::testing {

struct OpenRecording {
  std::unique_ptr<TempDirectory> folder = std::make_unique<TempDirectory>();
  std::shared_ptr<H5::H5File> details;
  std::unique_ptr<monitors::MonitorSet> set;
};

// One lumbar unit ("Lumbar") with these N x 3 signals at `rate` Hz.
OpenRecording OpenUnit(const arma::mat& accelerometer, const arma::mat& gyroscope, bool withDetails = false,
                       int rate = kWriterSampleRate);

// A still unit: every sample reads `accelerometer`, `gyroscope`.
OpenRecording OpenConstantUnit(std::size_t samples, const arma::rowvec& accelerometer, const arma::rowvec& gyroscope,
                               bool withDetails = false, int rate = kWriterSampleRate);

// The simulated recording written and opened (each sensor at its site).
OpenRecording OpenSimulation(const SimulatedRecording& simulation, bool withDetails = false);

// The sensor of the simulation worn at `site`.
const SimulatedSensor& SensorAt(const SimulatedRecording& simulation, SensorSite site);

// Rows normalised to unit length.
arma::mat NormalisedRows(const arma::mat& quaternions);

// Degrees of tilt that the least accelerometer noise of a worn sensor
// (sensor_noise.h) makes across gravity in one sample: what that noise adds
// to an estimate's error limit on noise-free signals.
double NoiseTiltDegrees();

}  // namespace qumo::testing
