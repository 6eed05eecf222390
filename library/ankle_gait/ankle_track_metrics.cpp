// Gait metrics of the ankle gait analyser: one row per stride pair and one
// column per ankle. The Left column measures the left stride of the pair,
// the Right column the right stride that overlaps it and ends one step later.
#include <map>
#include <vector>

#include "ankle_gait/ankle_step_integration.h"
#include "ankle_gait/ankle_track.h"
#include "foundation/scoped_log.h"
#include "metrics/metric.h"
#include "metrics/stride_metrics.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

constexpr const char* kCalculateAnkleMetricsName = "qumo::AnkleTrack::CalculateMetrics()";

using AnkleStep = AnkleTrack::Step;

// The four steps of a stride pair: left, right, next left, next right.
struct StridePairSteps {
  const AnkleStep* firstLeft;
  const AnkleStep* firstRight;
  const AnkleStep* secondLeft;
  const AnkleStep* secondRight;
};

StrideStep AnkleStrideStep(const AnkleStep& step) {
  return StrideStep{
      {step.iToeOff, step.iMidSwing, step.iInitialContact}, step.iStep, step.iStanceBefore, step.iStanceAfter};
}

// What the ankles measure from their own signals: the steps' trajectories
// and Euler angles (row j is sample iStanceBefore + j) and the ankle's
// earth-frame acceleration.
class AnkleStrideSignals final : public StrideSignals {
 public:
  AnkleStrideSignals(AnkleTrack::Side side, const AnkleStep& A, const AnkleStep& B,
                     const std::map<AnkleTrack::Side, arma::mat>& earthAccelerations, const StrideReader& read)
      : side_(side), A_(A), B_(B), earthAccelerations_(earthAccelerations), read_(read) {}

  double GaitSpeed() const override {
    return StrideLength() / ((B_.iInitialContact - A_.iInitialContact) / read_.SampleRate());
  }

  // Forward distance from A's initial contact to the end of A, plus from the
  // start of B to B's initial contact.
  double StrideLength() const override {
    read_.Check(!A_.position.is_empty());
    return read_.Element(A_.position, static_cast<int>(A_.position.n_rows) - 1, 0) -
           read_.Element(A_.position, A_.iInitialContact - A_.iStanceBefore, 0) +
           read_.Element(B_.position, B_.iInitialContact - B_.iStanceBefore, 0);
  }

  // Positions from the ankle's earth-frame acceleration over the whole
  // stride, integrated like a step's trajectory but without its heading.
  StanceDisplacements Displacements() const override {
    const auto found = earthAccelerations_.find(side_);
    read_.Check(found != earthAccelerations_.end());
    const arma::mat& earth = found->second;
    read_.Check(A_.iStanceBefore >= 0 && B_.iStanceAfter >= A_.iStanceBefore &&
                static_cast<arma::uword>(B_.iStanceAfter) < earth.n_rows && earth.n_cols == 3);
    const arma::mat Q = IntegrateAnkleStep(earth.rows(static_cast<arma::uword>(A_.iStanceBefore),
                                                      static_cast<arma::uword>(B_.iStanceAfter)),
                                           read_.SampleRate())
                            .position;
    read_.Check(A_.iStanceAfter >= A_.iStanceBefore);
    const int middle = A_.iStanceAfter - A_.iStanceBefore;
    read_.Check(static_cast<arma::uword>(middle) < Q.n_rows);
    return StanceDisplacements{Q.row(static_cast<arma::uword>(middle)) - Q.row(0), Q.row(Q.n_rows - 1) - Q.row(0)};
  }

  // The lateral extreme of B's trajectory; 0, dated at mid-swing, when it
  // lies outside the swing from toe-off to initial contact.
  StrideValue LateralSwingMaximum() const override {
    read_.Check(B_.position.n_rows > 0 && B_.position.n_cols >= 2);
    const arma::vec y = B_.position.col(1);
    const bool left = side_ == AnkleTrack::Left;
    int k = static_cast<int>(left ? y.index_max() : y.index_min());
    double value = left ? 100.0 * y(static_cast<arma::uword>(k)) : -100.0 * y(static_cast<arma::uword>(k));
    if (k < B_.iToeOff - B_.iStanceBefore || k > B_.iInitialContact - B_.iStanceBefore) {
      value = 0.0;
      k = B_.iMidSwing - B_.iStanceBefore;
    }
    return read_.At(value, k + B_.iStanceBefore);
  }

  // The last row (the stance after) is left out.
  PitchSample MaximumPitch() const override {
    read_.Check(B_.eulerAngles.n_rows >= 2 && B_.eulerAngles.n_cols >= 2);
    const arma::vec pitches = B_.eulerAngles.col(1).head(B_.eulerAngles.n_rows - 1);
    const int k = static_cast<int>(pitches.index_max());
    return PitchSample{PitchOfB(k), k + B_.iStanceBefore};
  }

  double PitchAtToeOff() const override { return PitchOfB(B_.iToeOff - B_.iStanceBefore); }
  double PitchAtMidSwing() const override { return PitchOfB(B_.iMidSwing - B_.iStanceBefore); }
  double PitchAtInitialContact() const override { return PitchOfB(B_.iInitialContact - B_.iStanceBefore); }

 private:
  double PitchOfB(int row) const { return read_.Element(B_.eulerAngles, row, 1); }

  AnkleTrack::Side side_;
  const AnkleStep& A_;
  const AnkleStep& B_;
  const std::map<AnkleTrack::Side, arma::mat>& earthAccelerations_;
  const StrideReader& read_;
};

// The steps of every stride pair, following each step to the next one of
// the other ankle.
std::vector<StridePairSteps> ChainStridePairs(const std::vector<int>& stridePairs, const std::vector<AnkleStep>& left,
                                              const std::vector<AnkleStep>& right, const StrideReader& read) {
  const auto stepAt = [&](const std::vector<AnkleStep>& list, int index) {
    read.Check(index >= 0 && static_cast<std::size_t>(index) < list.size());
    return &list[static_cast<std::size_t>(index)];
  };
  std::vector<StridePairSteps> pairs;
  for (const int g : stridePairs) {
    StridePairSteps pair{};
    pair.firstLeft = stepAt(left, g);
    pair.firstRight = stepAt(right, pair.firstLeft->iNextStep);
    pair.secondLeft = stepAt(left, pair.firstRight->iNextStep);
    pair.secondRight = stepAt(right, pair.secondLeft->iNextStep);
    pairs.push_back(pair);
  }
  return pairs;
}

}  // namespace

void AnkleTrack::CalculateMetrics(int /*stage*/) {
  const ScopedLog log(kCalculateAnkleMetricsName);
  metrics.clear();
  if (stridePairs.empty()) {
    return;
  }
  const arma::vec E = monitorSet.GetEpochDays();
  const StrideReader read(kCalculateAnkleMetricsName, outputFile, detailsFile, E, monitorSet.sampleRate,
                          StrideDating::MiddleSample);
  const std::vector<StridePairSteps> pairs = ChainStridePairs(stridePairs, steps[Left], steps[Right], read);

  // A: this ankle's first step, B: its next step, C: the other ankle's step
  // between them.
  const auto measure = [&](StrideMeasure what, Side side, const Step& A, const Step& B, const Step& C) {
    const AnkleStrideSignals signals(side, A, B, earthAccelerations, read);
    const StrideSteps stride{AnkleStrideStep(A), AnkleStrideStep(B), AnkleStrideStep(C).events, B.position};
    return MeasureStride(what, stride, signals, read);
  };
  AppendStrideMetrics(metrics, kAnklesLocation, pairs.size(), 2, [&](StrideMeasure what, Metric& series) {
    for (arma::uword r = 0; r < pairs.size(); ++r) {
      const StridePairSteps& pair = pairs[r];
      const StrideValue values[2] = {measure(what, Left, *pair.firstLeft, *pair.secondLeft, *pair.firstRight),
                                     measure(what, Right, *pair.firstRight, *pair.secondRight, *pair.secondLeft)};
      for (arma::uword column = 0; column < 2; ++column) {
        series.values(r, column) = values[column].value;
        series.epochDays(r, column) = values[column].epochDay;
        series.times(r, column) = values[column].time;
      }
    }
  });
  if (detailsFile) {
    WriteMetricsToDetails("/Metrics/Gait/Ankles/", true);
  }
}

}  // namespace qumo
