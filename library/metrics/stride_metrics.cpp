/*
 * Turns one stride at a time into dated gait measures and gathers them into metric series. A table
 * ties each metric code to a location and a measure; AppendStrideMetrics walks the rows of one
 * location, hands an empty series to the caller's fill function and appends the result.
 * MeasureStride computes a single value for a measure, using StrideReader to check indices and to
 * attach an epoch day and a time. The step variability is the exception: it is derived from the
 * finished deviation series, so the table order matters.
 */
#include "metrics/stride_metrics.h"

#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "foundation/message.h"
#include "foundation/units.h"
#include "metrics/metric_spread.h"

namespace qumo {

namespace {

// Both analysers' codes, each location's rows in the order its series are
// appended. The ankles report no positive pitch at initial contact and no
// toe-out angle.
constexpr std::array<StrideMetricCode, 52> kStrideMetricTable{{
    {206, kFeetLocation, StrideMeasure::GaitSpeed},
    {207, kFeetLocation, StrideMeasure::StrideLength},
    {208, kFeetLocation, StrideMeasure::Cadence},
    {209, kFeetLocation, StrideMeasure::StepCadence},
    {210, kFeetLocation, StrideMeasure::StrideDuration},
    {211, kFeetLocation, StrideMeasure::StrideDurationPrecise},
    {212, kFeetLocation, StrideMeasure::StepDuration},
    {213, kFeetLocation, StrideMeasure::SwingDuration},
    {214, kFeetLocation, StrideMeasure::StanceDuration},
    {215, kFeetLocation, StrideMeasure::StanceProportion},
    {216, kFeetLocation, StrideMeasure::DoubleSupportProportion},
    {217, kFeetLocation, StrideMeasure::InitialDoubleSupportProportion},
    {218, kFeetLocation, StrideMeasure::SingleLimbSupportProportion},
    {219, kFeetLocation, StrideMeasure::TerminalDoubleSupportProportion},
    {220, kFeetLocation, StrideMeasure::SwingProportion},
    {221, kFeetLocation, StrideMeasure::InitialMidSwingProportion},
    {222, kFeetLocation, StrideMeasure::TerminalSwingProportion},
    {223, kFeetLocation, StrideMeasure::ElevationAtMidswing},
    {224, kFeetLocation, StrideMeasure::LateralStepDeviation},
    {225, kFeetLocation, StrideMeasure::LateralStepVariability},
    {226, kFeetLocation, StrideMeasure::LateralSwingMaximum},
    {227, kFeetLocation, StrideMeasure::MaximumPitch},
    {228, kFeetLocation, StrideMeasure::PitchAtToeOff},
    {229, kFeetLocation, StrideMeasure::PitchAtMidSwing},
    {230, kFeetLocation, StrideMeasure::PitchAtInitialContact},
    {231, kFeetLocation, StrideMeasure::PositivePitchAtInitialContact},
    {232, kFeetLocation, StrideMeasure::ToeOutAngle},
    {177, kAnklesLocation, StrideMeasure::GaitSpeed},
    {178, kAnklesLocation, StrideMeasure::StrideLength},
    {179, kAnklesLocation, StrideMeasure::Cadence},
    {180, kAnklesLocation, StrideMeasure::StepCadence},
    {181, kAnklesLocation, StrideMeasure::StrideDuration},
    {182, kAnklesLocation, StrideMeasure::StrideDurationPrecise},
    {183, kAnklesLocation, StrideMeasure::StepDuration},
    {184, kAnklesLocation, StrideMeasure::SwingDuration},
    {185, kAnklesLocation, StrideMeasure::StanceDuration},
    {186, kAnklesLocation, StrideMeasure::StanceProportion},
    {187, kAnklesLocation, StrideMeasure::DoubleSupportProportion},
    {188, kAnklesLocation, StrideMeasure::InitialDoubleSupportProportion},
    {189, kAnklesLocation, StrideMeasure::SingleLimbSupportProportion},
    {190, kAnklesLocation, StrideMeasure::TerminalDoubleSupportProportion},
    {191, kAnklesLocation, StrideMeasure::SwingProportion},
    {192, kAnklesLocation, StrideMeasure::InitialMidSwingProportion},
    {193, kAnklesLocation, StrideMeasure::TerminalSwingProportion},
    {194, kAnklesLocation, StrideMeasure::ElevationAtMidswing},
    {195, kAnklesLocation, StrideMeasure::LateralStepDeviation},
    {196, kAnklesLocation, StrideMeasure::LateralStepVariability},
    {197, kAnklesLocation, StrideMeasure::LateralSwingMaximum},
    {198, kAnklesLocation, StrideMeasure::MaximumPitch},
    {199, kAnklesLocation, StrideMeasure::PitchAtToeOff},
    {200, kAnklesLocation, StrideMeasure::PitchAtMidSwing},
    {201, kAnklesLocation, StrideMeasure::PitchAtInitialContact},
}};

// The gait phase of a phase measure; both enumerations list the phases in
// the same order.
GaitPhase PhaseOf(StrideMeasure measure) {
  // Compares the offset of the last phase only, so the phases before it have to be kept in
  // matching order by hand.
  static_assert(
      static_cast<int>(StrideMeasure::TerminalSwingProportion) - static_cast<int>(StrideMeasure::StepDuration) ==
          static_cast<int>(GaitPhase::TerminalSwingProportion),
      "the phase measures follow GaitPhase");
  // StepDuration maps to 0 and the others follow by their distance from it. The result is
  // meaningful only for measures from StepDuration to TerminalSwingProportion, which are the ones
  // MeasureStride passes.
  return GaitPhase(static_cast<int>(measure) - static_cast<int>(StrideMeasure::StepDuration));
}

}  // namespace

// Keeps the table order, on which AppendStrideMetrics relies to meet the deviation before the
// variability. A location that is not in the table gives an empty list.
std::vector<StrideMetricCode> StrideMetricCodes(Metric::Location location) {
  std::vector<StrideMetricCode> rows;
  for (const StrideMetricCode& row : kStrideMetricTable) {
    if (row.location == location) {
      rows.push_back(row);
    }
  }
  return rows;
}

// Holds what every reading of one analyser run has in common, so the measures pass only values and
// sample numbers. `sampleRate` is in samples per second, since At and Mid divide by it to get
// seconds.
StrideReader::StrideReader(std::string functionName, std::shared_ptr<H5::H5File> outputFile,
                           std::shared_ptr<H5::H5File> detailsFile, const arma::vec& epochDays, double sampleRate,
                           StrideDating dating)
    : functionName_(std::move(functionName)),
      outputFile_(std::move(outputFile)),
      detailsFile_(std::move(detailsFile)),
      epochDays_(epochDays),
      sampleRate_(sampleRate),
      dating_(dating) {}

// Routes the reader's checks through one place, so that each failure carries the name of the
// analyser function given to the constructor, not that of the reader.
void StrideReader::Check(bool condition) const {
  AssertCondition(condition, functionName_, outputFile_, detailsFile_, INVALID_OBJECT);
}

// `row` is signed because callers form it as a difference of sample indices, which can be
// negative; the sign is tested before the cast to unsigned.
double StrideReader::Element(const arma::mat& matrix, int row, arma::uword column) const {
  Check(row >= 0 && static_cast<arma::uword>(row) < matrix.n_rows && column < matrix.n_cols);
  return matrix(static_cast<arma::uword>(row), column);
}

// Written as `> 0.0` so that NaN fails along with zero and negative values.
double StrideReader::Positive(double value) const {
  Check(value > 0.0);
  return value;
}

double StrideReader::EpochDay(int sample) const {
  Check(sample >= 0 && static_cast<arma::uword>(sample) < epochDays_.n_elem);
  return epochDays_(static_cast<arma::uword>(sample));
}

// The time counts from sample 0: sample 250 at 100 samples per second gives 2.5 s.
StrideValue StrideReader::At(double value, int sample) const {
  return StrideValue{value, EpochDay(sample), sample / sampleRate_};
}

// Dates a value halfway between two samples without rounding to a sample: 100 and 201 at 100
// samples per second give 1.505 s. The first index is converted before the addition, so the sum is
// not formed in int.
StrideValue StrideReader::Mid(double value, int first, int second) const {
  return StrideValue{value, (EpochDay(first) + EpochDay(second)) / 2.0,
                     (static_cast<double>(first) + second) / (2.0 * sampleRate_)};
}

// The two datings can differ by half a sample. For contacts 100 and 201, MiddleSample halves the
// sum in integers and reads sample 150, which is 1.5 s at 100 samples per second, whereas Mid
// gives 1.505 s and averages the two epoch days.
StrideValue StrideReader::OfStride(double value, int contactA, int contactB) const {
  if (dating_ == StrideDating::MiddleSample) {
    return At(value, (contactA + contactB) / 2);
  }
  return Mid(value, contactA, contactB);
}

// The signed distance of the middle-stance point from the line along `toEnd`, times 100: the
// length of the first displacement times the sine of the angle between the two. With
// toMiddleStance (0.1, 0.5) and toEnd (0, 1) the result is -10; with (-0.1, 0.5) it is 10. atan2
// takes the first component as its first argument, so angles are measured from the second axis,
// and swapping the arguments would turn the sign.
double LateralStepDeviationOf(const StanceDisplacements& displacements) {
  const arma::rowvec& d1 = displacements.toMiddleStance;
  const arma::rowvec& d2 = displacements.toEnd;
  return 100.0 * arma::norm(d1) * std::sin(std::atan2(d2(0), d2(1)) - std::atan2(d1(0), d1(1)));
}

// Computes one measure for the stride from step A to step B. Each case also chooses the date:
// whole-stride measures go through ofStride, measures tied to an event use that event's sample,
// and those covering an interval use its middle.
StrideValue MeasureStride(StrideMeasure measure, const StrideSteps& stride, const StrideSignals& signals,
                          const StrideReader& read) {
  const StrideStep& A = stride.A;
  const StrideStep& B = stride.B;
  const double fs = read.SampleRate();
  // Differences of sample indices are formed in integers, then converted.
  const double T = (B.events.initialContact - A.events.initialContact) / fs;
  const auto ofStride = [&](double value) {
    return read.OfStride(value, A.events.initialContact, B.events.initialContact);
  };
  const auto degreesAt = [&](double radians, int sample) { return read.At(kDegreesPerRadian * radians, sample); };
  switch (measure) {
    case StrideMeasure::GaitSpeed:
      return ofStride(signals.GaitSpeed());
    case StrideMeasure::StrideLength:
      return ofStride(signals.StrideLength());
    case StrideMeasure::Cadence:
      // T runs from one initial contact to the next of the stride, so T = 1.2 s gives 50 strides
      // per minute.
      return ofStride(read.Positive(60.0 / T));
    case StrideMeasure::StepCadence:
      // Two steps to a stride, hence 120: T = 1.2 s gives 100 steps per minute.
      return ofStride(read.Positive(120.0 / T));
    case StrideMeasure::StrideDuration:
      return ofStride(read.Positive(T));
    case StrideMeasure::StrideDurationPrecise:
      // Takes its length from iStep instead of the initial contacts, but is still dated by the
      // contacts, so it lines up with StrideDuration.
      return ofStride(read.Positive((B.iStep - A.iStep) / fs));
    case StrideMeasure::StepDuration:
    case StrideMeasure::SwingDuration:
    case StrideMeasure::StanceDuration:
    case StrideMeasure::StanceProportion:
    case StrideMeasure::InitialDoubleSupportProportion:
    case StrideMeasure::SingleLimbSupportProportion:
    case StrideMeasure::TerminalDoubleSupportProportion:
    case StrideMeasure::SwingProportion:
    case StrideMeasure::InitialMidSwingProportion:
    case StrideMeasure::TerminalSwingProportion: {
      // MeasureGaitPhase returns the two samples that bound the phase along with its value, and
      // the value is dated midway between them.
      const PhaseMeasure phase = MeasureGaitPhase(PhaseOf(measure), A.events, B.events, stride.C, fs);
      return read.Mid(phase.value, phase.first, phase.second);
    }
    case StrideMeasure::DoubleSupportProportion:
      // It spans the whole stride, so it is dated like the stride.
      return ofStride(MeasureGaitPhase(PhaseOf(measure), A.events, B.events, stride.C, fs).value);
    case StrideMeasure::ElevationAtMidswing:
      // positionOfB begins at B.iFirst, so the row is relative while the date needs the full
      // index: with iFirst 1000 and midswing 1040 the height is read from row 40 and dated at
      // sample 1040.
      return read.At(100.0 * read.Element(stride.positionOfB, B.events.midswing - B.iFirst, 2), B.events.midswing);
    case StrideMeasure::LateralStepDeviation:
      // The deviation spans both steps, hence the date between the first sample of A and the last
      // of B.
      return read.Mid(LateralStepDeviationOf(signals.Displacements()), A.iFirst, B.iLast);
    case StrideMeasure::LateralSwingMaximum:
      // Comes back as a StrideValue that already carries its date, so the reader is not involved.
      return signals.LateralSwingMaximum();
    case StrideMeasure::MaximumPitch: {
      const PitchSample maximum = signals.MaximumPitch();
      // Dated at the sample where the maximum occurs, which differs from stride to stride, unlike
      // the event-based pitches below.
      return degreesAt(maximum.radians, maximum.sample);
    }
    case StrideMeasure::PitchAtToeOff:
      return degreesAt(signals.PitchAtToeOff(), B.events.toeOff);
    case StrideMeasure::PitchAtMidSwing:
      return degreesAt(signals.PitchAtMidSwing(), B.events.midswing);
    case StrideMeasure::PitchAtInitialContact:
      return degreesAt(signals.PitchAtInitialContact(), B.events.initialContact);
    case StrideMeasure::PositivePitchAtInitialContact:
      // The same angle as PitchAtInitialContact with its sign turned: -0.35 rad gives about 20
      // degrees.
      return read.At(-kDegreesPerRadian * signals.PitchAtInitialContact(), B.events.initialContact);
    case StrideMeasure::ToeOutAngle:
      return read.Mid(kDegreesPerRadian * stride.toeOutAngleOfA, B.iFirst, B.iLast);
    case StrideMeasure::LateralStepVariability:
      // A spread over many strides has no value for a single one, so this measure ends in the
      // Raise below. AppendStrideMetrics handles it without calling `fill`.
      break;
  }
  Raise(read.FunctionName(), UNDEVELOPED_FUNCTIONALITY,
        "Tried to calculate a foot gait metric that is not yet implemented.");
}

// Every cell starts as a missing number with flag 0, which ValidRows counts as valid. A stride
// that `fill` leaves untouched therefore stays in the series as a NaN row; to drop it from the
// output, `fill` has to set a flag.
Metric EmptyStrideSeries(std::int32_t code, Metric::Location location, arma::uword rows, arma::uword columns) {
  Metric metric{Metric::Code(code), location};
  metric.values = arma::mat(rows, columns, arma::fill::value(arma::datum::nan));
  metric.validityFlags = arma::umat(rows, columns, arma::fill::zeros);
  metric.epochDays = arma::mat(rows, columns, arma::fill::value(arma::datum::nan));
  metric.times = arma::mat(rows, columns, arma::fill::value(arma::datum::nan));
  return metric;
}

// Appends to `metrics` without clearing it, so results for several locations can be collected in
// one vector. `fill` receives each series at its full size and writes its cells in place.
void AppendStrideMetrics(std::vector<Metric>& metrics, Metric::Location location, arma::uword rows, arma::uword columns,
                         const std::function<void(StrideMeasure, Metric&)>& fill) {
  std::optional<Metric> deviation;
  for (const StrideMetricCode& row : StrideMetricCodes(location)) {
    if (row.measure == StrideMeasure::LateralStepVariability) {
      if (deviation) {
        // With two valid rows or fewer nothing is appended, so the feet yield 26 metrics instead
        // of 27. Later entries then move up, and a position in `metrics` does not identify a code.
        if (std::optional<Metric> spread = ValidRowsSpread(*deviation, Metric::Code(row.code))) {
          metrics.push_back(*spread);
        }
      }
      continue;
    }
    Metric series = EmptyStrideSeries(row.code, location, rows, columns);
    fill(row.measure, series);
    // Has to come before the move below, which leaves `series` without its contents.
    metrics.push_back(series);
    if (row.measure == StrideMeasure::LateralStepDeviation) {
      // Kept for the variability row, which follows the deviation directly in both blocks of the
      // table (224 and 225, 195 and 196).
      deviation = std::move(series);
    }
  }
}

}  // namespace qumo
