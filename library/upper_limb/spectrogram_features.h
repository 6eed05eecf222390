// Per-segment features of a spectrogram (frequency bins in rows, segments in
// columns), as the general movement analysis reports them: spectral root mean
// squares over all bins and over two bands, the bands' shares of the power,
// the peak frequency and two peak ratios.
#pragma once

#include <armadillo>

namespace qumo {

// A frequency band, both ends included (Hz).
struct FrequencyBand {
  double low = 0.0;
  double high = 0.0;
  bool Contains(double frequency) const { return frequency >= low && frequency <= high; }
};

// One value per segment.
struct SpectrogramFeatures {
  arma::vec rms;                     // sqrt(sum of all bins / nF)
  arma::vec rmsLowRange;             // sqrt(sum of the low band's bins / nF), nF all bins
  arma::vec powerPortionLowRange;    // low band's sum / sum of all bins, 0 to 1
  arma::vec rmsMidRange;             // as rmsLowRange, mid band
  arma::vec powerPortionMidRange;    // as powerPortionLowRange, mid band
  arma::vec peakFrequency;           // Hz, frequency of the largest bin (the first on ties)
  arma::vec peakToSubharmonicRatio;  // sqrt(peak / bin c + floor(c / 2), capped at the last bin)
  arma::vec peakToAverageRatio;      // sqrt(peak / bin 0)
};

// The features of every column of `density` (nF x nW, squared units per Hz)
// on `frequencies` (nF values, Hz). A zero denominator gives the
// floating-point result (NaN or infinity) unchanged. Throws INVALID_ARGUMENT
// when `frequencies` does not have one value per row.
SpectrogramFeatures ReduceSpectrogram(const arma::mat& density, const arma::vec& frequencies,
                                      const FrequencyBand& lowBand, const FrequencyBand& midBand);

}  // namespace qumo
