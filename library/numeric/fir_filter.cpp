#include "numeric/fir_filter.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/message.h"
#include "numeric/fir_design.h"
#include "numeric/power_of_two_fft.h"

namespace qumo {

namespace {

// Transform length for overlap-add with `taps` taps on `n` samples: the power
// of two that minimises the transform work per output sample, never longer
// than needed to hold the whole linear convolution in one block.
std::size_t ChooseTransformLength(std::size_t taps, std::size_t n) {
  std::size_t whole = 2;
  while (whole < n + taps - 1) whole *= 2;
  std::size_t best = whole;
  double bestCost = HUGE_VAL;
  for (std::size_t f = 2; f <= whole; f *= 2) {
    if (f < taps) continue;
    const double block = static_cast<double>(f - taps + 1);
    const double cost = static_cast<double>(f) * std::log2(static_cast<double>(f)) / block;
    if (cost < bestCost) {
      bestCost = cost;
      best = f;
    }
  }
  return best;
}

// First n samples of the linear convolution of b (L taps) with the n samples
// at xs, written to ys, by overlap-add. Two real blocks ride in one complex
// transform (one as the real, one as the imaginary part): the taps are real,
// so the two convolutions come back separated in the real and imaginary parts.
void ConvolveByFFT(const arma::vec& b, const double* xs, std::size_t n, double* ys) {
  std::fill(ys, ys + n, 0.0);
  if (n == 0) return;
  // Taps beyond the n-th never reach the first n outputs.
  const std::size_t taps = std::min<std::size_t>(b.n_elem, n);
  const std::size_t f = ChooseTransformLength(taps, n);
  const std::size_t block = f - taps + 1;
  const std::shared_ptr<const internal::PowerOfTwoFFT> plan = internal::PowerOfTwoFFT::Shared(f);
  const internal::PowerOfTwoFFT& fft = *plan;

  std::vector<double> spectrum(2 * f, 0.0);
  for (std::size_t t = 0; t < taps; ++t) spectrum[2 * t] = b[t];
  fft.Run(spectrum.data(), false);
  const double scale = 1.0 / static_cast<double>(f);

  std::vector<double> work(2 * f);
  // A non-finite sample would spread through its whole transform block; a
  // block holding one is added by direct sums instead, which gives NaN and
  // infinity exactly the reach they have in the direct formula.
  const double* bs = b.memptr();
  auto finite = [xs](std::size_t from, std::size_t to) {
    return std::all_of(xs + from, xs + to, [](double v) { return std::isfinite(v); });
  };
  auto addDirectly = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      const std::size_t stop = std::min(taps, n - i);
      for (std::size_t t = 0; t < stop; ++t) ys[i + t] += bs[t] * xs[i];
    }
  };
  for (std::size_t s = 0; s < n; s += 2 * block) {
    std::fill(work.begin(), work.end(), 0.0);
    const std::size_t end1 = std::min(s + block, n);
    if (finite(s, end1)) {
      for (std::size_t i = s; i < end1; ++i) work[2 * (i - s)] = xs[i];
    } else {
      addDirectly(s, end1);
    }
    const std::size_t end2 = std::min(s + 2 * block, n);
    if (finite(end1, end2)) {
      for (std::size_t i = end1; i < end2; ++i) work[2 * (i - end1) + 1] = xs[i];
    } else {
      addDirectly(end1, end2);
    }
    fft.Run(work.data(), false);
    for (std::size_t k = 0; k < f; ++k) {
      const double re = work[2 * k] * spectrum[2 * k] - work[2 * k + 1] * spectrum[2 * k + 1];
      const double im = work[2 * k] * spectrum[2 * k + 1] + work[2 * k + 1] * spectrum[2 * k];
      work[2 * k] = re;
      work[2 * k + 1] = im;
    }
    fft.Run(work.data(), true);
    const std::size_t stop1 = std::min(s + f, n);
    for (std::size_t i = s; i < stop1; ++i) ys[i] += work[2 * (i - s)] * scale;
    if (end1 < n) {
      const std::size_t stop2 = std::min(end1 + f, n);
      for (std::size_t i = end1; i < stop2; ++i) ys[i] += work[2 * (i - end1) + 1] * scale;
    }
  }
}

// First n samples of the linear convolution, one dot product per output.
void ConvolveDirect(const arma::vec& b, const double* xs, std::size_t n, double* ys) {
  const std::size_t taps = b.n_elem;
  const double* bs = b.memptr();
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t last = std::min(i, taps - 1);
    double sum = 0.0;
    for (std::size_t t = 0; t <= last; ++t) sum += bs[t] * xs[i - t];
    ys[i] = sum;
  }
}

// Causal convolution by whichever method is cheaper for these lengths.
void ConvolveCausal(const arma::vec& b, const double* xs, std::size_t n, double* ys) {
  const std::size_t taps = std::min<std::size_t>(b.n_elem, n);
  if (taps <= 48) {
    ConvolveDirect(b, xs, n, ys);
  } else {
    ConvolveByFFT(b, xs, n, ys);
  }
}

}  // namespace

double DotProduct(const double* a, const double* b, long long count) {
  double s0 = 0.0;
  double s1 = 0.0;
  double s2 = 0.0;
  double s3 = 0.0;
  long long k = 0;
  for (; k + 4 <= count; k += 4) {
    s0 += a[k] * b[k];
    s1 += a[k + 1] * b[k + 1];
    s2 += a[k + 2] * b[k + 2];
    s3 += a[k + 3] * b[k + 3];
  }
  for (; k < count; ++k) s0 += a[k] * b[k];
  return (s0 + s1) + (s2 + s3);
}

namespace {

const std::string& SmoothFIRName() {
  static const std::string name = "arma::vec qumo::SmoothFIR(const arma::vec &h, const arma::vec &x)";
  return name;
}

// The checks of the centred filter of `taps` taps on n samples.
void CheckCentredFilter(arma::uword taps, arma::uword n) {
  AssertCondition(n > 0, SmoothFIRName(), INVALID_ARGUMENT, "The signal is empty.");
  AssertCondition(taps > 0, SmoothFIRName(), INVALID_ARGUMENT, "The filter has no taps.");
  // A filter that does not fit inside the record has no centred output that
  // meets the whole kernel; its "filtered" signal would be the raw input.
  AssertCondition(taps == 1 || taps < n, SmoothFIRName(), INVALID_ARGUMENT,
                  "The filter (" + std::to_string(taps) + " taps) is not shorter than the signal (" +
                      std::to_string(n) + " samples).");
}

// The sum of the taps that met data for the first output i (i < half): taps
// half - i .. L - 1.
double HeadWeight(const arma::vec& h, arma::uword i) {
  const arma::uword half = (h.n_elem - 1) / 2;
  double tail = 0.0;
  for (arma::uword t = half - i; t < h.n_elem; ++t) tail += h[t];
  return tail;
}

// Output n - 1 - s of the centred filter (s < half), which met taps
// 0 .. half + s only.
double EndOutput(const arma::vec& h, const double* x, arma::uword n, arma::uword s) {
  const arma::uword half = (h.n_elem - 1) / 2;
  const arma::uword j = n - 1 - s;
  double sum = 0.0;
  double weight = 0.0;
  for (arma::uword l = 0; l <= half + s; ++l) {
    sum += h[l] * x[j - half + l];
    weight += h[l];
  }
  return sum / weight;
}

}  // namespace

void SmoothFIRInto(const arma::vec& h, const double* x, arma::uword n, double* y) {
  const arma::uword taps = h.n_elem;
  CheckCentredFilter(taps, n);
  if (taps == 1) {
    for (arma::uword i = 0; i < n; ++i) y[i] = h[0] * x[i];
    return;
  }
  // The causal output advanced by half samples in place; two taps (half = 0)
  // have no edge treatment.
  const arma::uword half = (taps - 1) / 2;
  ConvolveCausal(h, x, n, y);
  for (arma::uword i = 0; i < half; ++i) y[i + half] *= 1.0 / HeadWeight(h, i);
  std::copy(y + half, y + n, y);
  for (arma::uword s = 0; s < half; ++s) y[n - 1 - s] = EndOutput(h, x, n, s);
}

void SmoothFIREveryInto(const arma::vec& h, const double* x, arma::uword n, arma::uword first, arma::uword step,
                        double* y) {
  const arma::uword taps = h.n_elem;
  CheckCentredFilter(taps, n);
  AssertCondition(step > 0, SmoothFIRName(), INVALID_ARGUMENT, "The step between outputs must be positive.");
  const arma::uword half = (taps - 1) / 2;
  // Reversed, the taps meet the samples in storage order, so each output is
  // one dot product over consecutive memory.
  const arma::vec reversed = arma::reverse(h);
  for (arma::uword j = first; j < n; j += step) {
    if (taps == 1) {
      *y++ = h[0] * x[j];
    } else if (j + half >= n) {
      *y++ = EndOutput(h, x, n, n - 1 - j);
    } else {
      // Causal output j + half: taps 0 .. last met samples j + half - last .. j + half.
      const arma::uword last = std::min(j + half, taps - 1);
      const double sum =
          DotProduct(reversed.memptr() + (taps - 1 - last), x + j + half - last, static_cast<long long>(last + 1));
      *y++ = j < half ? sum * (1.0 / HeadWeight(h, j)) : sum;
    }
  }
}

namespace {

// The low-pass filter's default duration: half the record, at most 20
// periods of the cutoff.
double DefaultLowpassDuration(arma::uword samples, double sampleRate, double cutoffFrequency) {
  return std::min(0.5 * static_cast<double>(samples) / sampleRate, 20.0 / cutoffFrequency);
}

// The default low-pass of FilterLowpass on each column of X, read in place and
// written straight into the result's columns.
template <typename Matrix>
arma::mat FilterColumnsLowpass(const Matrix& X, double sampleRate, double cutoffFrequency) {
  const arma::uword n = X.n_rows;
  arma::mat Y(n, X.n_cols);
  const double duration = DefaultLowpassDuration(n, sampleRate, cutoffFrequency);
  for (arma::uword c = 0; c < X.n_cols; ++c) {
    SmoothFIRInto(DesignLowpass(sampleRate, cutoffFrequency, duration), X.colptr(c), n, Y.colptr(c));
  }
  return Y;
}

}  // namespace

arma::vec FilterFIR(const arma::vec& b, const arma::vec& x) {
  static const std::string kFunctionName = "arma::vec qumo::FilterFIR(const arma::vec &b, const arma::vec &x)";
  if (x.n_elem <= b.n_elem) {
    QUMO_LOG_WARNING << "qumo::FilterFIR requires that the filter length be less than the signal length. "
                        "Returning with unfiltered signal.";
    return x;
  }
  AssertCondition(b.n_elem > 0, kFunctionName, INVALID_ARGUMENT, "The filter has no taps.");
  arma::vec y(x.n_elem);
  ConvolveCausal(b, x.memptr(), x.n_elem, y.memptr());
  return y;
}

arma::vec SmoothFIR(const arma::vec& h, const arma::vec& x) {
  arma::vec y(x.n_elem);
  SmoothFIRInto(h, x.memptr(), x.n_elem, y.memptr());
  return y;
}

arma::vec FilterFIRNoDelay(const arma::vec& h, const arma::vec& x) {
  static const std::string kFunctionName = "arma::vec qumo::FilterFIRNoDelay(const arma::vec &h, const arma::vec &x)";
  AssertCondition(h.n_elem % 2 == 1, kFunctionName, INVALID_ARGUMENT);
  const arma::uword n = x.n_elem;
  const arma::uword taps = h.n_elem;
  if (taps >= n) {
    QUMO_LOG_WARNING << "qumo::FilterFIRNoDelay requires that the filter length be less than the signal length. "
                        "Returning with unfiltered signal.";
    return x;
  }
  const arma::uword half = (taps - 1) / 2;
  const arma::vec c = FilterFIR(h, x);
  arma::vec y(n);
  for (arma::uword i = 0; i + half < n; ++i) y[i] = c[i + half];
  for (arma::uword s = 0; s < half; ++s) {
    const arma::uword j = n - 1 - s;
    double sum = 0.0;
    for (arma::uword l = 0; l <= half + s; ++l) sum += h[l] * x[j - half + l];
    y[j] = sum;
  }
  return y;
}

arma::mat FilterFIRNoDelay(const arma::vec& h, const arma::mat& X) {
  arma::mat Y(X.n_rows, X.n_cols);
  for (arma::uword c = 0; c < X.n_cols; ++c) {
    Y.col(c) = FilterFIRNoDelay(h, arma::vec(X.col(c)));
  }
  return Y;
}

arma::vec FilterLowpass(const arma::vec& x, double sampleRate, double cutoffFrequency, double duration) {
  return SmoothFIR(DesignLowpass(sampleRate, cutoffFrequency, duration), x);
}

arma::vec FilterLowpass(const arma::vec& x, double sampleRate, double cutoffFrequency) {
  return FilterLowpass(x, sampleRate, cutoffFrequency, DefaultLowpassDuration(x.n_elem, sampleRate, cutoffFrequency));
}

arma::mat FilterLowpass(const arma::mat& X, double sampleRate, double cutoffFrequency) {
  return FilterColumnsLowpass(X, sampleRate, cutoffFrequency);
}

arma::mat FilterLowpass(const arma::subview<double>& X, double sampleRate, double cutoffFrequency) {
  return FilterColumnsLowpass(X, sampleRate, cutoffFrequency);
}

arma::vec FilterLowpassEvery(const double* x, arma::uword n, double sampleRate, double cutoffFrequency,
                             arma::uword first, arma::uword step) {
  arma::vec y(first < n && step > 0 ? (n - 1 - first) / step + 1 : 0, arma::fill::none);
  SmoothFIREveryInto(DesignLowpass(sampleRate, cutoffFrequency, DefaultLowpassDuration(n, sampleRate, cutoffFrequency)),
                     x, n, first, step, y.memptr());
  return y;
}

arma::vec FilterFFT(const arma::vec& b, const arma::vec& x) {
  static const std::string kFunctionName = "arma::vec qumo::FilterFFT(const arma::vec &b, const arma::vec &x)";
  AssertCondition(b.n_elem > 0, kFunctionName, INVALID_ARGUMENT, "The filter has no taps.");
  arma::vec y(x.n_elem);
  ConvolveByFFT(b, x.memptr(), x.n_elem, y.memptr());
  return y;
}

}  // namespace qumo
