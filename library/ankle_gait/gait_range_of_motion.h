// qumo::GaitRangeOfMotion: stride-by-stride ranges of motion while walking.
// The caller hands it the epoch days of stride pairs that a gait analyser has
// already validated (K x 4: left step, right step, next left step, next
// right step); it converts them to sample indices of the current segment and
// measures, per stride, how far the trunk sensors tilt and turn, how the
// wrists swing, and how far each joint moves in the joint angles that the
// joint-angle tracker wrote into the output file beforehand.
//
// Use: construct (which validates the settings and declares the
// requirements), fill `validStridePairEpochDays`, `Analyze()`. No other
// analyser's requirement check may run in between: the calculations rely on
// this one's.
#pragma once

#include <armadillo>
#include <string>

#include "metrics/algorithm.h"
#include "metrics/metric.h"
#include "recording/location.h"

namespace qumo::monitors {
class MonitorSet;
}

namespace qumo {

// The fixed settings of the range-of-motion analysis.
struct GaitRangeOfMotionSettings {
  // Sample rate every sensor must have (Hz).
  double sampleRate = 128.0;
  // A trunk sensor is worn with its x axis down the body, so the earth's
  // vertical has an x component near -1; a mean above this is logged as a
  // doubtful mounting.
  double gravityXWarningLimit = -0.5;
  // Cut-off of the heading rate's trend written to the details file (Hz).
  double headingTrendCutoff = 0.5;
  // Low-pass of the wrists' gyroscopes before the swing is measured (Hz).
  double armGyroscopeCutoff = 3.5;
  // Maxima of the two swing angles of a stride further apart than this are
  // logged (s).
  double peakMismatch = 0.1;

  // Throws INVALID_ARGUMENT naming the first setting out of range.
  void Validate() const;
};

// The settings in seconds that the arm swing compares with distances in
// samples, at the recording's effective rate: converted once, when the
// analyser is built (its settings are fixed then), not rounded.
struct GaitRangeOfMotionSamples {
  double peakMismatch = 0.0;

  static GaitRangeOfMotionSamples Of(const GaitRangeOfMotionSettings& settings, double sampleRate);
};

class GaitRangeOfMotion : public Algorithm {
 public:
  // Throws INVALID_ARGUMENT for invalid settings, then checks the
  // requirements.
  explicit GaitRangeOfMotion(monitors::MonitorSet& monitorSet, GaitRangeOfMotionSettings settings = {});
  ~GaitRangeOfMotion() override;

  // Both wrists, Lumbar Spine, Sternum and Forehead, each optional, with
  // accelerometer, gyroscope, orientation, radio and exactly
  // settings.sampleRate.
  void CheckRequirements() override;

  // Converts the stride pairs, then appends the trunk, arm swing and joint
  // metrics and writes them to the details and output files, one stage each.
  // An empty input or a segment without samples does nothing. Malformed input
  // throws INVALID_OBJECT before any metric is made.
  void Analyze();

  // Sample indices of the stride-pair events. The rows are sorted by their
  // left step (stable) first, so that the one forward pass over the segment
  // per column serves rows given out of order too; `stridePairIndices` and
  // every metric keep that sorted order.
  void FindStepIndices();

  // Every metric under "/Metrics/Gait Range Of Motion/<location>/" in the
  // details file; without a details file only a warning is logged.
  void WriteMetrics();

  // Coronal, sagittal and transverse angles of one trunk sensor over the
  // strides of `side` (codes 250 to 260).
  void CalculateTrunkMetrics(monitors::Location location, monitors::LocationSide side);
  // Swing rate, range and planarity of both wrists, each over the strides of
  // the opposite foot (codes 261 to 264).
  void CalculateArmMetrics();
  // Minimum, maximum and range of the three angles of one joint (metric
  // locations 29 to 36), read back from the output file (codes 241 to 249).
  void CalculateJointMetrics(Metric::Location joint);

  const GaitRangeOfMotionSettings settings;
  // K x 4 epoch days, set by the caller.
  arma::mat validStridePairEpochDays;
  // The same events as sample indices of the current segment (0 = its first
  // sample), rows sorted by the left step.
  arma::umat stridePairIndices;

 private:
  GaitRangeOfMotionSamples samples_;
  // Appends a copy of `shape` with the code set and `values` in place; a
  // value that is not finite is flagged invalid so that it stays out of the
  // output file.
  void AppendMetric(const Metric& shape, int code, const arma::mat& values);
  // The earth's vertical (0, 0, 1) in the sensor frame of each orientation
  // (N x 4, scalar first, sensor to earth): N x 3.
  static arma::mat VerticalInSensorFrame(const arma::subview<double>& orientation);
  // Asserts that `stridePairIndices` has four columns, every index below
  // `samples` and every stride ending after it starts.
  void AssertStridesWithin(arma::uword samples, const std::string& functionName);
  // Sensor data of the segment, read in place from the recording model's
  // cache (a day-long copy costs more than the work on it), checked to have
  // one row per sample and `columns` columns.
  const arma::subview<double> ReadSegmentSignal(monitors::Location location, monitors::SensorType sensorType,
                                                arma::uword columns, const std::string& functionName);
  // The segment's epoch days, read in place, asserted not empty and long
  // enough for every stride.
  const arma::subview_col<double> ReadSegmentEpochDays(const std::string& functionName);
  // The epoch days at the given samples.
  static arma::vec EpochDaysAt(const arma::subview_col<double>& epochDays, const arma::uvec& samples);
};

}  // namespace qumo
