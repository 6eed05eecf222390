// Still-period detection: the stretches of a recording during which a sensor
// lay still, found from smoothed magnitude envelopes of its accelerometer and
// gyroscope. Callers copy the default limits and change single fields.
#pragma once

#include <armadillo>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "recording/location.h"

namespace H5 {
class H5File;
}

namespace qumo {

namespace monitors {
class MonitorSet;
}

// First and last sample (inclusive) of one still stretch.
struct StillPeriod {
  std::int32_t first;
  std::int32_t last;
};

struct StillPeriodDetectionParameters {
  double gravity;                         // m/s2, carried only
  double cutoffFrequencyDetail;           // Hz
  double cutoffFrequencyDetailSmoothing;  // Hz
  double minimumDuration;                 // s, a period must last longer
  double cutoffFrequencyEnvelope;         // Hz
  double gyroscopeEnvelopeMax;            // rad/s
  double accelerometerEnvelopeMax;        // m/s2
  double accelerometerEnvelopeMin;        // m/s2
  double accelerometerDetailMax;          // m/s2
  double gyroscopeDetailMax;              // rad/s
};

StillPeriodDetectionParameters GetDefaultStillPeriodDetectionParameters();

// Finds the still periods of N x 3 accelerometer and gyroscope signals and
// replaces `periods` by them in time order. Returns 1 when no sample is still,
// else 0. With a details file, the envelopes are written at `prefix` + name
// (under "/DetectStillPeriods/" when the prefix is empty).
int DetectStillPeriods(const arma::mat& accelerometers, const arma::mat& gyroscopes, double sampleRate,
                       std::vector<StillPeriod>& periods, const StillPeriodDetectionParameters& parameters,
                       std::shared_ptr<H5::H5File> detailsFile, const std::string& prefix);

// The same on the current segment of one location of a recording, at the
// recording's nominal sample rate.
int DetectStillPeriods(monitors::MonitorSet& monitorSet, monitors::Location location, std::vector<StillPeriod>& periods,
                       StillPeriodDetectionParameters& parameters, std::shared_ptr<H5::H5File> detailsFile);

}  // namespace qumo
