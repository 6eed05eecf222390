// Steps: sharp maxima of the 30 Hz acceleration magnitude above a threshold,
// thinned by periodicity, similarity of every second peak and continuity of
// the movement between peaks.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/units.h"
#include "hdf/details_group.h"
#include "numeric/peaks.h"
#include "numeric/resample.h"
#include "passive/actigraphy.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

constexpr int kStepRate = 30;

arma::uvec KeepWhere(const arma::uvec& candidates, const std::vector<arma::uword>& kept) {
  arma::uvec result(kept.size());
  for (arma::uword k = 0; k < kept.size(); ++k) result(k) = candidates(kept[k]);
  return result;
}

// Row lengths of the recorded accelerations, read in place and summed into
// the result: no day-long copy or temporary besides it.
arma::vec MagnitudeInGravities(const arma::subview<double>& acceleration) {
  arma::vec magnitude(acceleration.n_rows);
  for (arma::uword i = 0; i < acceleration.n_rows; ++i) {
    double squares = 0.0;
    for (arma::uword axis = 0; axis < acceleration.n_cols; ++axis) {
      const double value = acceleration(i, axis);
      squares += value * value;  // from 0: the same sum, in the same order, as summing the squared columns
    }
    magnitude(i) = std::sqrt(squares) / kGravity;
  }
  return magnitude;
}

}  // namespace

void Actigraphy::DetectSteps() {
  static const std::string kDetectStepsName = "qumo::Actigraphy::DetectSteps()";
  // A location with too few candidates has no steps, whatever the previous
  // location had.
  iSteps.reset();
  const DetailsGroup details(detailsFile, detailsPrefix + "/" + monitors::GetLocationString(location) + "/StepCount");
  arma::vec magnitude = MagnitudeInGravities(monitorSet.ViewSensorData(location, monitors::Accelerometer));
  const double rate = monitorSet.sampleRate;
  if (rate != static_cast<double>(kStepRate)) {
    const ResampleFactors factors = ExactResampleFactors(rate, kStepRate);
    const arma::mat resampled = ResamplePolyphase(magnitude.cols(0, 0), factors.up, factors.down);
    magnitude = resampled.col(0);
  }
  details.Write("accMagnitude", magnitude);

  arma::uvec peaks = DetectPeaks(magnitude, settings.stepPeakThreshold, settings.stepPeakHalfWindow);
  // The first sample has no left neighbour to be higher than.
  peaks = peaks.elem(arma::find(peaks > 0));
  details.Write("iPeaks", peaks);

  const arma::uvec distances =
      peaks.n_elem > 1 ? arma::uvec(peaks.tail(peaks.n_elem - 1) - peaks.head(peaks.n_elem - 1)) : arma::uvec();
  std::vector<arma::uword> kept;
  for (arma::uword k = 0; k < distances.n_elem; ++k) {
    if (distances(k) > settings.stepShortestPeriod && distances(k) < settings.stepLongestPeriod) kept.push_back(k);
  }
  const arma::uvec periodic = KeepWhere(peaks, kept);
  details.Write("Periodicity", distances);
  details.Write("iPeaksPeriodicity", periodic);
  if (periodic.n_elem < 3) return;

  arma::vec similarity(periodic.n_elem - 2);
  kept.clear();
  for (arma::uword k = 0; k + 2 < periodic.n_elem; ++k) {
    similarity(k) = -std::abs(magnitude(periodic(k)) - magnitude(periodic(k + 2)));
    if (similarity(k) > -settings.stepSimilarityLimit) kept.push_back(k);
  }
  const arma::uvec similar = KeepWhere(periodic, kept);
  details.Write("Similarity", similarity);
  details.Write("iPeaksSimilarity", similar);

  const arma::uword m = similar.n_elem;
  arma::uvec continuity(m, arma::fill::zeros);
  const auto moving = [&](arma::uword k) {
    const arma::vec stretch = magnitude.subvec(similar(k), similar(k + 1));
    return stretch.n_elem > 1 && arma::var(stretch) > settings.stepContinuityVariance;
  };
  if (m >= 5) {
    for (arma::uword i = 3; i + 2 <= m; ++i) {
      continuity(i) = (moving(i - 3) && moving(i - 2) && moving(i - 1) && moving(i)) ? 1 : 0;
    }
  }
  iSteps = similar.elem(arma::find(continuity == 1));
  // Counts filled across holes in the recording move the later samples'
  // seconds: a step keeps its place among the counts.
  if (arma::any(countsWithoutSamples == 1)) {
    const arma::uvec recorded = arma::find(countsWithoutSamples == 0);
    for (arma::uword& step : iSteps) {
      const auto rate = static_cast<arma::uword>(kStepRate);
      const arma::uword count = std::min<arma::uword>(step / rate, recorded.n_elem - 1);
      step += rate * (recorded(count) - count);
    }
  }
  details.Write("Continuity", continuity);
  details.Write("iPeaksContinuity", iSteps);
}

}  // namespace qumo
