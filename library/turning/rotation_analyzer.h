// qumo::RotationAnalyzer: the analyser of the rotation test, in which one
// body segment carrying a sensor (a wrist, a hand or a foot) is turned back
// and forth about one axis. From the gyroscope it finds the principal
// rotation axis, the signed rotation rate about it and the rotation angle,
// the turning points of rate and angle, and the sensor's translation, and
// reports four metrics for the location:
//   code 2 "Rotation Amplitude" (degrees; RTWAMP at a wrist, RTFAMP at a foot)
//   code 3 "Rotation Rate Amplitude" (degrees per second; RTWRMP, RTFRMP)
//   code 4 "Rotation Intervals" (seconds; RTWINT, RTFNT)
//   code 5 "Average Translational Variation" (metres; no identifier).
// Hands have no identifiers, so their metrics reach the details file only.
//
// Calling protocol: construct once on the MonitorSet (the first of Left
// Wrist, Right Wrist, Left Hand, Right Hand present becomes the location and
// is checked at once), then per location SetLocation(location) and Analyze().
// Each Analyze writes its location's metrics to the details file
// ("/Metrics/Rotation Analysis/<location>/...") and the output file; both
// sides of a test share the output paths, so a test that runs several
// locations writes them together afterwards with WriteCombinedOutput over the
// metrics each location left. Intermediate signals go to
// "/Algorithms/Rotation/<location>/Signals".
//
// Every failure leaves Analyze as a thrown qumo::Message; a constant
// gyroscope ends with INVALID_OBJECT ("Assertion check failed.").
#pragma once

#include <armadillo>
#include <string>
#include <vector>

#include "foundation/units.h"
#include "metrics/algorithm.h"

namespace qumo {

namespace monitors {
class MonitorSet;
}

struct RotationAnalyzerSettings {
  // Sample rate the sensor must have (Hz).
  double sampleRate = 128.0;
  // Rate extrema count only beyond the larger of this floor (rad/s) and
  // thresholdFactor times the spread of the smoothed rate.
  double rateThresholdFloor = 15.0 * kRadiansPerDegree;
  double thresholdFactor = 0.5;
  // Smoothing search: from initialCutoff (Hz), lowered by cutoffStep per pass
  // for at most maxSmoothingPasses passes, until the smoothed rate keeps at
  // most smoothedReduction of the raw rate's spread; the lightly smoothed
  // ("nudgable") rate is the last pass still above nudgableReduction.
  double initialCutoff = 12.25;
  double cutoffStep = 0.25;
  int maxSmoothingPasses = 45;
  double smoothedReduction = 0.7;
  double nudgableReduction = 0.85;
  // High-pass cut-off (Hz) of the two integrations to translation.
  double integrationCutoff = 1.0;
  // Intervals of at least this factor times their median are dropped.
  double intervalOutlierFactor = 1.5;

  // Throws INVALID_ARGUMENT naming the first setting out of range.
  void Validate() const;
};

class RotationAnalyzer : public Algorithm {
 public:
  // Details prefix "/Algorithms/Rotation Analysis"; location = the first of
  // Left Wrist, Right Wrist, Left Hand, Right Hand present, whose
  // requirements are checked at once (their failures propagate). With none,
  // noWristOrHandSensor is set, the location stays Unknown and nothing is
  // checked. Throws INVALID_ARGUMENT for invalid settings.
  explicit RotationAnalyzer(monitors::MonitorSet& monitorSet, RotationAnalyzerSettings settings = {});

  // Accelerometer, gyroscope and orientation of the current location at
  // exactly settings.sampleRate; no radio or start-time check.
  void CheckRequirements() override;

  // All stages for the current location, then its metrics to the details
  // file (all rows) and the output file.
  void Analyze();

  // Stages, called by Analyze in this order; each relies on the ones before
  // for the same location.
  // Principal axis (first right singular vector of the centred gyroscope,
  // the sensor x axis when the decomposition fails), the sign-normalised
  // rotation rate, its smoothing search, the threshold and the angle.
  void PerformRotationAnalysis();
  // Translation from the earth-frame acceleration, integrated twice with
  // high-passes at settings.integrationCutoff.
  void CalculateTranslation();
  // Coarse rate extrema on the smoothed rate, moved onto the peaks of the
  // lightly smoothed and then the raw rate.
  void FindRotationRateExtrema();
  // Angle extrema between consecutive rate extrema of opposite kinds.
  void FindRotationExtrema();
  // Replaces the metrics with codes 2, 3, 4 and 5 (in this order).
  void CalculateMetrics();

  // The gyroscope of the current location (N x 3, rad/s); without any wrist
  // or hand sensor at construction, a synthetic 15 s test signal (a 5 Hz
  // rotation about a random axis, from a generator with a fixed seed, so it
  // repeats). Nothing in the analysis calls it.
  arma::mat GetRotationalVelocity();

  RotationAnalyzerSettings settings;
  bool noWristOrHandSensor = false;
  // Signals of the current location, one value per sample of the segment.
  arma::vec rotationRate;  // rad/s about the principal axis
  double rotationRateThreshold = 15.0 * kRadiansPerDegree;
  arma::vec rotationRateSmoothed;  // rad/s
  arma::vec rotationRateNudgable;  // rad/s
  std::vector<unsigned int> rateMaximaCoarse;
  std::vector<unsigned int> rateMinimaCoarse;
  arma::uvec rateMaxima;  // strictly increasing sample indices
  arma::uvec rateMinima;
  arma::vec rotation;  // rad, running sum of the rate over the sample rate
  std::vector<unsigned int> rotationMinima;
  std::vector<unsigned int> rotationMaxima;
  arma::vec translation;  // m
  // The principal axis of the last run (sensor frame, unit length).
  arma::vec rotationAxis;
};

}  // namespace qumo
