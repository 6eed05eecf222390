// qumo::SwayAnalyzer: the analyser of the quiet-standing (postural sway)
// test. For every trunk sensor (Lumbar Spine, Sternum) it writes two families
// of metrics: the legacy metrics 144 to 176 of the classic accelerometer
// analysis (sway_analysis.h) with the stabilograms "/Data/<location>/
// Stabilogram" and "/StabilogramAcc", and the metrics 95 to 143 of the sway
// angles, computed over the samples that no other sensor marks as disturbed,
// two values per metric (first and second half, balanced so that their mean
// is the whole-trial value). Intermediate signals go to the details file
// under "/Algorithms/Sway".
//
// Calling protocol: construct on the MonitorSet (the trunk sensors present
// fill swayLocations), optionally replace swayLocations, call Analyze() once.
// Every failure leaves Analyze as a thrown qumo::Message.
#pragma once

#include <armadillo>
#include <map>
#include <vector>

#include "metrics/algorithm.h"
#include "recording/location.h"

namespace qumo {

namespace monitors {
class MonitorSet;
}

struct SwayAnalyzerSettings {
  // Sample rate every sensor must have (Hz).
  double sampleRate = 128.0;
  // Disruption detection: the earth acceleration minus its low-pass at
  // `disruptionTrendCutoff` (Hz, also the gate on the segment's duration),
  // squared magnitudes smoothed at `disruptionSmoothingCutoff` (Hz) and
  // compared with the `thresholdPercentile` of the raw magnitudes plus
  // `thresholdMargin`, clamped (m/s2 and rad/s).
  double disruptionTrendCutoff = 0.5;
  double disruptionSmoothingCutoff = 1.0;
  double thresholdPercentile = 0.8;
  double thresholdMargin = 0.5;
  double accelerationThresholdMin = 2.0;
  double accelerationThresholdMax = 5.0;
  double rotationThresholdMin = 0.5;
  double rotationThresholdMax = 2.0;
  // Sway angles: accelerometer low-pass and trend cut-off (Hz).
  double inclinometerCutoff = 10.0;
  double trendCutoff = 0.15;
  // Sway metrics: the least share of undisturbed samples (percent), the
  // undisturbed seconds the spectra need (more than this), and the cut-off
  // of the spectra's smoothing along frequency (per hertz).
  double minimumUndisturbedPercent = 25.0;
  double minimumSpectrumSeconds = 10.0;
  double spectrumSmoothingCutoff = 15.0;

  // Throws INVALID_ARGUMENT naming the first setting out of range.
  void Validate() const;
};

class SwayAnalyzer : public Algorithm {
 public:
  // Details prefix "/Algorithms/Sway"; swayLocations = the trunk sensors of
  // the recording (Lumbar Spine, then Sternum). Declares no requirement.
  // Throws INVALID_ARGUMENT for invalid settings.
  explicit SwayAnalyzer(monitors::MonitorSet& monitorSet, SwayAnalyzerSettings settings = {});

  // Appends `location` to swayLocations unless it is already listed.
  void AddLocation(const monitors::Location& location);

  // Every sensor of the recording, optional, with accelerometer, gyroscope
  // and orientation at settings.sampleRate and radio checks.
  void CheckRequirements() override;

  // The legacy metrics of every location (written as each location is done),
  // disruption detection, the sway angles, then the sway metrics of every
  // location. No location: NEEDED_SENSOR_MISSING, written to both files.
  void Analyze();

  // Stages, called by Analyze in this order.
  // Metrics 144 to 176 of the current location (only Lumbar Spine and
  // Sternum) from the whole recording minus the start and end delays.
  void CalculateLegacyMetrics();
  // Fills bUndisturbed and iUndisturbed from every non-trunk sensor.
  void DetectDisruptions();
  // Fills the three angle maps for every location of swayLocations. A mean
  // vertical of zero length, or a sensor z axis within 0.5 degrees of it,
  // throws INVALID_OBJECT naming the location; an empty segment throws
  // INSUFFICIENT_RECORDING_DURATION.
  void CalculateSwayAngles();
  // Metrics 95 to 143 of the current location (see sway_analyzer_metrics.cpp).
  void CalculateMetrics();

  SwayAnalyzerSettings settings;
  // Processing order of every stage.
  std::vector<monitors::Location> swayLocations;
  // One flag per sample of the segment: 1 undisturbed, 0 disturbed.
  arma::uvec bUndisturbed;
  // Ascending indices of the undisturbed samples.
  arma::uvec iUndisturbed;
  // Per location, N x 2 angles in degrees (coronal, sagittal): the detrended
  // orientation angles, the trend removed from them, and the detrended
  // accelerometer (inclinometer) angles.
  std::map<monitors::Location, arma::mat> swayAngles;
  std::map<monitors::Location, arma::mat> trendAngles;
  std::map<monitors::Location, arma::mat> inclinometerAngles;
};

}  // namespace qumo
