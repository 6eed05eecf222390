// The stride metrics of the gait analysers: one table, keyed by metric code,
// of what every foot and ankle gait code measures, and one measurement of a
// stride by that table. A stride of one side runs from its initial contact A
// to its next initial contact B, with the other side's step C between them.
// The analysers supply the steps' events and the few quantities each takes
// from its own signals (speed, length, lateral displacements and swing,
// pitch); timing, gait phases, elevation, lateral step deviation, pitch in
// degrees and the dating of every value are measured here, once for both.
#pragma once

#include <armadillo>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "metrics/gait_phases.h"
#include "metrics/metric.h"

namespace H5 {
class H5File;
}

namespace qumo {

// What a stride metric measures, named as the metric definition table names
// it. T is the stride duration, from A's initial contact to B's.
enum class StrideMeasure {
  GaitSpeed,              // m/s
  StrideLength,           // m
  Cadence,                // 60 / T, must be > 0
  StepCadence,            // 120 / T, must be > 0
  StrideDuration,         // T (s), must be > 0
  StrideDurationPrecise,  // from A's detected step to B's (s), must be > 0
  // The gait phases, in the order of GaitPhase (metrics/gait_phases.h).
  StepDuration,
  SwingDuration,
  StanceDuration,
  StanceProportion,
  DoubleSupportProportion,
  InitialDoubleSupportProportion,
  SingleLimbSupportProportion,
  TerminalDoubleSupportProportion,
  SwingProportion,
  InitialMidSwingProportion,
  TerminalSwingProportion,
  ElevationAtMidswing,   // height of B's trajectory at its mid-swing (cm)
  LateralStepDeviation,  // cm, see LateralStepDeviationOf
  // The spread of the lateral step deviation over the valid rows ("Lateral
  // Step Standard Deviation" of the feet, "Lateral Step Variability" of the
  // ankles): one summary row, not a per-stride value.
  LateralStepVariability,
  LateralSwingMaximum,            // cm, outward positive
  MaximumPitch,                   // degrees
  PitchAtToeOff,                  // degrees
  PitchAtMidSwing,                // degrees
  PitchAtInitialContact,          // degrees
  PositivePitchAtInitialContact,  // the negated pitch at initial contact, degrees
  ToeOutAngle                     // A's toe-out angle at its end, degrees
};

// One row of the table: a metric code, the location whose analyser reports
// it and what it measures.
struct StrideMetricCode {
  std::int32_t code;
  Metric::Location location;
  StrideMeasure measure;
};

// Metric locations of the two gait analysers.
inline constexpr Metric::Location kFeetLocation = Metric::Location(1);
inline constexpr Metric::Location kAnklesLocation = Metric::Location(2);

// The rows of `location`, in the order its analyser appends the series: the
// feet codes 206 to 232, the ankle codes 177 to 201. Empty for any other
// location.
std::vector<StrideMetricCode> StrideMetricCodes(Metric::Location location);

// A metric value with the epoch day and the time (s since the first sample
// of the analysed signals) it refers to.
struct StrideValue {
  double value;
  double epochDay;
  double time;
};

// How a value of the whole stride is dated.
enum class StrideDating {
  // At the one sample halfway between A's and B's contacts, the fraction of
  // a sample dropped: that sample's epoch day and sample / rate.
  MiddleSample,
  // Halfway between A's and B's contacts: the mean of their epoch days and
  // (A + B) / (2 rate).
  MiddleOfContacts
};

// The checked reads and the dating of the stride measures. Every index comes
// from the data of the stages before; one outside its array, or a duration
// that is not positive, ends the stage with INVALID_OBJECT from
// `functionName`, written to the details file and then the output file (empty
// handles skipped). Keeps a reference to `epochDays` (the epoch day of every
// sample of the analysed signals), which must outlive the reader.
class StrideReader {
 public:
  StrideReader(std::string functionName, std::shared_ptr<H5::H5File> outputFile,
               std::shared_ptr<H5::H5File> detailsFile, const arma::vec& epochDays, double sampleRate,
               StrideDating dating);

  // Throws as above when `condition` is false.
  void Check(bool condition) const;
  // matrix(row, column), checked.
  double Element(const arma::mat& matrix, int row, arma::uword column) const;
  // `value`, checked to be greater than 0 (a NaN fails).
  double Positive(double value) const;
  // The epoch day of a sample, checked.
  double EpochDay(int sample) const;
  // `value` dated at one sample.
  StrideValue At(double value, int sample) const;
  // `value` dated halfway between two samples: mean epoch day, mean time.
  StrideValue Mid(double value, int first, int second) const;
  // `value` dated as a value of the stride from contact `contactA` to
  // `contactB`, by the reader's StrideDating.
  StrideValue OfStride(double value, int contactA, int contactB) const;

  double SampleRate() const { return sampleRate_; }
  const std::string& FunctionName() const { return functionName_; }

 private:
  std::string functionName_;
  std::shared_ptr<H5::H5File> outputFile_;
  std::shared_ptr<H5::H5File> detailsFile_;
  const arma::vec& epochDays_;
  double sampleRate_;
  StrideDating dating_;
};

// One step of a stride, as sample indices of the analysed signals.
struct StrideStep {
  StepEvents events;  // toe-off, mid-swing, initial contact
  int iStep = 0;      // where step detection found the step
  int iFirst = 0;     // first sample of the step's trajectory (its row 0)
  int iLast = 0;      // last sample of the step's trajectory
};

// The steps of one side's stride.
struct StrideSteps {
  StrideStep A;  // this side's step that opens the stride
  StrideStep B;  // this side's next step, which closes it
  StepEvents C;  // the other side's step between them
  // B's trajectory: one row per sample from B.iFirst, columns x, y, z (m).
  const arma::mat& positionOfB;
  // A's toe-out angle at its end (rad); NaN where the analyser has none.
  double toeOutAngleOfA = arma::datum::nan;
};

// Displacements (m) from the stance before A to the stance between A and B
// (`toMiddleStance`) and to the stance after B (`toEnd`): row vectors whose
// first two components are the horizontal x and y.
struct StanceDisplacements {
  arma::rowvec toMiddleStance;
  arma::rowvec toEnd;
};

// A pitch (rad) and the sample it was taken at.
struct PitchSample {
  double radians;
  int sample;
};

// The quantities each gait analyser takes from its own signals for one
// stride of one side. Each is asked for only by the measure that needs it,
// so its own checked reads fail at that measure and no earlier.
class StrideSignals {
 public:
  virtual double GaitSpeed() const = 0;     // m/s
  virtual double StrideLength() const = 0;  // m
  virtual StanceDisplacements Displacements() const = 0;
  // Sideways excursion of B's swing away from the body (cm), dated by the
  // analyser.
  virtual StrideValue LateralSwingMaximum() const = 0;
  // B's largest pitch and where it is.
  virtual PitchSample MaximumPitch() const = 0;
  // B's pitch (rad) at its toe-off, mid-swing and initial contact.
  virtual double PitchAtToeOff() const = 0;
  virtual double PitchAtMidSwing() const = 0;
  virtual double PitchAtInitialContact() const = 0;

 protected:
  ~StrideSignals() = default;
};

// The signed distance (cm) of the middle stance from the straight line
// through the stances before and after: 100 |d1| sin(atan2(d2x, d2y) -
// atan2(d1x, d1y)) with d1 = toMiddleStance, d2 = toEnd, so with the sign of
// the vertical component of d2 x d1. |d1| takes every component of d1.
double LateralStepDeviationOf(const StanceDisplacements& displacements);

// The value of `measure` on `stride` with its epoch day and time:
// - timing and gait phases from the events, dated by MeasureGaitPhase's two
//   samples, except the double support proportion and the stride-wide
//   values, which are dated as values of the stride (StrideReader::OfStride);
// - elevation at B's mid-swing from B's trajectory, dated there;
// - lateral step deviation from the analyser's displacements, dated halfway
//   between A's first and B's last trajectory sample;
// - pitches in degrees, dated at their sample; the toe-out angle dated
//   halfway through B's trajectory.
// Throws INVALID_OBJECT through `read` (see StrideReader) and
// UNDEVELOPED_FUNCTIONALITY for LateralStepVariability, which is no
// per-stride value.
StrideValue MeasureStride(StrideMeasure measure, const StrideSteps& stride, const StrideSignals& signals,
                          const StrideReader& read);

// A series of `rows` x `columns` cells of `code` at `location`: values, epoch
// days and times NaN until measured, every flag 0.
Metric EmptyStrideSeries(std::int32_t code, Metric::Location location, arma::uword rows, arma::uword columns);

// Appends to `metrics` the series of every row of `location`, in table
// order. A per-stride series starts as EmptyStrideSeries(rows x columns) and
// is filled by `fill`; the lateral step variability is the spread of the
// lateral step deviation series (ValidRowsSpread), appended only when that
// has more than two valid rows. Whatever `fill` throws ends the loop; the
// series appended before stay.
void AppendStrideMetrics(std::vector<Metric>& metrics, Metric::Location location, arma::uword rows, arma::uword columns,
                         const std::function<void(StrideMeasure, Metric&)>& fill);

}  // namespace qumo
