// qumo::GeneralAnalyzer: the movement of one body-worn sensor (normally at a
// wrist or a hand) during a short clinical test. For the location set on it,
// it writes the sensor's signals and magnitudes, integrates the earth-frame
// acceleration twice into an earth-frame position (mean removal and a 0.5 Hz
// kernel high-pass after each of the first two steps), estimates
// spectrograms of the rotation rate and of the position (6 s segments at the
// rate reduced to about 20 Hz, about seven segments per second) and reduces
// every segment to amplitude, band-power, peak-frequency and peak-ratio
// features: metric codes 69 to 86, one value per segment, which have no
// output path and reach only the details file.
//
// Calling protocol: construct once on the MonitorSet, then for each location
// SetLocation (stores it and checks the requirements) and Analyze. Each
// Analyze replaces every field and metric of the previous location.
// FingerTap, FingerToNose and HeelShin (finger_and_heel_analyzers.h) keep
// all of this and replace only CalculateMetrics.
//
// Details file: "/Algorithms/General/<location>/Signals/..." and
// ".../Spectrograms/...", the metrics under "/Metrics/<group>/<location>/".
//
// Accuracy: a translation at f Hz of amplitude B reaches the position as
// B (1 - H(f))^2, H the real response of the 0.5 Hz kernel; a rotation rate
// of amplitude A about one axis gives a spectral RMS of A / sqrt(4 df nF)
// (df the bin spacing) in segments inside the motion.
#pragma once

#include <armadillo>

#include "metrics/algorithm.h"
#include "upper_limb/spectrogram_features.h"

namespace qumo {

class DetailsGroup;

namespace monitors {
class MonitorSet;
}

struct GeneralAnalyzerSettings {
  double sampleRate = 128.0;                 // Hz, the only rate analysed
  double integrationCutoff = 0.5;            // Hz, the drift-removing high-pass
  double reducedRateTarget = 20.0;           // Hz, reduction factor floor(rate / this)
  double segmentDuration = 6.0;              // s
  double autocorrelationDuration = 5.5;      // s, largest lag of the spectra
  double estimateRate = 10.0;                // segments per second requested
  int frequenciesRequested = 512;            // spectrum bins asked for
  FrequencyBand lowBand{0.1, 2.5};           // Hz
  FrequencyBand midBand{1.0, 15.0};          // Hz
  double rotationActivityPortion = 0.7;      // mid-band share above which ...
  double rotationActivityRMS = 0.025;        // ... and mid-band RMS (rad/s) above which code 74 is 100
  FrequencyBand positionActivity{0.3, 2.5};  // Hz, code 83 is 100 strictly inside

  // Throws INVALID_ARGUMENT naming the first setting out of range.
  void Validate() const;
};

class GeneralAnalyzer : public Algorithm {
 public:
  // Details prefix "/Algorithms/General"; the location is the first present
  // of Left Wrist, Right Wrist, Left Hand, Right Hand (Unknown when none).
  // Declares no requirement. Throws INVALID_ARGUMENT for invalid settings.
  explicit GeneralAnalyzer(monitors::MonitorSet& monitorSet, GeneralAnalyzerSettings settingsNew = {});
  ~GeneralAnalyzer() override;

  // Accelerometer, gyroscope and orientation at the location, exactly 128 Hz.
  void CheckRequirements() override;

  // Requirements, signals, translation, spectrograms, CalculateMetrics, then
  // every metric row to the details file and the valid ones to the output
  // file. Nothing is caught: a failure leaves with what was written so far.
  void Analyze();

  // Reads the gyroscope, accelerometer and earth acceleration and writes
  // them with their per-sample Euclidean norms.
  void WriteSignals();
  // Fills `earthPosition` (m) from the earth acceleration; below the 0.5 Hz
  // kernel's duration the steps are only mean-removed.
  void WriteTranslation();
  // Fills the 18 per-segment fields from the gyroscope and `earthPosition`.
  // A recording whose reduced signal cannot hold one segment plus one hop
  // throws INSUFFICIENT_RECORDING_DURATION (logged only) before any
  // estimate. An axis that does not move contributes a zero density.
  void WriteSpectrograms();
  // Replaces the metrics with codes 69 to 86 at the analyser's location; a
  // value that is not finite is flagged invalid (1).
  virtual void CalculateMetrics();

  GeneralAnalyzerSettings settings;
  arma::mat earthPosition;  // N x 3, m, earth frame
  arma::vec rotationRateRMS;
  arma::vec rotationRateRMSLowRange;
  arma::vec rotationRatePowerPortionLowRange;
  arma::vec rotationRateRMSMidRange;
  arma::vec rotationRatePowerPortionMidRange;
  arma::vec rotationRatePeakFrequency;
  arma::vec rotationRatePeakToSubharmonicRatio;
  arma::vec rotationRatePeakToAverageRatio;
  arma::vec positionRMS;
  arma::vec positionRMSLowRange;
  arma::vec positionPowerPortionLowRange;
  arma::vec positionRMSMidRange;
  arma::vec positionPowerPortionMidRange;
  arma::vec positionPeakFrequency;
  arma::vec positionPeakToSubharmonicRatio;
  arma::vec positionPeakToAverageRatio;
  arma::vec spectrogramEpochDays;  // segment centres
  arma::vec spectrogramTimes;      // s, segment centres from the first reduced sample

 protected:
  // An empty metric at the analyser's location with one row per segment.
  Metric SegmentMetric() const;
  // Appends `working` with `code` and `values`, every value that is not
  // finite flagged 1 and the others 0.
  void AppendSegmentMetric(Metric& working, int code, const arma::vec& values);
  // Replaces the metrics with the six features of the finger and heel tests
  // (the values of codes 69, 70, 78, 79, 84 and 86) under codes firstCode to
  // firstCode + 5, after an info line "location = <location>".
  void ReportSixFeatures(int firstCode);

 private:
  // "/Algorithms/General/<location>/<child>".
  DetailsGroup LocationGroup(const std::string& child) const;
};

}  // namespace qumo
