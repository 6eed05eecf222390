/*
 * Reduces each spectrogram column to eight numbers. The band bins are looked up once, as they
 * depend only on the frequencies, and then serve every segment. Segments are independent of each
 * other, and divisions by zero are passed on for the caller to judge.
 */
#include "upper_limb/spectrogram_features.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/message.h"

namespace qumo {

SpectrogramFeatures ReduceSpectrogram(const arma::mat& density, const arma::vec& frequencies,
                                      const FrequencyBand& lowBand, const FrequencyBand& midBand) {
  AssertCondition(frequencies.n_elem == density.n_rows, "qumo::ReduceSpectrogram()", INVALID_ARGUMENT,
                  "The spectrogram has not one frequency per row.");
  const arma::uword nF = density.n_rows;
  const arma::uword nW = density.n_cols;
  SpectrogramFeatures features;
  for (arma::vec* field : {&features.rms, &features.rmsLowRange, &features.powerPortionLowRange, &features.rmsMidRange,
                           &features.powerPortionMidRange, &features.peakFrequency, &features.peakToSubharmonicRatio,
                           &features.peakToAverageRatio}) {
    field->set_size(nW);
  }
  // Without bins there is no peak to look up, and nF - 1 would wrap around.
  if (nF == 0) {
    return features;
  }
  arma::uvec lowBins;
  arma::uvec midBins;
  {
    std::vector<arma::uword> low, mid;
    for (arma::uword k = 0; k < nF; ++k) {
      if (lowBand.Contains(frequencies[k])) low.push_back(k);
      if (midBand.Contains(frequencies[k])) mid.push_back(k);
    }
    lowBins = arma::uvec(low);
    midBins = arma::uvec(mid);
  }
  const double bins = static_cast<double>(nF);
  for (arma::uword w = 0; w < nW; ++w) {
    const arma::vec column = density.col(w);
    const double total = arma::accu(column);
    const double low = lowBins.is_empty() ? 0.0 : arma::accu(column.elem(lowBins));
    const double mid = midBins.is_empty() ? 0.0 : arma::accu(column.elem(midBins));
    features.rms[w] = std::sqrt(total / bins);
    // Divided by all bins, not the band's own, so the squared ratio to `rms` equals the power
    // portion: sums of 2 and 8 give 0.25.
    features.rmsLowRange[w] = std::sqrt(low / bins);
    features.powerPortionLowRange[w] = low / total;
    features.rmsMidRange[w] = std::sqrt(mid / bins);
    features.powerPortionMidRange[w] = mid / total;
    const arma::uword c = column.index_max();
    // One and a half times the peak bin, rounded down: c = 7 gives 10. A peak in bin 0 is compared
    // with itself, giving 1 if its density is positive.
    const arma::uword s = std::min(c + c / 2, nF - 1);
    features.peakFrequency[w] = frequencies[c];
    features.peakToSubharmonicRatio[w] = std::sqrt(column[c] / column[s]);
    features.peakToAverageRatio[w] = std::sqrt(column[c] / column[0]);
  }
  return features;
}

}  // namespace qumo
