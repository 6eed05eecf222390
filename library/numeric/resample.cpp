#include "numeric/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>

#include "foundation/message.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_datasets.h"
#include "numeric/fir_design.h"
#include "numeric/fir_filter.h"

namespace qumo {

namespace {

// The interpolation of LinearInterpolate with the positions and the query
// positions given by functions of their index, so that a regular grid need
// not be held in memory.
template <typename Position, typename Query>
arma::vec InterpolateOnGrid(const arma::vec& values, Position position, arma::uword count, Query query,
                            arma::uword queries) {
  arma::vec result(queries);
  result.fill(arma::datum::nan);
  if (count < 2) return result;
  const arma::uword last = count - 1;
  arma::uword i = 0;
  for (arma::uword q = 0; q < queries; ++q) {
    const double a = query(q);
    if (a < position(i) || i == last) continue;
    arma::uword k = i + 1;
    while (k < count && !(position(k) >= a)) ++k;
    if (k == count) {
      i = last;
      continue;
    }
    result[q] = values[k - 1] + (a - position(k - 1)) / (position(k) - position(k - 1)) * (values[k] - values[k - 1]);
    i = k - 1;
  }
  return result;
}

}  // namespace

arma::vec LinearInterpolate(const arma::vec& values, const arma::vec& positions, const arma::vec& queryPositions) {
  static const std::string kFunctionName =
      "arma::vec qumo::LinearInterpolate(const arma::vec &values, const arma::vec &positions, const arma::vec "
      "&queryPositions)";
  AssertCondition(
      values.n_elem == positions.n_elem, kFunctionName, INVALID_ARGUMENT,
      "There are " + std::to_string(values.n_elem) + " values for " + std::to_string(positions.n_elem) + " positions.");
  return InterpolateOnGrid(
      values, [&](arma::uword k) { return positions[k]; }, positions.n_elem,
      [&](arma::uword q) { return queryPositions[q]; }, queryPositions.n_elem);
}

arma::vec ResampleLinear(const arma::vec& x, double inputRate, double outputRate) {
  static const std::string kFunctionName =
      "arma::vec qumo::ResampleLinear(const arma::vec &x, double inputRate, double outputRate)";
  AssertCondition(!x.is_empty(), kFunctionName, INVALID_ARGUMENT, "The signal is empty.");
  const double r = inputRate / outputRate;
  AssertCondition(inputRate > 0.0 && outputRate > 0.0 && std::isfinite(r) && r > 0.0, kFunctionName, INVALID_ARGUMENT,
                  "The sample rates must be positive and finite.");
  const double m = std::floor((x.n_elem - 1.0) / r + 1.0);
  // The samples stand at 0, 1, 2, ...; the outputs at the values of
  // arma::linspace(0, (m - 1) r, m), computed as linspace does (each from
  // its index, the last exactly the end) where they are used: neither grid
  // is held day-long.
  const arma::uword outputs = static_cast<arma::uword>(m);
  const double end = (m - 1.0) * r;
  const double delta = outputs >= 2 ? (end - 0.0) / static_cast<double>(outputs - 1) : 0.0;
  return InterpolateOnGrid(
      x, [](arma::uword k) { return 0.0 + static_cast<double>(k); }, x.n_elem,
      [&](arma::uword q) { return q + 1 >= outputs ? end : 0.0 + static_cast<double>(q) * delta; }, outputs);
}

namespace {

// The low-pass cutoff, as a fraction of the upsampled rate, before keeping
// every d-th sample: the lower Nyquist frequency of the two rates, below 0.45.
double ResampleCutoff(long long u, long long d) { return std::min(0.5 * u / d, 0.45); }

// The centre of a block of k samples: where an input sample stands among the
// u it becomes, and the first sample kept when every d-th is kept.
long long BlockCentre(long long k) { return (k + 1) / 2 - 1; }

// Resample of one column, read through x[k]: a vector and a view of a
// matrix column give the same sums.
template <typename Column>
arma::vec ResampleColumn(const Column& x, int iUpsample, int iDownsample) {
  static const std::string kFunctionName =
      "arma::vec qumo::Resample(const arma::vec &x, int iUpsample, int iDownsample)";
  AssertCondition(iUpsample > 0, kFunctionName, INVALID_ARGUMENT);
  AssertCondition(iDownsample > 0, kFunctionName, INVALID_ARGUMENT);
  if (iUpsample == iDownsample) return arma::vec(x);
  AssertCondition(!x.is_empty(), kFunctionName, INVALID_ARGUMENT, "The signal is empty.");
  const long long u = iUpsample;
  const long long d = iDownsample;
  const long long n = static_cast<long long>(x.n_elem);
  // One column either way; a view's low-pass comes back as a matrix.
  arma::mat f;
  if (u > 1) {
    // Each input sample stands at the centre of its block of u.
    arma::vec z(u * n, arma::fill::zeros);
    const long long first = BlockCentre(u);
    for (long long k = 0; k < n; ++k) z[first + k * u] = x[k];
    f = static_cast<double>(u) * FilterLowpass(z, static_cast<double>(u), ResampleCutoff(u, d));
  } else {
    f = FilterLowpass(x, 1.0, ResampleCutoff(1, d));
  }
  if (d == 1) {
    arma::vec whole;
    whole.steal_mem(f);
    return whole;
  }
  const long long offset = BlockCentre(d);
  const long long g = (u * n - offset - 1) / d;
  AssertCondition(d * g + offset < u * n, kFunctionName, INVALID_OBJECT);
  arma::vec y(g + 1);
  for (long long i = 0; i <= g; ++i) y[i] = f[offset + i * d];
  return y;
}

}  // namespace

arma::vec Resample(const arma::vec& x, int iUpsample, int iDownsample) {
  return ResampleColumn(x, iUpsample, iDownsample);
}

arma::vec Resample(const arma::subview_col<double>& x, int iUpsample, int iDownsample) {
  return ResampleColumn(x, iUpsample, iDownsample);
}

arma::vec Decimate(const arma::subview_col<double>& x, int iDownsample) {
  static const std::string kFunctionName =
      "arma::vec qumo::Decimate(const arma::subview_col<double> &x, int iDownsample)";
  AssertCondition(iDownsample > 0, kFunctionName, INVALID_ARGUMENT);
  if (iDownsample == 1) return arma::vec(x);
  AssertCondition(!x.is_empty(), kFunctionName, INVALID_ARGUMENT, "The signal is empty.");
  const arma::uword d = static_cast<arma::uword>(iDownsample);
  const arma::uword n = x.n_elem;
  // The samples Resample keeps.
  const auto offset = static_cast<arma::uword>(BlockCentre(iDownsample));
  AssertCondition(offset < n, kFunctionName, INVALID_OBJECT);
  return FilterLowpassEvery(x.colmem, n, 1.0, ResampleCutoff(1, iDownsample), offset, d);
}

arma::mat Resample(const arma::mat& X, int iUpsample, int iDownsample) {
  if (X.n_cols == 0) return arma::mat();
  const arma::vec first = Resample(arma::vec(X.col(0)), iUpsample, iDownsample);
  arma::mat Y(first.n_elem, X.n_cols);
  Y.col(0) = first;
  for (arma::uword c = 1; c < X.n_cols; ++c) {
    Y.col(c) = Resample(arma::vec(X.col(c)), iUpsample, iDownsample);
  }
  return Y;
}

namespace {

// The polyphase resampling of every column of X, which is read through its
// column pointers: a matrix and a view of one give the same sums.
template <typename Matrix>
arma::mat ResamplePolyphaseOf(const Matrix& X, int iUpsample, int iDownsample, std::shared_ptr<H5::H5File> detailsFile,
                              const std::string& detailsPrefix) {
  static const std::string kFunctionName =
      "arma::mat qumo::ResamplePolyphase(const arma::mat &X, int iUpsample, int iDownsample, "
      "std::shared_ptr<H5::H5File> detailsFile, const std::string &detailsPrefix)";
  if (iUpsample == iDownsample) return arma::mat(X);
  AssertCondition(iUpsample > 0 && iDownsample > 0, kFunctionName, INVALID_ARGUMENT,
                  "The resampling factors must be positive.");
  const long long n = static_cast<long long>(X.n_rows);
  AssertCondition(n > 0, kFunctionName, INVALID_ARGUMENT, "The signal is empty.");
  const long long nOut = static_cast<long long>(
      std::ceil(static_cast<double>(static_cast<std::int64_t>(iUpsample) * n) / static_cast<double>(iDownsample)));

  const int common = std::gcd(iUpsample, iDownsample);
  const long long u = iUpsample / common;
  const long long d = iDownsample / common;
  const long long M = std::max(u, d);
  const double fc = 1.0 / static_cast<double>(M);
  const int L = static_cast<int>(20 * M + 1);
  arma::vec h = LeastSquaresFIR(L, arma::vec{0.0, fc, fc, 1.0}, arma::vec{1.0, 1.0, 0.0, 0.0}, arma::vec()) %
                KaiserWindow(L, 5.0);
  h = h / arma::accu(h) * static_cast<double>(u);

  // Phase p of the filter, in reverse order, is column p of H.
  const long long P = (L + u - 1) / u;
  const long long npad = P * u - L;
  arma::vec hp(P * u, arma::fill::zeros);
  hp.head(L) = h;
  arma::mat H(P, u);
  for (long long k = 0; k < P; ++k) {
    for (long long p = 0; p < u; ++p) H(k, p) = hp[(P - 1 - k) * u + p];
  }
  hdf::WriteH5DataSet(detailsFile, detailsPrefix + "/h", hp);
  hdf::WriteH5DataSet(detailsFile, detailsPrefix + "/H", H);
  hdf::WriteH5Attribute(detailsFile, detailsPrefix + "/npad", static_cast<double>(npad));

  const long long half = 10 * M;
  const long long off = u - npad - 1;
  auto floorDiv = [u](long long k) { return (k >= 0) ? k / u : -((-k + u - 1) / u); };
  // The edge extension serves outputs whose filter starts before the record
  // only while the filter still ends inside it.
  for (long long j = 0; j < nOut; ++j) {
    const long long K = off - half + j * d;
    if (K >= 0) break;
    AssertCondition(floorDiv(K) + P <= n, kFunctionName, INVALID_ARGUMENT,
                    "The signal (" + std::to_string(n) +
                        " samples) is shorter than one phase of the resampling "
                        "filter needs (" +
                        std::to_string(P - 1) + " samples or more).");
  }

  arma::mat Y(nOut, X.n_cols);
  for (arma::uword c = 0; c < X.n_cols; ++c) {
    const double* x = X.colptr(c);
    double* y = Y.colptr(c);
    for (long long j = 0; j < nOut; ++j) {
      const long long K = off - half + j * d;
      const long long q = floorDiv(K);
      const double* phase = H.colptr(K - q * u);
      double sum = 0.0;
      if (q >= 0 && q + P <= n) {
        sum = DotProduct(x + q, phase, P);
      } else {
        for (long long k = 0; k < P; ++k) {
          const long long index = std::clamp(q + k, 0LL, n - 1);
          sum += x[index] * phase[k];
        }
      }
      y[j] = sum;
    }
  }
  hdf::WriteH5DataSet(detailsFile, detailsPrefix + "/y", Y);
  return Y;
}

}  // namespace

arma::mat ResamplePolyphase(const arma::mat& X, int iUpsample, int iDownsample, std::shared_ptr<H5::H5File> detailsFile,
                            const std::string& detailsPrefix) {
  if (iUpsample == iDownsample) return X;
  arma::mat Y = ResamplePolyphaseOf(X, iUpsample, iDownsample, detailsFile, detailsPrefix);
  hdf::WriteH5DataSet(detailsFile, detailsPrefix + "/x", X);
  return Y;
}

arma::mat ResamplePolyphase(const arma::subview<double>& X, int iUpsample, int iDownsample) {
  return ResamplePolyphaseOf(X, iUpsample, iDownsample, nullptr, "");
}

}  // namespace qumo
