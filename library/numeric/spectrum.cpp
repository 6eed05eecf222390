#include "numeric/spectrum.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "foundation/message.h"
#include "foundation/units.h"

namespace qumo {
namespace {

// Smallest power of two not below `size` (computed in double, as the sizes
// are); 0 for sizes below 1.
long PowerOfTwoNotBelow(double size) {
  if (size < 1.0) return 0;
  return static_cast<long>(std::pow(2.0, std::ceil(std::log2(size))));
}

// s = v(M - 1), ..., v(1), v(0), v(1), ..., v(M - 1): a one-sided sequence
// mirrored about its first element.
arma::vec MirrorAboutFirst(const arma::vec& oneSided, arma::uword m) {
  arma::vec twoSided(2 * m - 1);
  for (arma::uword k = 0; k < m; ++k) {
    twoSided[m - 1 - k] = oneSided[k];
    twoSided[m - 1 + k] = oneSided[k];
  }
  return twoSided;
}

// Linear (non-circular) autocorrelation sum_j v_j v_{j+k} for k >= 0, by
// transforms zero-padded to `fftSize` >= 2 * length - 1: the arithmetic of
// real(ifft(S % conj(S))) with S = fft(v, fftSize), on kept transforms and
// work arrays.
arma::vec Autocorrelation(const arma::vec& v, arma::uword fftSize, internal::KeptTransform<false>& forward,
                          internal::KeptTransform<true>& inverse, arma::cx_vec& work, arma::cx_vec& transformed) {
  work.zeros(fftSize);
  for (arma::uword i = 0; i < v.n_elem; ++i) work[i] = std::complex<double>(v[i], 0.0);
  transformed.set_size(fftSize);
  forward.Run(fftSize, transformed.memptr(), work.memptr());
  for (arma::uword i = 0; i < fftSize; ++i) work[i] = transformed[i] * std::conj(transformed[i]);
  inverse.Run(fftSize, transformed.memptr(), work.memptr());
  // arma::ifft scales the complex result by 1 / n.
  const double scale = 1.0 / static_cast<double>(fftSize);
  arma::vec result(fftSize);
  for (arma::uword i = 0; i < fftSize; ++i) result[i] = (transformed[i] * scale).real();
  return result;
}

}  // namespace

namespace internal {

template <bool inverse>
void KeptTransform<inverse>::Run(arma::uword n, std::complex<double>* out, const std::complex<double>* in) {
  // arma copies a single value rather than transforming it.
  if (n == 1) {
    out[0] = in[0];
    return;
  }
  if (!engine_ || engine_->N != n) {
    engine_ = std::make_unique<arma::fft_engine<std::complex<double>, inverse>>(n);
  }
  engine_->run(out, in);
}

template class KeptTransform<false>;
template class KeptTransform<true>;

}  // namespace internal

arma::vec BlackmanWindow(int n) {
  constexpr double a0 = 7938.0 / 18608.0;
  constexpr double a1 = 9240.0 / 18608.0;
  constexpr double a2 = 1430.0 / 18608.0;
  if (n < 1) return arma::vec();
  if (n == 1) return arma::vec{1.0};
  arma::vec w(static_cast<arma::uword>(n));
  const double denominator = static_cast<double>(n - 1);
  for (int i = 0; i < n; ++i) {
    w[i] = a0 - a1 * std::cos(2.0 * kPi * i / denominator) + a2 * std::cos(4.0 * kPi * i / denominator);
  }
  return w;
}

BlackmanTukeyPlan PlanBlackmanTukey(arma::uword nSamples, double sampleRate, double windowDuration, int nFrequencies) {
  const double maxLags = 2.0 * static_cast<double>(nSamples) - 1.0;
  // Compared in double so that extreme or NaN durations never reach an
  // integer conversion.
  const double requested = std::round(2.0 * windowDuration * sampleRate) + 1.0;
  BlackmanTukeyPlan plan{};
  if (!(requested >= 1.0)) {
    plan.lags = 0;
  } else if (requested < maxLags + 1.0) {
    plan.lags = static_cast<long>(requested);
  } else {
    plan.lags = static_cast<long>(maxLags);
  }
  if (plan.lags % 2 == 0) ++plan.lags;
  plan.fftSize = PowerOfTwoNotBelow(2.0 * nFrequencies - 2.0);
  if (plan.lags > plan.fftSize) plan.fftSize = PowerOfTwoNotBelow(static_cast<double>(plan.lags));
  plan.nFrequencies = plan.fftSize / 2 + 1;
  return plan;
}

PSDBlackmanTukey::PSDBlackmanTukey() = default;

PSDBlackmanTukey::PSDBlackmanTukey(const arma::vec& signal, double sampleRate, double windowDuration,
                                   int nFrequencies) {
  Estimate(signal, sampleRate, windowDuration, nFrequencies);
}

const arma::vec& PSDBlackmanTukey::Estimate(const arma::vec& signal, double sampleRate, double windowDuration,
                                            int nFrequencies) {
  AssertCondition(!signal.is_empty(),
                  "qumo::PSDBlackmanTukey::Estimate(const arma::vec &signal, double sampleRate, "
                  "double windowDuration, int nFrequencies = 2048)",
                  INVALID_ARGUMENT, "Input signal is empty.");
  const arma::uword n = signal.n_elem;
  const arma::vec x = signal - arma::mean(signal);

  const BlackmanTukeyPlan plan = PlanBlackmanTukey(n, sampleRate, windowDuration, nFrequencies);
  const arma::uword lags = static_cast<arma::uword>(plan.lags);
  const arma::uword m = (lags + 1) / 2;  // lags 0 ... m - 1

  if (lagWindow.n_elem != lags) {
    // A single lag has no lags 1 ... m - 1 to build the window from.
    if (m < 2) {
      throw std::out_of_range(
          "qumo::PSDBlackmanTukey::Estimate: no lag beyond 0; the signal or the window duration is too short");
    }
    const arma::vec w = BlackmanWindow(static_cast<int>(m));
    arma::vec c = Autocorrelation(w, static_cast<arma::uword>(PowerOfTwoNotBelow(static_cast<double>(lags))), forward_,
                                  inverse_, work_, transformed_);
    c /= c[0];
    lagWindow = MirrorAboutFirst(c, m);
  }
  AssertCondition(lagWindow.n_elem == lags,
                  "const arma::vec & qumo::PSDBlackmanTukey::Estimate(const arma::vec &signal, double sampleRate, "
                  "double windowDuration, int nFrequencies = 2048)",
                  INVALID_OBJECT);

  // Biased estimate: every lag is divided by n, not by the number of terms.
  const arma::vec r =
      Autocorrelation(x, static_cast<arma::uword>(PowerOfTwoNotBelow(2.0 * static_cast<double>(n) - 1.0)), forward_,
                      inverse_, work_, transformed_) /
      static_cast<double>(n);
  const arma::vec s = MirrorAboutFirst(r, m);

  fftSize = static_cast<int>(plan.fftSize);
  const arma::uword k = static_cast<arma::uword>(plan.nFrequencies);
  frequencies = arma::regspace<arma::vec>(0, static_cast<double>(k - 1)) * (sampleRate / fftSize);
  // As arma::fft(s % lagWindow, fftSize): the tapered lags zero-padded.
  const arma::uword size = static_cast<arma::uword>(fftSize);
  work_.zeros(size);
  for (arma::uword j = 0; j < lags; ++j) work_[j] = std::complex<double>(s[j] * lagWindow[j], 0.0);
  transformed_.set_size(size);
  densityTransform_.Run(size, transformed_.memptr(), work_.memptr());
  density = arma::abs(transformed_.head(k)) / sampleRate;
  return density;
}

}  // namespace qumo
