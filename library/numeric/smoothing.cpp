#include "numeric/smoothing.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "foundation/units.h"
#include "hdf/hdf_datasets.h"
#include "numeric/fir_filter.h"
#include "numeric/fourier.h"
#include "numeric/power_of_two_fft.h"

namespace qumo {

arma::vec SavitzkyGolay(const arma::vec& x, int order, int length, std::shared_ptr<H5::H5File> detailsFile,
                        std::string detailsPrefix) {
  static const std::string kFunctionName = "arma::vec SavitzkyGolay(const arma::vec &x, double order, double length)";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  AssertCondition(length % 2 == 1, kFunctionName, INVALID_ARGUMENT);
  AssertCondition(order < length, kFunctionName, INVALID_ARGUMENT);
  // A negative degree would fit nothing, and a signal shorter than a frame
  // has no frame to fit at its ends.
  AssertCondition(order >= 0, kFunctionName, INVALID_ARGUMENT);
  AssertCondition(x.n_elem >= static_cast<arma::uword>(length), kFunctionName, INVALID_ARGUMENT,
                  "Signal is shorter than the frame length.");

  const arma::uword n = x.n_elem;
  const arma::uword frame = static_cast<arma::uword>(length);
  const arma::uword half = (frame - 1) / 2;
  arma::mat v(frame, static_cast<arma::uword>(order) + 1);
  for (arma::uword i = 0; i < frame; ++i) {
    const double position = static_cast<double>(i) - static_cast<double>(half);
    for (arma::uword p = 0; p < v.n_cols; ++p) v(i, p) = p == 0 ? 1.0 : std::pow(position, static_cast<double>(p));
  }
  hdf::WriteH5DataSet(detailsFile, detailsPrefix + "/V", v);

  arma::mat q;
  arma::mat r;
  AssertCondition(arma::qr_econ(q, r, v), kFunctionName, INVALID_ARGUMENT);
  // Projection of a frame onto its least-squares polynomial.
  const arma::mat b = q * q.t();
  hdf::WriteH5DataSet(detailsFile, detailsPrefix + "/Q", q);
  hdf::WriteH5DataSet(detailsFile, detailsPrefix + "/R", r);
  hdf::WriteH5DataSet(detailsFile, detailsPrefix + "/B", b);

  const arma::vec h = b.row(half).t();
  // A signal of exactly one frame is too short for the causal filter, which
  // would hand it back unfiltered; the transform form gives the same causal
  // convolution without that limit.
  const arma::vec yCenter = n > frame ? FilterFIR(h, x) : FilterFFT(h, x);
  hdf::WriteH5DataSet(detailsFile, detailsPrefix + "/yCenter", yCenter);

  arma::vec y = arma::shift(yCenter, -static_cast<arma::sword>(half));
  for (arma::uword j = 0; j < half; ++j) {
    double start = 0.0;
    double end = 0.0;
    for (arma::uword k = 0; k < frame; ++k) {
      start += b(frame - 1 - j, k) * x[frame - 1 - k];
      end += b(frame - 1 - j, k) * x[n - frame + k];
    }
    y[j] = start;
    y[n - 1 - j] = end;
  }
  hdf::WriteH5DataSet(detailsFile, detailsPrefix + "/y", y);
  return y;
}

arma::vec SmoothGaussian(const arma::vec& x, int windowLength, std::shared_ptr<H5::H5File> detailsFile,
                         std::string detailsPrefix) {
  static const std::string kFunctionName =
      "arma::vec qumo::SmoothGaussian(const arma::vec &x, int windowLength, std::shared_ptr<H5::H5File> "
      "detailsFile, std::string detailsPrefix)";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  // Below 5 samples the spread windowLength/5 is 0 and every weight NaN.
  AssertCondition(windowLength >= 5, kFunctionName, INVALID_ARGUMENT, "Window length must be at least 5 samples.");
  const long w = windowLength;
  const long n = static_cast<long>(x.n_elem);
  const double sigma = static_cast<double>(w / 5);
  const double divisor = 2.0 * sigma * sigma;
  const long centre = (w + 1) / 2;  // ceil(w/2)
  arma::vec h(static_cast<arma::uword>(w));
  for (long t = 1; t <= w; ++t) {
    h[t - 1] = std::exp(-static_cast<double>((t - centre) * (t - centre)) / divisor);
  }
  h /= arma::accu(h);
  hdf::WriteH5DataSet(detailsFile, detailsPrefix + "/h", h);

  // Offsets o = -w/2 ... w - 1 - w/2 around each output; the weight of
  // offset o is h[centre - 1 - o], so the output is sample i + centre - 1 of
  // the full convolution.
  const long lowest = -(w / 2);
  const long highest = w - 1 - w / 2;
  const auto weight = [&](long o) { return h[static_cast<arma::uword>(centre - 1 - o)]; };
  const arma::vec full = arma::conv(x, h);
  arma::vec y =
      n > 0 ? arma::vec(full.subvec(static_cast<arma::uword>(centre - 1), static_cast<arma::uword>(centre - 2 + n)))
            : arma::vec();

  const long startCount = w / 2;  // ceil((w - 1)/2)
  const long endCount = w - 1 - startCount;
  if (n >= w) {
    for (long i = 0; i < startCount; ++i) {
      double inside = 0.0;
      for (long o = -i; o <= highest; ++o) inside += weight(o);
      y[i] /= inside;
    }
    for (long e = 0; e < endCount; ++e) {
      double outside = 0.0;
      for (long o = e + 1; o <= highest; ++o) outside += weight(o);
      y[n - 1 - e] /= 1.0 - outside;
    }
  } else {
    // Shorter than the window: both ends can cut the same output.
    for (long i = 0; i < n; ++i) {
      double inside = 0.0;
      for (long o = std::max(lowest, -i); o <= std::min(highest, n - 1 - i); ++o) inside += weight(o);
      y[i] /= inside;
    }
  }
  return y;
}

namespace {

// Circular continuation of x to `size` samples (above its length), handed to
// put(position, value): the signal, then its beginning, then its end, with
// the middle sample of an odd gap the mean of its two neighbours across the
// seam. Positions written twice keep the last value.
template <typename Put>
void ContinueCircularly(const arma::vec& x, arma::uword size, Put put) {
  const arma::uword n = x.n_elem;
  const arma::uword gap = size - n;
  const arma::uword g = gap / 2;
  for (arma::uword i = 0; i < n; ++i) put(i, x[i]);
  for (arma::uword i = 0; i <= g; ++i) put(n + i, x[i]);
  for (arma::uword i = 0; i < g; ++i) put(size - g + i, x[n - g + i]);
  if (gap % 2 == 1) put(n + g + 1, (x[g + 1] + x[n - 1 - g]) / 2.0);
}

arma::vec PadCircularly(const arma::vec& x, arma::uword size) {
  arma::vec p(size, arma::fill::none);
  ContinueCircularly(x, size, [&p](arma::uword i, double value) { p[i] = value; });
  return p;
}

// The discrete Fourier transform of a power-of-two length n = rows x cols in
// place on interleaved (re, im) pairs: short transforms down the columns,
// twiddles, short transforms along the rows. Each short transform stays in
// cache and the tables hold about sqrt(n) entries, so a day-long signal
// needs one buffer and no table of n factors. The forward transform leaves
// bin k1 + rows k2 at position k1 cols + k2; the inverse (unscaled) takes
// the bins in that order and returns the samples in their own.
class FourStepTransform {
 public:
  explicit FourStepTransform(arma::uword n)
      : rowBits_(Log2(n) / 2),
        colBits_(Log2(n) - rowBits_),
        rows_(arma::uword{1} << rowBits_),
        cols_(arma::uword{1} << colBits_),
        columnTransform_(rows_),
        rowTransform_(cols_),
        coarse_(2 * rows_),
        fine_(2 * cols_) {
    // exp(-2 pi i m / n) = coarse[m / cols] fine[m % cols], for m < n.
    const double step = -2.0 * kPi / static_cast<double>(n);
    for (arma::uword a = 0; a < rows_; ++a) {
      coarse_[2 * a] = std::cos(step * static_cast<double>(a * cols_));
      coarse_[2 * a + 1] = std::sin(step * static_cast<double>(a * cols_));
    }
    for (arma::uword b = 0; b < cols_; ++b) {
      fine_[2 * b] = std::cos(step * static_cast<double>(b));
      fine_[2 * b + 1] = std::sin(step * static_cast<double>(b));
    }
  }

  void Forward(double* data) const {
    Columns(data, false);
    Rows(data, false);
  }

  void Inverse(double* data) const {
    Rows(data, true);
    Columns(data, true);
  }

  // The bin the forward transform leaves at `position`.
  arma::uword Bin(arma::uword position) const { return (position >> colBits_) + rows_ * (position & (cols_ - 1)); }

 private:
  static arma::uword Log2(arma::uword n) {
    arma::uword bits = 0;
    while ((arma::uword{1} << bits) < n) ++bits;
    return bits;
  }

  // Column transforms, a few columns at a time gathered into a contiguous
  // block so that each row's cache line is read once per block.
  void Columns(double* data, bool inverse) const {
    const arma::uword block = std::min<arma::uword>(cols_, 8);
    std::vector<double> gathered(2 * rows_ * block);
    for (arma::uword c0 = 0; c0 < cols_; c0 += block) {
      for (arma::uword r = 0; r < rows_; ++r) {
        const double* row = data + 2 * (r * cols_ + c0);
        for (arma::uword b = 0; b < block; ++b) {
          gathered[2 * (b * rows_ + r)] = row[2 * b];
          gathered[2 * (b * rows_ + r) + 1] = row[2 * b + 1];
        }
      }
      for (arma::uword b = 0; b < block; ++b) columnTransform_.Run(gathered.data() + 2 * b * rows_, inverse);
      for (arma::uword r = 0; r < rows_; ++r) {
        double* row = data + 2 * (r * cols_ + c0);
        for (arma::uword b = 0; b < block; ++b) {
          row[2 * b] = gathered[2 * (b * rows_ + r)];
          row[2 * b + 1] = gathered[2 * (b * rows_ + r) + 1];
        }
      }
    }
  }

  // Row transforms, each row's twiddles exp(-+2 pi i r c / n) applied before
  // the forward transform and after the inverse one.
  void Rows(double* data, bool inverse) const {
    const double sign = inverse ? -1.0 : 1.0;
    for (arma::uword r = 0; r < rows_; ++r) {
      double* row = data + 2 * r * cols_;
      if (inverse) rowTransform_.Run(row, true);
      for (arma::uword c = 0; c < cols_; ++c) {
        const arma::uword m = r * c;
        const double* a = &coarse_[2 * (m >> colBits_)];
        const double* b = &fine_[2 * (m & (cols_ - 1))];
        const double wr = a[0] * b[0] - a[1] * b[1];
        const double wi = sign * (a[0] * b[1] + a[1] * b[0]);
        const double re = row[2 * c];
        const double im = row[2 * c + 1];
        row[2 * c] = re * wr - im * wi;
        row[2 * c + 1] = re * wi + im * wr;
      }
      if (!inverse) rowTransform_.Run(row, false);
    }
  }

  arma::uword rowBits_;
  arma::uword colBits_;
  arma::uword rows_;
  arma::uword cols_;
  internal::PowerOfTwoFFT columnTransform_;
  internal::PowerOfTwoFFT rowTransform_;
  std::vector<double> coarse_;
  std::vector<double> fine_;
};

// Magnitudes of the first n samples of the analytic signal of a real signal
// of power-of-two length `size`, which fill(put) hands over sample by sample
// as put(position, value), with the published mask: bins 1 ... size/2 + 1
// doubled, bin size/2 + 2 kept, the rest cleared. One complex buffer,
// transformed in place.
template <typename Fill>
arma::vec AnalyticMagnitudes(arma::uword size, arma::uword n, Fill fill) {
  arma::cx_vec buffer(size, arma::fill::none);
  double* data = reinterpret_cast<double*>(buffer.memptr());
  for (arma::uword i = 0; i < size; ++i) data[2 * i + 1] = 0.0;
  fill([data](arma::uword i, double value) { data[2 * i] = value; });
  const FourStepTransform transform(size);
  transform.Forward(data);
  const arma::uword half = size / 2;
  for (arma::uword p = 0; p < size; ++p) {
    const arma::uword k = transform.Bin(p);
    if (k >= 1 && k <= half + 1) {
      buffer[p] *= 2.0;
    } else if (k >= half + 3) {
      buffer[p] = 0.0;
    }
  }
  transform.Inverse(data);
  // The inverse is unscaled; dividing by a power of two is exact.
  const double scale = static_cast<double>(size);
  arma::vec magnitudes(n, arma::fill::none);
  for (arma::uword i = 0; i < n; ++i) magnitudes[i] = std::abs(buffer[i]) / scale;
  return magnitudes;
}

}  // namespace

arma::vec HilbertEnvelope(const arma::vec& x, int smoothWindow, int duration, std::shared_ptr<H5::H5File> detailsFile,
                          std::string detailsPrefix, bool padToPowerOfTwo, bool useFftWrappers) {
  static const std::string kFunctionName =
      "arma::vec qumo::HilbertEnvelope(arma::vec &x, int smoothWindow, int duration, std::shared_ptr<H5::H5File> "
      "detailsFile, std::string detailsPrefix)";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  const arma::uword n = x.n_elem;
  AssertCondition(n > 0, kFunctionName, INVALID_ARGUMENT);
  // Compared as unsigned values, so negative values fail too.
  AssertCondition(static_cast<arma::uword>(static_cast<unsigned>(duration)) < n, kFunctionName, INVALID_ARGUMENT);
  AssertCondition(static_cast<arma::uword>(static_cast<unsigned>(smoothWindow)) < n, kFunctionName, INVALID_ARGUMENT);
  AssertCondition(smoothWindow >= 1, kFunctionName, INVALID_ARGUMENT,
                  "Smoothing window must hold at least one sample.");

  arma::uword size = n;
  if (padToPowerOfTwo) {
    hdf::WriteH5DataSet(detailsFile, detailsPrefix + "/x", x);
    size = static_cast<arma::uword>(std::pow(2.0, std::ceil(std::log2(static_cast<double>(n)))));
    // A gap of one sample cannot hold a copy of both neighbours; a length
    // that is already a power of two needs no padding.
    AssertCondition(size - n != 1, kFunctionName, INVALID_ARGUMENT,
                    "Signal length one below a power of two cannot be padded.");
    // The padded signal is made as a vector only for the details file.
    if (detailsFile) {
      hdf::WriteH5DataSet(detailsFile, detailsPrefix + "/xPad", size == n ? x : PadCircularly(x, size));
    }
  }
  AssertCondition(size >= 7, kFunctionName, INVALID_ARGUMENT, "Signal is too short for the envelope transform.");

  // The analytic signal keeps the published mask: bins 1 ... size/2 + 1
  // doubled, bin size/2 + 2 kept, the rest cleared. A power-of-two length is
  // transformed in place in one buffer; any other through the transform pair.
  const bool wrappers = useFftWrappers && !padToPowerOfTwo;
  arma::vec envelope;
  if (!wrappers && (size & (size - 1)) == 0) {
    envelope = AnalyticMagnitudes(size, n, [&](auto put) {
      if (size == n) {
        for (arma::uword i = 0; i < n; ++i) put(i, x[i]);
      } else {
        ContinueCircularly(x, size, put);
      }
    });
  } else {
    arma::cx_vec spectrum = wrappers ? fft(x) : arma::cx_vec(arma::fft(x));
    const arma::uword half = size / 2;
    spectrum.subvec(1, half + 1) *= 2.0;
    spectrum.subvec(half + 3, size - 1).zeros();
    const arma::cx_vec analytic = wrappers ? ifft(spectrum) : arma::cx_vec(arma::ifft(spectrum));
    envelope = arma::abs(analytic.head(n));
  }
  hdf::WriteH5DataSet(detailsFile, detailsPrefix + "/envelope", envelope);

  const arma::uword window = static_cast<arma::uword>(smoothWindow);
  arma::vec smoothed = arma::conv(envelope, arma::vec(window, arma::fill::value(1.0 / smoothWindow)));
  smoothed -= arma::mean(smoothed);
  smoothed /= smoothed.max();
  hdf::WriteH5DataSet(detailsFile, detailsPrefix + "/smoothedEnvelope", smoothed);

  const arma::uword m = smoothed.n_elem;
  const arma::uword span = static_cast<arma::uword>(duration);
  const arma::uword nWindows = m - span;
  double threshold = 4.0 * arma::mean(smoothed);
  double noiseLevel = 0.0;
  double signalLevel = 0.0;
  bool signalSeen = false;
  arma::vec result(m, arma::fill::zeros);
  // The levels of every window are kept for the details file only.
  const bool keepLevels = static_cast<bool>(detailsFile);
  arma::vec noiseBuffer(keepLevels ? nWindows : 0, arma::fill::zeros);
  arma::vec signalBuffer(keepLevels ? nWindows : 0);
  arma::vec thresholdBuffer(keepLevels ? nWindows : 0);
  // Running sum of the noise buffer; the entries not yet written are 0.
  double noiseSum = 0.0;
  for (arma::uword i = 0; i < nWindows; ++i) {
    const auto samples = smoothed.subvec(i, i + span);
    const double windowMean = arma::mean(samples);
    // Stops at the first sample not above the threshold (a NaN included).
    const double* first = smoothed.memptr() + i;
    if (std::all_of(first, first + span + 1, [threshold](double v) { return v > threshold; })) {
      result[i] = 1.0;
      signalLevel = 0.1 * windowMean;
      signalSeen = true;
      threshold = noiseLevel + 0.5 * std::abs(signalLevel - noiseLevel);
    } else {
      noiseLevel = windowMean < threshold ? windowMean : noiseSum / static_cast<double>(nWindows);
      if (signalSeen) threshold = noiseLevel + 0.5 * std::abs(signalLevel - noiseLevel);
    }
    noiseSum += noiseLevel;
    if (keepLevels) {
      noiseBuffer[i] = noiseLevel;
      thresholdBuffer[i] = threshold;
      signalBuffer[i] = signalLevel;
    }
  }
  hdf::WriteH5DataSet(detailsFile, detailsPrefix + "/noiseBuffer", noiseBuffer);
  hdf::WriteH5DataSet(detailsFile, detailsPrefix + "/noiseThresholdBuffer", signalBuffer);
  hdf::WriteH5DataSet(detailsFile, detailsPrefix + "/thresholdBuffer", thresholdBuffer);
  return result;
}

}  // namespace qumo
