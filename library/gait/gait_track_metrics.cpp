// Gait metrics of the foot gait analyser: one row per linked stride and one
// column per foot. A foot's cell of a row measures the stride from its step A
// in the linked stride to its step B in the next stride, with the other
// foot's step C between them; its flags are those of A and B together.
#include <cmath>
#include <cstdint>
#include <vector>

#include "foundation/scoped_log.h"
#include "foundation/units.h"
#include "gait/gait_track.h"
#include "metrics/metric.h"
#include "metrics/stride_metrics.h"
#include "recording/monitor_set.h"

namespace qumo::gt {

namespace {

constexpr const char* kFootGaitMetricsName = "qumo::gt::GaitTrack::CalculateFootGaitMetrics()";
constexpr std::int32_t kValidStridePairsCode = 205;

// A foot's step in a stride, checked.
const Step& StepOf(const std::vector<Stride>& strides, arma::uword stride, unsigned foot, const StrideReader& read) {
  read.Check(stride < strides.size() && foot < strides[stride].size());
  return strides[stride][foot];
}

StrideStep FootStrideStep(const Step& step) {
  return StrideStep{
      {step.iToeOff, step.iMidswing, step.iInitialContact}, step.iStep, step.iTransitionStart, step.iTransitionEnd};
}

// One foot's stride from linked stride l: A its step of stride l, B its step
// of stride l + 1, C the other foot's step between them.
struct FootStride {
  const Step& A;
  const Step& B;
  const Step& C;

  StrideSteps Steps() const {
    return StrideSteps{FootStrideStep(A), FootStrideStep(B), FootStrideStep(C).events, B.position, A.toeOutAngleEnd};
  }
};

FootStride LinkedFootStride(const std::vector<Stride>& strides, arma::uword l, unsigned foot,
                            const StrideReader& read) {
  const Step& A = StepOf(strides, l, foot, read);
  read.Check(A.nextStepPartOfBout);
  read.Check(l + 1 < strides.size());
  const Step& B = StepOf(strides, l + 1, foot, read);
  const Step& C = foot == 0 ? StepOf(strides, l, 1, read) : StepOf(strides, l + 1, 0, read);
  return FootStride{A, B, C};
}

// What the feet measure from their own signals: the foot's earth-frame
// velocity, the steps' trajectories (row j is sample iTransitionStart + j)
// and the pitches the event stages kept.
class FootStrideSignals final : public StrideSignals {
 public:
  FootStrideSignals(const std::vector<Foot>& feet, unsigned foot, const Step& A, const Step& B,
                    const StrideReader& read)
      : feet_(feet), foot_(foot), A_(A), B_(B), read_(read) {}

  // The horizontal distance covered from A's contact to B's over the time.
  double GaitSpeed() const override {
    const double fs = read_.SampleRate();
    const arma::rowvec s = arma::sum(HorizontalVelocity(A_.iInitialContact, B_.iInitialContact), 0) / fs;
    return arma::norm(s) / ((B_.iInitialContact - A_.iInitialContact) / fs);
  }

  double StrideLength() const override {
    read_.Check(B_.position.n_rows > 0);
    return arma::norm(B_.position.row(B_.position.n_rows - 1));
  }

  // Horizontal positions from the foot velocity, from the start of A's
  // transition to the end of B's; the middle stance is halfway through the
  // stance between the two transitions.
  StanceDisplacements Displacements() const override {
    const int s = A_.iTransitionStart;
    const int e = B_.iTransitionEnd;
    const int m = static_cast<int>(std::lround((static_cast<double>(B_.iTransitionStart) + A_.iTransitionEnd) / 2.0));
    read_.Check(s <= m && m <= e);
    const arma::mat p = arma::cumsum(HorizontalVelocity(s, e)) / read_.SampleRate();
    return StanceDisplacements{p.row(static_cast<arma::uword>(m - s)) - p.row(0), p.row(p.n_rows - 1) - p.row(0)};
  }

  // The lateral extreme of B's trajectory away from the body, dated like
  // the stride.
  StrideValue LateralSwingMaximum() const override {
    read_.Check(B_.position.n_rows > 0 && B_.position.n_cols >= 2);
    const arma::vec lateral = B_.position.col(1);
    return read_.OfStride(foot_ == 0 ? 100.0 * lateral.max() : -100.0 * lateral.min(), A_.iInitialContact,
                          B_.iInitialContact);
  }

  PitchSample MaximumPitch() const override { return PitchSample{B_.pitchMax, B_.iPitchMax}; }
  double PitchAtToeOff() const override { return B_.pitchToeOff; }
  double PitchAtMidSwing() const override { return B_.pitchMidswing; }
  double PitchAtInitialContact() const override { return B_.pitchInitialContact; }

 private:
  // Horizontal velocity of the foot over samples first .. last.
  arma::mat HorizontalVelocity(int first, int last) const {
    read_.Check(foot_ < feet_.size());
    const arma::mat& velocity = feet_[foot_].velocity;
    read_.Check(first >= 0 && first <= last && static_cast<arma::uword>(last) < velocity.n_rows &&
                velocity.n_cols >= 2);
    return velocity.submat(static_cast<arma::uword>(first), 0, static_cast<arma::uword>(last), 1);
  }

  const std::vector<Foot>& feet_;
  unsigned foot_;
  const Step& A_;
  const Step& B_;
  const StrideReader& read_;
};

// The count of linked strides whose steps and next steps are valid on every
// foot, dated halfway between the first and the last detected step.
Metric ValidStridePairs(const std::vector<Stride>& strides, unsigned nFeet, const arma::uvec& linked,
                        const monitors::MonitorSet& monitorSet, const StrideReader& read) {
  double validPairs = 0.0;
  for (const arma::uword l : linked) {
    bool valid = true;
    for (unsigned foot = 0; foot < nFeet; ++foot) {
      valid = valid && StepOf(strides, l, foot, read).valid == 0 && StepOf(strides, l + 1, foot, read).valid == 0;
    }
    validPairs += valid ? 1.0 : 0.0;
  }
  Metric pairs = EmptyStrideSeries(kValidStridePairsCode, kFeetLocation, 1, 1);
  const double firstDay = monitorSet.GetInitialEpochDay();
  const double day = strides.empty() ? (firstDay + monitorSet.GetLastEpochDay()) / 2.0
                                     : (read.EpochDay(StepOf(strides, 0, 0, read).iStep) +
                                        read.EpochDay(StepOf(strides, strides.size() - 1, 1, read).iStep)) /
                                           2.0;
  pairs.values(0, 0) = validPairs;
  pairs.epochDays(0, 0) = day;
  pairs.times(0, 0) = (day - firstDay) * kSecondsPerDay;
  return pairs;
}

}  // namespace

void GaitTrack::CalculateMetrics() {
  const ScopedLog log("qumo::gt::GaitTrack::CalculateMetrics()");
  CalculateFootGaitMetrics();
  CalculateFootTurnMetrics();
}

void GaitTrack::CalculateFootGaitMetrics() {
  const ScopedLog log(kFootGaitMetricsName);
  const StrideReader read(kFootGaitMetricsName, outputFile, detailsFile, epochDays, sampleRate,
                          StrideDating::MiddleOfContacts);
  const arma::uvec linked = GetLinkedStrides();

  AppendStrideMetrics(metrics, kFeetLocation, linked.n_elem, nFeet, [&](StrideMeasure what, Metric& series) {
    for (unsigned foot = 0; foot < nFeet; ++foot) {
      for (arma::uword r = 0; r < linked.n_elem; ++r) {
        const FootStride stride = LinkedFootStride(strides, linked(r), foot, read);
        const FootStrideSignals signals(feet, foot, stride.A, stride.B, read);
        const StrideValue cell = MeasureStride(what, stride.Steps(), signals, read);
        series.values(r, foot) = cell.value;
        series.validityFlags(r, foot) = stride.A.valid | stride.B.valid;
        series.epochDays(r, foot) = cell.epochDay;
        series.times(r, foot) = cell.time;
      }
    }
  });
  metrics.push_back(ValidStridePairs(strides, nFeet, linked, monitorSet, read));
}

}  // namespace qumo::gt
