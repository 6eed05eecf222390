// Power spectral density by the Blackman-Tukey method: the biased
// autocorrelation of the mean-free signal, limited to a largest lag and
// tapered by a lag window, is Fourier transformed. The lag window is the
// normalised autocorrelation of an exact Blackman window, so every density
// value is non-negative. The estimator keeps its lag window between calls,
// which makes repeated estimates over equal-length segments cheap.
#pragma once

#include <armadillo>
#include <complex>
#include <memory>

namespace qumo {

namespace internal {

// arma's Fourier transform of one length, its twiddle factors computed once
// rather than at every call: the same sums as arma::fft (forward) and
// arma::ifft before its 1/n scaling (inverse). A copy builds its own.
template <bool inverse>
class KeptTransform {
 public:
  KeptTransform() = default;
  KeptTransform(const KeptTransform&) {}
  KeptTransform& operator=(const KeptTransform&) { return *this; }
  // The transform of the n values at `in` into the n values at `out`.
  void Run(arma::uword n, std::complex<double>* out, const std::complex<double>* in);

 private:
  std::unique_ptr<arma::fft_engine<std::complex<double>, inverse>> engine_;
};

}  // namespace internal

// The exact Blackman window of n points, symmetric (w[0] = w[n - 1]), with
// the coefficients 7938, 9240 and 1430 over 18608. It does not reach 0 at its
// ends. A window of one point is (1); n below 1 gives an empty window.
arma::vec BlackmanWindow(int n);

// Sizes of one Blackman-Tukey estimate for a signal of `nSamples` samples.
struct BlackmanTukeyPlan {
  long lags;          // L: the odd number of lags of the two-sided lag window
  long fftSize;       // nfft: a power of two, at least 2 * nFrequencies - 2 and L
  long nFrequencies;  // K = nfft/2 + 1 density values
};
// The lag count follows from 2 * windowDuration * sampleRate, limited to the
// 2 * nSamples - 1 lags the signal has. A single sample, or a window below
// half a sample period, leaves one lag; Estimate refuses such a plan with
// std::out_of_range.
BlackmanTukeyPlan PlanBlackmanTukey(arma::uword nSamples, double sampleRate, double windowDuration, int nFrequencies);

class PSDBlackmanTukey {
 public:
  PSDBlackmanTukey();
  // Runs Estimate with these arguments.
  PSDBlackmanTukey(const arma::vec& signal, double sampleRate, double windowDuration, int nFrequencies);

  // Two-sided density of `signal` in squared signal units per Hz at K >=
  // nFrequencies frequencies from 0 to sampleRate/2 (bins are not doubled).
  // `windowDuration` is the largest lag in seconds. Fills `frequencies` and
  // `density` and returns a reference to `density`, valid until the next call.
  // An empty signal throws INVALID_ARGUMENT.
  const arma::vec& Estimate(const arma::vec& signal, double sampleRate, double windowDuration, int nFrequencies = 2048);

  // Hz, K values k * sampleRate / nfft.
  arma::vec frequencies;
  arma::vec density;

 private:
  int fftSize = 0;
  // Two-sided, L values, 1 at its centre; rebuilt only when L changes.
  arma::vec lagWindow;
  // Transforms and their work arrays, kept between estimates.
  internal::KeptTransform<false> forward_;
  internal::KeptTransform<true> inverse_;
  internal::KeptTransform<false> densityTransform_;
  arma::cx_vec work_;
  arma::cx_vec transformed_;
};

}  // namespace qumo
