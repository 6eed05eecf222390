// The heading-rate stages of the lumbar turn detector.
#include <cmath>
#include <cstdlib>
#include <string>

#include "foundation/message.h"
#include "foundation/resources.h"
#include "numeric/statistics.h"
#include "turning/lumbar_turn_stages.h"

namespace qumo {

namespace {

constexpr double kDesignRate = 128.0;  // Hz, the rate both filter tables were designed for
constexpr double kRateTolerance = 0.001;

}  // namespace

void LumbarTurnLowpass(double sampleRate, arma::vec& b, arma::vec& a) {
  // Checked before the table is read, because digital filter coefficients shift their cut-off in
  // Hz with the sample rate.
  AssertCondition(
      std::abs(sampleRate - kDesignRate) <= kRateTolerance,
      "qumo::LumbarTurnLowpass(double sampleRate, arma::vec &b, arma::vec &a)", INVALID_SAMPLE_RATE,
      "The heading-rate low-pass is a 128 Hz design; the sample rate is " + std::to_string(sampleRate) + " Hz.");
  const std::vector<double> values = resources::Numbers("lumbar_turn_lowpass.tsv");
  AssertCondition(values.size() == 22, "qumo::LumbarTurnLowpass(double sampleRate, arma::vec &b, arma::vec &a)",
                  INVALID_FILE, "The heading-rate low-pass table must hold 11 rows of b and a.");
  b.set_size(11);
  a.set_size(11);
  // The table is read row by row with b before a, so row 3 is values 6 and 7.
  for (arma::uword k = 0; k < 11; ++k) {
    b(k) = values[2 * k];
    a(k) = values[2 * k + 1];
  }
}

// Averages each axis over the rows around the stillest moment. An empty result means that there
// were no rows or no moment still enough, and callers must test for it.
arma::rowvec StillestMomentBias(const arma::subview<double>& gyroscope, double sampleRate,
                                const LumbarTurnSettings& settings, const LumbarTurnSamples& samples) {
  if (gyroscope.n_rows == 0) {
    return arma::rowvec();
  }
  // The first of equal smallest values, as index_min of the moving variance.
  const SmallestMovingVariance stillest = FindSmallestMovingVariance(
      gyroscope, sampleRate, settings.stillnessWindow, settings.stillnessOverlap, settings.stillnessLimit);
  if (!stillest.found) {
    return arma::rowvec();
  }
  const arma::uword i = stillest.row;
  const double half = samples.stillnessHalfWindow;
  const double last = static_cast<double>(gyroscope.n_rows - 1);
  // The window is cut off at the ends of the recording, not shifted: with a half window of 64 and
  // row 10 it covers rows 0 to 74. Clamping at zero comes before the cast, since a negative value
  // has no unsigned equivalent.
  const auto first = static_cast<arma::uword>(std::max(0.0, std::trunc(static_cast<double>(i) - half)));
  const auto end = static_cast<arma::uword>(std::min(last, std::trunc(static_cast<double>(i) + half)));
  return arma::mean(gyroscope.rows(first, end), 0);
}

arma::mat DebiasAtStillestMoment(const arma::mat& gyroscope, double sampleRate, const LumbarTurnSettings& settings,
                                 const LumbarTurnSamples& samples) {
  arma::mat debiased = gyroscope;
  const arma::rowvec bias =
      StillestMomentBias(gyroscope.submat(0, 0, arma::size(gyroscope)), sampleRate, settings, samples);
  // Without a bias the rates are returned unchanged; an empty row could not be subtracted from
  // three axes.
  if (!bias.is_empty()) {
    debiased.each_row() -= bias;
  }
  return debiased;
}

// A start is the first sample above the threshold and an end the first one no longer above it.
// With threshold 4, rates 0, 5, 6, 1 give start 1 and end 3. Sample 0 is not examined, so a turn
// already under way starts at 1.
LumbarTurnSpans FindLumbarTurnCandidates(const arma::vec& smoothedRate, double threshold) {
  LumbarTurnSpans spans;
  bool inside = false;
  for (arma::uword k = 1; k < smoothedRate.n_elem; ++k) {
    const bool above = std::abs(smoothedRate(k)) > threshold;
    if (above && !inside) {
      spans.starts.push_back(k);
      inside = true;
    } else if (!above && inside) {
      spans.ends.push_back(k);
      inside = false;
    }
  }
  // A turn still open at the last sample has no end; dropping its start keeps `starts` and `ends`
  // paired by index.
  if (inside) {
    spans.starts.pop_back();
  }
  return spans;
}

void MergeLumbarTurnCandidates(LumbarTurnSpans& spans, const arma::vec& smoothedRate, double sampleRate,
                               double mergeGap) {
  // A merge keeps the first start, so the pairs before it stay as they were:
  // one pass that checks the merged turn again against its next neighbour is
  // the same as scanning again from the first pair.
  std::size_t j = 0;
  while (j + 1 < spans.starts.size()) {
    const double gap = static_cast<double>(spans.starts[j + 1]) - static_cast<double>(spans.ends[j]);
    const bool sameDirection = smoothedRate(spans.starts[j]) * smoothedRate(spans.starts[j + 1]) > 0.0;
    // Removing the later start and the earlier end joins the pair: 10 to 20 and 25 to 40 become 10
    // to 40. The rates at the two starts must have the same sign, and a gap equal to `mergeGap` is
    // not merged.
    if (gap / sampleRate < mergeGap && sameDirection) {
      spans.starts.erase(spans.starts.begin() + static_cast<std::ptrdiff_t>(j + 1));
      spans.ends.erase(spans.ends.begin() + static_cast<std::ptrdiff_t>(j));
    } else {
      ++j;
    }
  }
}

}  // namespace qumo
