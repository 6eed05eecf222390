// Short-time power spectral densities of one signal: segments at a fixed hop,
// centred in the record, each tapered by an exact Blackman window scaled to a
// mean square of 1 and estimated by the Blackman-Tukey method, so every
// segment's density has the same frequencies. Spectrogram computes the whole
// frequencies x segments matrix at once; CompactSpectrogram keeps only the
// segment plan and computes one segment's density on request.
#pragma once

#include <armadillo>

#include "numeric/spectrum.h"

namespace qumo {

class Spectrogram {
 public:
  Spectrogram();
  // Runs the nTimes form of Estimate with these arguments.
  Spectrogram(const arma::vec& signal, double signalSampleRate, double segmentDuration, double autocorrelationDuration,
              int nTimes, int nFrequencies);

  // Segments of segmentDuration seconds every ceil(sampleRate/estimateRate)
  // samples (every sample for an estimateRate of 0); autocorrelationDuration
  // is the largest lag in seconds and nFrequencies the smallest number of
  // density rows wanted. The mean of the whole signal is removed first.
  // Fills all four members and returns `density`. Invalid arguments throw
  // INVALID_ARGUMENT, a signal shorter than one segment
  // INSUFFICIENT_RECORDING_DURATION.
  const arma::mat& Estimate(const arma::vec& signal, double signalSampleRate, double segmentDuration,
                            double autocorrelationDuration, double estimateRate, int nFrequencies);
  // As above with a hop chosen to give about nTimes segments.
  const arma::mat& Estimate(const arma::vec& signal, double signalSampleRate, double segmentDuration,
                            double autocorrelationDuration, int nTimes, int nFrequencies);

  // Hz, one per density row.
  arma::vec frequencies;
  // Centre of each segment in seconds from the first sample, one per column.
  arma::vec times;
  // Squared signal units per Hz, frequencies x segments.
  arma::mat density;
  // Segments per second actually used (sample rate over the hop); NaN before
  // the first estimate.
  double actualEstimateRate;
};

// The number of segments Spectrogram::Estimate cuts from a signal of
// nSamples at these settings; 0 when it would refuse the signal (shorter than
// one segment, or than one segment plus one hop).
long long SpectrogramSegmentCount(arma::uword nSamples, double sampleRate, double segmentDuration, double estimateRate);

class CompactSpectrogram {
 public:
  CompactSpectrogram();

  // Each setter stores a positive value and marks the plan for rebuilding; a
  // value that is not positive throws INVALID_ARGUMENT and changes nothing.
  void SetSignalNoSamples(int nSamplesNew);
  void SetSampleRate(double sampleRateNew);
  void SetAutocorrelationDuration(double autocorrelationDurationNew);
  void SetEstimateRateRequested(double estimateRateRequestedNew);
  void SetSegmentDurationRequested(double segmentDurationRequestedNew);
  void SetNoFrequenciesRequested(int nFrequenciesRequestedNew);

  // Plans the segments for the settings. A segment longer than the signal
  // throws INSUFFICIENT_RECORDING_DURATION.
  void Configure();

  // Frequencies (Hz) and segment centre times (s) of the plan, planned first
  // when needed.
  arma::vec GetFrequencies();
  arma::vec GetTimes();

  // Density of segment `segmentIndex` (0-based) of `signal`, cut from the raw
  // signal (no overall mean removed). A signal of another length re-plans
  // first. An index outside the plan throws std::out_of_range.
  arma::vec CalculateDensity(const arma::vec& signal, int segmentIndex);

 private:
  // Stores a positive value into `setting` and marks the plan for
  // rebuilding; anything else throws INVALID_ARGUMENT with `text`.
  template <typename T>
  void StorePositive(T value, T& setting, const char* origination, const char* text);

  int signalNoSamples = 0;
  double sampleRate = 128.0;
  double autocorrelationDuration = 2.0;
  double estimateRateRequested = 1.0;
  double segmentDurationRequested = 5.0;
  int nFrequenciesRequested = 513;
  bool configured = false;
  int offset = 0;
  int hop = 1;
  int nFrequencies = 513;
  arma::vec window;
  arma::vec times;
  arma::vec frequencies;
  PSDBlackmanTukey estimator;
};

}  // namespace qumo
