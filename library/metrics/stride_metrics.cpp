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

using M = StrideMeasure;

// Both analysers' codes, each location's rows in the order its series are
// appended. The ankles report no positive pitch at initial contact and no
// toe-out angle.
constexpr std::array<StrideMetricCode, 52> kStrideMetricTable{{
    {206, kFeetLocation, M::GaitSpeed},
    {207, kFeetLocation, M::StrideLength},
    {208, kFeetLocation, M::Cadence},
    {209, kFeetLocation, M::StepCadence},
    {210, kFeetLocation, M::StrideDuration},
    {211, kFeetLocation, M::StrideDurationPrecise},
    {212, kFeetLocation, M::StepDuration},
    {213, kFeetLocation, M::SwingDuration},
    {214, kFeetLocation, M::StanceDuration},
    {215, kFeetLocation, M::StanceProportion},
    {216, kFeetLocation, M::DoubleSupportProportion},
    {217, kFeetLocation, M::InitialDoubleSupportProportion},
    {218, kFeetLocation, M::SingleLimbSupportProportion},
    {219, kFeetLocation, M::TerminalDoubleSupportProportion},
    {220, kFeetLocation, M::SwingProportion},
    {221, kFeetLocation, M::InitialMidSwingProportion},
    {222, kFeetLocation, M::TerminalSwingProportion},
    {223, kFeetLocation, M::ElevationAtMidswing},
    {224, kFeetLocation, M::LateralStepDeviation},
    {225, kFeetLocation, M::LateralStepVariability},
    {226, kFeetLocation, M::LateralSwingMaximum},
    {227, kFeetLocation, M::MaximumPitch},
    {228, kFeetLocation, M::PitchAtToeOff},
    {229, kFeetLocation, M::PitchAtMidSwing},
    {230, kFeetLocation, M::PitchAtInitialContact},
    {231, kFeetLocation, M::PositivePitchAtInitialContact},
    {232, kFeetLocation, M::ToeOutAngle},
    {177, kAnklesLocation, M::GaitSpeed},
    {178, kAnklesLocation, M::StrideLength},
    {179, kAnklesLocation, M::Cadence},
    {180, kAnklesLocation, M::StepCadence},
    {181, kAnklesLocation, M::StrideDuration},
    {182, kAnklesLocation, M::StrideDurationPrecise},
    {183, kAnklesLocation, M::StepDuration},
    {184, kAnklesLocation, M::SwingDuration},
    {185, kAnklesLocation, M::StanceDuration},
    {186, kAnklesLocation, M::StanceProportion},
    {187, kAnklesLocation, M::DoubleSupportProportion},
    {188, kAnklesLocation, M::InitialDoubleSupportProportion},
    {189, kAnklesLocation, M::SingleLimbSupportProportion},
    {190, kAnklesLocation, M::TerminalDoubleSupportProportion},
    {191, kAnklesLocation, M::SwingProportion},
    {192, kAnklesLocation, M::InitialMidSwingProportion},
    {193, kAnklesLocation, M::TerminalSwingProportion},
    {194, kAnklesLocation, M::ElevationAtMidswing},
    {195, kAnklesLocation, M::LateralStepDeviation},
    {196, kAnklesLocation, M::LateralStepVariability},
    {197, kAnklesLocation, M::LateralSwingMaximum},
    {198, kAnklesLocation, M::MaximumPitch},
    {199, kAnklesLocation, M::PitchAtToeOff},
    {200, kAnklesLocation, M::PitchAtMidSwing},
    {201, kAnklesLocation, M::PitchAtInitialContact},
}};

// The gait phase of a phase measure; both enumerations list the phases in
// the same order.
GaitPhase PhaseOf(StrideMeasure measure) {
  static_assert(static_cast<int>(M::TerminalSwingProportion) - static_cast<int>(M::StepDuration) ==
                    static_cast<int>(GaitPhase::TerminalSwingProportion),
                "the phase measures follow GaitPhase");
  return GaitPhase(static_cast<int>(measure) - static_cast<int>(M::StepDuration));
}

}  // namespace

std::vector<StrideMetricCode> StrideMetricCodes(Metric::Location location) {
  std::vector<StrideMetricCode> rows;
  for (const StrideMetricCode& row : kStrideMetricTable) {
    if (row.location == location) {
      rows.push_back(row);
    }
  }
  return rows;
}

StrideReader::StrideReader(std::string functionName, std::shared_ptr<H5::H5File> outputFile,
                           std::shared_ptr<H5::H5File> detailsFile, const arma::vec& epochDays, double sampleRate,
                           StrideDating dating)
    : functionName_(std::move(functionName)),
      outputFile_(std::move(outputFile)),
      detailsFile_(std::move(detailsFile)),
      epochDays_(epochDays),
      sampleRate_(sampleRate),
      dating_(dating) {}

void StrideReader::Check(bool condition) const {
  AssertCondition(condition, functionName_, outputFile_, detailsFile_, INVALID_OBJECT);
}

double StrideReader::Element(const arma::mat& matrix, int row, arma::uword column) const {
  Check(row >= 0 && static_cast<arma::uword>(row) < matrix.n_rows && column < matrix.n_cols);
  return matrix(static_cast<arma::uword>(row), column);
}

double StrideReader::Positive(double value) const {
  Check(value > 0.0);
  return value;
}

double StrideReader::EpochDay(int sample) const {
  Check(sample >= 0 && static_cast<arma::uword>(sample) < epochDays_.n_elem);
  return epochDays_(static_cast<arma::uword>(sample));
}

StrideValue StrideReader::At(double value, int sample) const {
  return StrideValue{value, EpochDay(sample), sample / sampleRate_};
}

StrideValue StrideReader::Mid(double value, int first, int second) const {
  return StrideValue{value, (EpochDay(first) + EpochDay(second)) / 2.0,
                     (static_cast<double>(first) + second) / (2.0 * sampleRate_)};
}

StrideValue StrideReader::OfStride(double value, int contactA, int contactB) const {
  if (dating_ == StrideDating::MiddleSample) {
    return At(value, (contactA + contactB) / 2);
  }
  return Mid(value, contactA, contactB);
}

double LateralStepDeviationOf(const StanceDisplacements& displacements) {
  const arma::rowvec& d1 = displacements.toMiddleStance;
  const arma::rowvec& d2 = displacements.toEnd;
  return 100.0 * arma::norm(d1) * std::sin(std::atan2(d2(0), d2(1)) - std::atan2(d1(0), d1(1)));
}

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
    case M::GaitSpeed:
      return ofStride(signals.GaitSpeed());
    case M::StrideLength:
      return ofStride(signals.StrideLength());
    case M::Cadence:
      return ofStride(read.Positive(60.0 / T));
    case M::StepCadence:
      return ofStride(read.Positive(120.0 / T));
    case M::StrideDuration:
      return ofStride(read.Positive(T));
    case M::StrideDurationPrecise:
      return ofStride(read.Positive((B.iStep - A.iStep) / fs));
    case M::StepDuration:
    case M::SwingDuration:
    case M::StanceDuration:
    case M::StanceProportion:
    case M::InitialDoubleSupportProportion:
    case M::SingleLimbSupportProportion:
    case M::TerminalDoubleSupportProportion:
    case M::SwingProportion:
    case M::InitialMidSwingProportion:
    case M::TerminalSwingProportion: {
      const PhaseMeasure phase = MeasureGaitPhase(PhaseOf(measure), A.events, B.events, stride.C, fs);
      return read.Mid(phase.value, phase.first, phase.second);
    }
    case M::DoubleSupportProportion:
      // It spans the whole stride, so it is dated like the stride.
      return ofStride(MeasureGaitPhase(PhaseOf(measure), A.events, B.events, stride.C, fs).value);
    case M::ElevationAtMidswing:
      return read.At(100.0 * read.Element(stride.positionOfB, B.events.midswing - B.iFirst, 2), B.events.midswing);
    case M::LateralStepDeviation:
      return read.Mid(LateralStepDeviationOf(signals.Displacements()), A.iFirst, B.iLast);
    case M::LateralSwingMaximum:
      return signals.LateralSwingMaximum();
    case M::MaximumPitch: {
      const PitchSample maximum = signals.MaximumPitch();
      return degreesAt(maximum.radians, maximum.sample);
    }
    case M::PitchAtToeOff:
      return degreesAt(signals.PitchAtToeOff(), B.events.toeOff);
    case M::PitchAtMidSwing:
      return degreesAt(signals.PitchAtMidSwing(), B.events.midswing);
    case M::PitchAtInitialContact:
      return degreesAt(signals.PitchAtInitialContact(), B.events.initialContact);
    case M::PositivePitchAtInitialContact:
      return read.At(-kDegreesPerRadian * signals.PitchAtInitialContact(), B.events.initialContact);
    case M::ToeOutAngle:
      return read.Mid(kDegreesPerRadian * stride.toeOutAngleOfA, B.iFirst, B.iLast);
    case M::LateralStepVariability:
      break;
  }
  Raise(read.FunctionName(), UNDEVELOPED_FUNCTIONALITY,
        "Tried to calculate a foot gait metric that is not yet implemented.");
}

Metric EmptyStrideSeries(std::int32_t code, Metric::Location location, arma::uword rows, arma::uword columns) {
  Metric metric{Metric::Code(code), location};
  metric.values = arma::mat(rows, columns, arma::fill::value(arma::datum::nan));
  metric.validityFlags = arma::umat(rows, columns, arma::fill::zeros);
  metric.epochDays = arma::mat(rows, columns, arma::fill::value(arma::datum::nan));
  metric.times = arma::mat(rows, columns, arma::fill::value(arma::datum::nan));
  return metric;
}

void AppendStrideMetrics(std::vector<Metric>& metrics, Metric::Location location, arma::uword rows, arma::uword columns,
                         const std::function<void(StrideMeasure, Metric&)>& fill) {
  std::optional<Metric> deviation;
  for (const StrideMetricCode& row : StrideMetricCodes(location)) {
    if (row.measure == M::LateralStepVariability) {
      if (deviation) {
        if (std::optional<Metric> spread = ValidRowsSpread(*deviation, Metric::Code(row.code))) {
          metrics.push_back(*spread);
        }
      }
      continue;
    }
    Metric series = EmptyStrideSeries(row.code, location, rows, columns);
    fill(row.measure, series);
    metrics.push_back(series);
    if (row.measure == M::LateralStepDeviation) {
      deviation = std::move(series);
    }
  }
}

}  // namespace qumo
