// qumo::CoordinationAnalysis: how repeatable one sensor's movement is from
// one gait cycle to the next (an arm swinging in time with the legs scores
// near 100, erratic movement low). The sensor's rate and angle signals are
// cut into windows centred on the steps of a walk; the windows of each step
// side are averaged into a synchronised curve, and each window gets the
// percentage of its variance that curve explains (metrics 87 to 94, one per
// signal, location 0). Results go to the details file only: the metrics
// under "/Metrics/Coordination/<location>/" and the curves under
// "/Algorithms/CoordinationAnalysis/<location>/<signal>/{Left,Right}".
//
// Calling protocol: construct on the MonitorSet; fill stepEpochDays (one row
// per stride: left and right step epoch days, as the foot gait analysis gives
// its valid linked steps); then per location set analysisLocation and call
// Analyze(). Each Analyze replaces the metrics of the previous one.
#pragma once

#include <armadillo>
#include <string>

#include "metrics/algorithm.h"
#include "recording/location.h"

namespace qumo {

namespace monitors {
class MonitorSet;
}

struct CoordinationAnalysisSettings {
  // Sample rate the sensor must have (Hz).
  double sampleRate = 128.0;
  // The window around each step sample (s before and after it).
  double secondsBeforeStep = 0.75;
  double secondsAfterStep = 0.75;

  // Throws INVALID_ARGUMENT naming the first setting out of range.
  void Validate() const;
};

// The window around each step in samples at the recording's rate, converted
// once when a run starts, right after the check (truncated, as the window has
// always been cut).
struct CoordinationAnalysisSamples {
  arma::uword beforeStep = 0;
  arma::uword afterStep = 0;

  // A count beyond an int is refused by the setting's name (INVALID_ARGUMENT).
  // A rate that is not finite and above 0 gives zero counts: the requirement
  // check, the first stage, refuses such a recording before any window is cut.
  static CoordinationAnalysisSamples Of(const CoordinationAnalysisSettings& settings, double sampleRate);
};

class CoordinationAnalysis : public Algorithm {
 public:
  // analysisLocation = the first of Left Wrist, Right Wrist, Left Hand,
  // Right Hand present (Unknown without one). Checks nothing. Throws
  // INVALID_ARGUMENT for invalid settings.
  explicit CoordinationAnalysis(monitors::MonitorSet& monitorSet, CoordinationAnalysisSettings settings = {});

  // Accelerometer, gyroscope and orientation at analysisLocation, radio
  // checked, at exactly settings.sampleRate.
  void CheckRequirements() override;

  // Checks `settings` and converts them into `samples`, then the requirement
  // check, CalculateSegments and the metrics (all rows) to
  // "/Metrics/Coordination/<location>/" in the details file.
  void Analyze();

  // Replaces the metrics with codes 87 to 94 for analysisLocation and writes
  // the curves, with the windows of `samples`. Each step's sample is the last one before its epoch day (a
  // sample at the step's epoch day does not count as before it), found for
  // every step on its own. A stride counts when every step has a finite
  // epoch day and a whole window inside the segment; strides that do not are
  // dropped with both sides. The metric rows (and curve rows) follow the
  // strides in the time order of their first step. No stride, an empty stepEpochDays or an empty
  // segment: no metric. A window whose variance cannot be explained (a
  // sensor still in one side's windows) has its value NaN and its validity
  // flag 1. Steps of one stride out of order, or a matrix with rows but no
  // columns, throw INVALID_OBJECT (written to the details file).
  void CalculateSegments();

  CoordinationAnalysisSettings settings;
  // `settings` in samples; Analyze sets it once the settings are checked.
  CoordinationAnalysisSamples samples;
  const std::string detailsPath = "/Algorithms/CoordinationAnalysis";
  monitors::Location analysisLocation = monitors::Unknown;
  // One row per stride, one column per step side (0 left, 1 right with two
  // columns; one column for a midline sensor's steps): epoch days.
  arma::mat stepEpochDays;
};

}  // namespace qumo
