#include "orientation/orientation_track_runs.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <utility>

#include "foundation/message.h"
#include "hdf/hdf_datasets.h"
#include "numeric/kernel_filter.h"
#include "orientation/orientation_track.h"
#include "orientation/orientation_track_models.h"
#include "orientation/sigma_point_lanes.h"

namespace qumo::orientation_track {
namespace {

const char* const kTrackName = "qumo::OrientationTrack::Track()";
const char* const kSpreadName =
    "arma::vec qumo::orientation_track::AccelerationSpread(const arma::mat& acc, double sampleRate, double "
    "meanSquareCutoff, double spreadCutoff)";

constexpr int kSigmaPoints = 8;
constexpr double kSigmaWeight = 1.0 / kSigmaPoints;
// Covariance at the start of every backward pass, around the forward end.
constexpr double kBackwardStartDeviation = 0.1;
// Repair of a covariance that lost positive definiteness through rounding.
constexpr double kRepairEigenvalueLimit = 1000.0 * DBL_EPSILON;
constexpr double kRepairMinimumStep = 1e-5 * 1e-5;
// The repair doubles the diagonal once it is positive, so this many steps lift
// any covariance that rounding alone spoilt; a matrix that needs more (a
// negative diagonal, a negative process noise) is broken, not rounded.
constexpr int kRepairMaximumSteps = 200;
// Elements of the upper triangle of a 4 x 4 symmetric matrix.
constexpr std::size_t kPackedCovariance = 10;
constexpr std::size_t kForwardRecord = 4 + kPackedCovariance;
// Beyond the records always kept, a quarter of them is kept: a day's store
// then weighs 0.6 times its accelerometer and gyroscope, for three quarters
// of a forward pass more.
constexpr arma::uword kKeptShare = 4;

// First sample whose forward record is kept, on a block boundary.
arma::uword KeptFrom(arma::uword n, const FilterSettings& settings) {
  const arma::uword block = std::max(settings.storeBlock, arma::uword{1});
  const arma::uword kept = std::max({settings.alwaysKeptRecords, n / kKeptShare, arma::uword{1}});
  return n > kept ? (n - kept) / block * block : 0;
}

// A forward record: the quaternion, then the upper triangle of its
// covariance row by row.
void WriteRecord(const Vec4& x, const Mat4& p, double* record) {
#pragma GCC unroll 16
  for (int e = 0; e < 4; ++e) {
    record[e] = x[e];
  }
  std::size_t k = 4;
  for (int r = 0; r < 4; ++r) {
    for (int c = r; c < 4; ++c) {
      record[k++] = p[r * 4 + c];
    }
  }
}

Mat4 Unpack(const double* in) {
  Mat4 m;
  std::size_t k = 0;
  for (int r = 0; r < 4; ++r) {
    for (int c = r; c < 4; ++c) {
      m[r * 4 + c] = in[k];
      m[c * 4 + r] = in[k];
      ++k;
    }
  }
  return m;
}

FilterSettings TrackerSettings(const OrientationTrack& tracker) {
  FilterSettings settings;
  settings.functionName = kTrackName;
  settings.detailsFile = tracker.detailsFile;
  settings.processNoise = tracker.gyroscopeNoise;
  settings.gravity = {tracker.gravityVector(0), tracker.gravityVector(1), tracker.gravityVector(2)};
  return settings;
}

}  // namespace

SignalColumns::SignalColumns(const arma::mat& m) : SignalColumns(m(arma::span::all, arma::span::all)) {}

SignalColumns::SignalColumns(const arma::subview<double>& m) : n_rows(m.n_rows), n_cols(m.n_cols) {
  if (n_cols == 3) {
    for (int c = 0; c < 3; ++c) {
      columns[c] = m.colptr(c);
    }
  }
}

Mat4 Identity4(double scale) {
  Mat4 m{};
  for (int i = 0; i < 4; ++i) {
    m[i * 5] = scale;
  }
  return m;
}

// Worked in place on two buffers: a day's recording makes every full-length
// temporary a large allocation of its own.
arma::vec AccelerationSpread(const SignalColumns& acc, double sampleRate, double meanSquareCutoff,
                             double spreadCutoff) {
  AssertCondition(acc.n_cols == 3, kSpreadName, INVALID_ARGUMENT,
                  "The accelerometer has " + std::to_string(acc.n_cols) + " columns where 3 were expected.");
  const arma::uword n = acc.n_rows;
  arma::vec magnitude(n, arma::fill::none);
  arma::vec squares(n, arma::fill::none);
  const double* x = acc.columns[0];
  const double* y = acc.columns[1];
  const double* z = acc.columns[2];
  for (arma::uword i = 0; i < n; ++i) {
    magnitude[i] = std::sqrt(x[i] * x[i] + y[i] * y[i] + z[i] * z[i]);
    squares[i] = magnitude[i] * magnitude[i];
  }
  const arma::vec meanSquare = FilterKernel(squares, sampleRate, meanSquareCutoff);
  for (arma::uword i = 0; i < n; ++i) {
    const double deviation = magnitude[i] - std::sqrt(meanSquare[i]);
    squares[i] = deviation * deviation;
  }
  return FilterKernel(squares, sampleRate, spreadCutoff);
}

void WriteRunSeries(const std::shared_ptr<H5::H5File>& file, const std::string& base, const RunResult& run,
                    const arma::mat& acc, const arma::vec& variance) {
  const arma::vec sigma = arma::sqrt(variance);
  for (const bool forward : {true, false}) {
    const PassSeries& series = forward ? run.forward : run.backward;
    const std::string prefix = base + (forward ? "/Forward" : "/Backward");
    hdf::WriteH5DataSet(file, prefix + "/Measurements/accelerometers", acc);
    hdf::WriteH5DataSet(file, prefix + "/Measurements/accelerometersSigma", sigma);
    hdf::WriteH5DataSet(file, prefix + "/qHat", series.qHat);
    hdf::WriteH5DataSet(file, prefix + "/qHatSigma", series.qHatSigma);
    hdf::WriteH5DataSet(file, prefix + "/accelerometersHat", series.accelerometersHat);
    hdf::WriteH5DataSet(file, prefix + "/accelerometersHatSigma", series.accelerometersHatSigma);
  }
  hdf::WriteH5DataSet(file, base + "/Smoothed/qHat", run.smoothed);
  hdf::WriteH5DataSet(file, base + "/Smoothed/qHatSigma", run.smoothedSigma);
}

Filter::Filter(FilterSettings settings, SignalColumns acc, SignalColumns gyr, const arma::vec& variance,
               double sampleRate)
    : settings_(std::move(settings)),
      acc_(acc),
      gyr_(gyr),
      variance_(variance),
      fs_(sampleRate),
      n_(acc.n_rows),
      q_(Identity4(settings_.processNoise)),
      storeBlock_(std::max(settings_.storeBlock, arma::uword{1})),
      keptFrom_(KeptFrom(n_, settings_)),
      blockInStore_(n_) {
  AssertState(n_ > 0 && acc.n_cols == 3 && gyr.n_rows == n_ && gyr.n_cols == 3 && variance.n_elem == n_);
  forwardStore_.set_size(kForwardRecord, n_ - keptFrom_);
  checkpoints_.resize(keptFrom_ / storeBlock_);
  if (keptFrom_ > 0) {
    blockStore_.set_size(kForwardRecord, storeBlock_);
  }
}

Filter::Filter(const OrientationTrack& tracker, SignalColumns acc, SignalColumns gyr, const arma::vec& variance,
               double sampleRate)
    : Filter(TrackerSettings(tracker), acc, gyr, variance, sampleRate) {}

void Filter::RaiseInvalidState(const char* text) const {
  Raise(settings_.functionName, settings_.outputFile, settings_.detailsFile, INVALID_OBJECT, text);
}

template <std::size_t N>
std::array<double, N * N> Filter::Inverse(const std::array<double, N * N>& m, const char* matrixName) const {
  std::array<double, N * N> inverse;
  if (!fixed::Invert<N>(m, inverse)) {
    AssertCondition(false, settings_.functionName, settings_.outputFile, settings_.detailsFile, INVALID_OBJECT,
                    std::string(matrixName) + " is singular.");
  }
  return inverse;
}

RunResult Filter::Run(const Vec4& x0, const Mat4& p0, bool repairFactorisation, arma::mat storage) {
  repair_ = repairFactorisation;
  RunResult result;
  result.smoothed = std::move(storage);
  const bool keepSeries = settings_.detailsFile != nullptr;
  if (keepSeries) {
    result.forward.Size(n_);
    result.backward.Size(n_);
    result.smoothedSigma.set_size(n_, 4);
  }
  if (!Pass(true, x0, p0, result)) {
    return result;
  }
  const double* last = ForwardRecord(n_ - 1);
  const Vec4 backwardStart{last[0], last[1], last[2], last[3]};
  result.smoothed.set_size(n_, 4);
  if (!Pass(false, backwardStart, Identity4(kBackwardStartDeviation * kBackwardStartDeviation), result)) {
    return result;
  }
  result.complete = true;
  return result;
}

bool Filter::SigmaSpread(Mat4& p, Mat4& spread) {
  if (!fixed::CholeskyUpper<4>(p, spread)) {
    if (!repair_) {
      return false;
    }
    Repair(p);
    AssertState(fixed::CholeskyUpper<4>(p, spread), "Covariance is not positive definite after repair.");
  }
  for (double& e : spread) {
    e *= 2.0;
  }
  return true;
}

void Filter::Repair(Mat4& p) const {
  for (int attempt = 0; attempt < kRepairMaximumSteps; ++attempt) {
    const arma::mat m(p.data(), 4,
                      4);  // symmetric, so the storage order does not matter
    arma::vec eigenvalues;
    AssertState(arma::eig_sym(eigenvalues, m), "Covariance has no eigen-decomposition.");
    if (!(eigenvalues.min() < kRepairEigenvalueLimit)) {
      return;
    }
    double smallestDiagonal = p[0];
    for (int i = 1; i < 4; ++i) {
      smallestDiagonal = std::min(smallestDiagonal, p[i * 5]);
    }
    const double step = std::max(smallestDiagonal, kRepairMinimumStep);
    for (int i = 0; i < 4; ++i) {
      p[i * 5] += step;
    }
  }
}

bool Filter::Pass(bool forward, const Vec4& x0, const Mat4& p0, RunResult& result) {
  PassSeries* series = settings_.detailsFile ? (forward ? &result.forward : &result.backward) : nullptr;
  const PassState start{x0, p0};
  if (forward) {
    forwardStart_ = start;
    blockInStore_ = n_;
  }
  PassState state = start;
  Vec4 xPred;
  Mat4 pPred;
  for (arma::uword k = 0; k < n_; ++k) {
    const arma::uword i = forward ? k : n_ - 1 - k;
    if (forward && i < keptFrom_ && i % storeBlock_ == 0) {
      checkpoints_[i / storeBlock_] = state;
    }
    if (!Step(forward, k, start, state, xPred, pPred, series)) {
      return false;
    }
    if (!forward) {
      Smooth(i, xPred, pPred, result);
    } else if (i >= keptFrom_) {
      WriteRecord(state.x, state.p, forwardStore_.colptr(i - keptFrom_));
    }
  }
  return true;
}

const double* Filter::ForwardRecord(arma::uword i) {
  if (i >= keptFrom_) {
    return forwardStore_.colptr(i - keptFrom_);
  }
  const arma::uword block = i / storeBlock_;
  const arma::uword first = block * storeBlock_;
  if (blockInStore_ != block) {
    // The forward pass completed from this state, so its steps complete
    // again: the series were kept the first time.
    PassState state = block == 0 ? forwardStart_ : checkpoints_[block];
    Vec4 xPred;
    Mat4 pPred;
    const arma::uword end = std::min(first + storeBlock_, keptFrom_);
    for (arma::uword k = first; k < end; ++k) {
      AssertState(Step(true, k, forwardStart_, state, xPred, pPred, nullptr));
      WriteRecord(state.x, state.p, blockStore_.colptr(k - first));
    }
    blockInStore_ = block;
  }
  return blockStore_.colptr(i - first);
}

bool Filter::Step(bool forward, arma::uword k, const PassState& start, PassState& state, Vec4& xPred, Mat4& pPred,
                  PassSeries* series) {
  const arma::uword i = forward ? k : n_ - 1 - k;
  Vec4& x = state.x;
  Mat4& p = state.p;
  Mat4 spread;
  xPred = start.x;
  pPred = start.p;
  if (k > 0) {
    if (!SigmaSpread(p, spread)) {
      return false;
    }
    const arma::uword previous = forward ? i - 1 : i + 1;
    const Vec3 rate{(gyr_(previous, 0) + gyr_(i, 0)) / 2.0, (gyr_(previous, 1) + gyr_(i, 1)) / 2.0,
                    (gyr_(previous, 2) + gyr_(i, 2)) / 2.0};
    const Vec4 increment = orientation_track::RotationIncrement(rate, fs_, forward);
    // Propagate, point by point: normalised, turned by the increment,
    // normalised again.
    fixed::SigmaLanes propagated = fixed::SpreadPoints(x, spread);
    fixed::NormaliseEach(propagated);
    fixed::MultiplyEach(propagated, increment);
    fixed::NormaliseEach(propagated);
    Vec4 mean;
#pragma GCC unroll 16
    for (int e = 0; e < 4; ++e) {
      mean[e] = fixed::SumInPointOrder(propagated.lanes[e]) * kSigmaWeight;
    }
    const double meanNorm = fixed::Norm(mean);
    AssertState(meanNorm > 0.0);
    xPred = {mean[0] / meanNorm, mean[1] / meanNorm, mean[2] / meanNorm, mean[3] / meanNorm};
    fixed::SigmaLanes deviation;
#pragma GCC unroll 16
    for (int e = 0; e < 4; ++e) {
#pragma GCC unroll 16
      for (int h = 0; h < 4; ++h) {
        deviation.lanes[e][h] = propagated.lanes[e][h] - xPred[e];
      }
    }
#pragma GCC unroll 16
    for (int r = 0; r < 4; ++r) {
#pragma GCC unroll 16
      for (int c = r; c < 4; ++c) {
        fixed::Lane2 products[4];
#pragma GCC unroll 16
        for (int h = 0; h < 4; ++h) {
          products[h] = deviation.lanes[r][h] * deviation.lanes[c][h];
        }
        pPred[r * 4 + c] = fixed::SumInPointOrder(products) * kSigmaWeight + q_[r * 4 + c];
        pPred[c * 4 + r] = pPred[r * 4 + c];
      }
    }
  }
  if (!SigmaSpread(pPred, spread)) {
    return false;
  }
  Update(i, xPred, pPred, spread, x, p, series);
  return true;
}

void Filter::Update(arma::uword i, const Vec4& xPred, const Mat4& pPred, const Mat4& spread, Vec4& x, Mat4& p,
                    PassSeries* series) const {
  const fixed::SigmaLanes points = fixed::SpreadPoints(xPred, spread);
  // The measurement model, point by point: gravity in the axes of the
  // normalised point, R(q)' g.
  fixed::SigmaLanes unit = points;
  fixed::NormaliseEach(unit);
  fixed::Lane2 predicted[3][4];
  const Vec3& g = settings_.gravity;
#pragma GCC unroll 16
  for (int h = 0; h < 4; ++h) {
    const fixed::Lane2 q0 = unit.lanes[0][h], q1 = unit.lanes[1][h], q2 = unit.lanes[2][h], q3 = unit.lanes[3][h];
    const fixed::Lane2 r0 = q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3;
    const fixed::Lane2 r1 = 2.0 * (q1 * q2 - q0 * q3);
    const fixed::Lane2 r2 = 2.0 * (q0 * q2 + q1 * q3);
    const fixed::Lane2 r3 = 2.0 * (q0 * q3 + q1 * q2);
    const fixed::Lane2 r4 = q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3;
    const fixed::Lane2 r5 = 2.0 * (q2 * q3 - q0 * q1);
    const fixed::Lane2 r6 = 2.0 * (q1 * q3 - q0 * q2);
    const fixed::Lane2 r7 = 2.0 * (q0 * q1 + q2 * q3);
    const fixed::Lane2 r8 = q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3;
    predicted[0][h] = r0 * g[0] + r3 * g[1] + r6 * g[2];
    predicted[1][h] = r1 * g[0] + r4 * g[1] + r7 * g[2];
    predicted[2][h] = r2 * g[0] + r5 * g[1] + r8 * g[2];
  }
  AssertState(fixed::AllFinite(predicted[0]) && fixed::AllFinite(predicted[1]) && fixed::AllFinite(predicted[2]));
  Vec3 zPred;
#pragma GCC unroll 16
  for (int e = 0; e < 3; ++e) {
    zPred[e] = fixed::SumInPointOrder(predicted[e]) * kSigmaWeight;
  }
  fixed::Lane2 dz[3][4];
  fixed::Lane2 dx[4][4];
#pragma GCC unroll 16
  for (int h = 0; h < 4; ++h) {
#pragma GCC unroll 16
    for (int e = 0; e < 3; ++e) {
      dz[e][h] = predicted[e][h] - zPred[e];
    }
#pragma GCC unroll 16
    for (int e = 0; e < 4; ++e) {
      dx[e][h] = points.lanes[e][h] - xPred[e];
    }
  }
  Mat3 pzz;
#pragma GCC unroll 16
  for (int r = 0; r < 3; ++r) {
#pragma GCC unroll 16
    for (int c = r; c < 3; ++c) {
      fixed::Lane2 products[4];
#pragma GCC unroll 16
      for (int h = 0; h < 4; ++h) {
        products[h] = dz[r][h] * dz[c][h];
      }
      pzz[r * 3 + c] = fixed::SumInPointOrder(products) * kSigmaWeight;
      pzz[c * 3 + r] = pzz[r * 3 + c];
    }
  }
  std::array<double, 12> pxz;  // 4 x 3, row-major
#pragma GCC unroll 16
  for (int r = 0; r < 4; ++r) {
#pragma GCC unroll 16
    for (int c = 0; c < 3; ++c) {
      fixed::Lane2 products[4];
#pragma GCC unroll 16
      for (int h = 0; h < 4; ++h) {
        products[h] = dx[r][h] * dz[c][h];
      }
      pxz[r * 3 + c] = fixed::SumInPointOrder(products) * kSigmaWeight;
    }
  }
  AssertState(fixed::AllFinite(pzz) && fixed::AnyNonZero(pzz));
  const double noise = variance_(i);
  AssertState(std::isfinite(noise));
#pragma GCC unroll 16
  for (int e = 0; e < 3; ++e) {
    pzz[e * 4] += noise;
  }
  AssertState(fixed::AnyNonZero(pzz));
  AssertState(fixed::AllFinite(pxz));
  const Mat3 pzzInverse = Inverse<3>(pzz, "Pzz");
  std::array<double, 12> gain{};
#pragma GCC unroll 16
  for (int r = 0; r < 4; ++r) {
#pragma GCC unroll 16
    for (int c = 0; c < 3; ++c) {
#pragma GCC unroll 16
      for (int k = 0; k < 3; ++k) {
        gain[r * 3 + c] += pxz[r * 3 + k] * pzzInverse[k * 3 + c];
      }
    }
  }
  AssertState(fixed::AllFinite(gain));
  const Vec3 innovation{acc_(i, 0) - zPred[0], acc_(i, 1) - zPred[1], acc_(i, 2) - zPred[2]};
  Vec4 updated = xPred;
#pragma GCC unroll 16
  for (int r = 0; r < 4; ++r) {
#pragma GCC unroll 16
    for (int c = 0; c < 3; ++c) {
      updated[r] += gain[r * 3 + c] * innovation[c];
    }
  }
  const double updatedNorm = fixed::Norm(updated);
  AssertState(fixed::AllFinite(updated) && updatedNorm > 0.0);
#pragma GCC unroll 16
  for (double& e : updated) {
    e /= updatedNorm;
  }
  x = updated;
  // P = PPred - K Pzz K', made exactly symmetric so that rounding cannot
  // cost it its Cholesky factor.
  std::array<double, 12> gainPzz{};
#pragma GCC unroll 16
  for (int r = 0; r < 4; ++r) {
#pragma GCC unroll 16
    for (int c = 0; c < 3; ++c) {
#pragma GCC unroll 16
      for (int k = 0; k < 3; ++k) {
        gainPzz[r * 3 + c] += gain[r * 3 + k] * pzz[k * 3 + c];
      }
    }
  }
  Mat4 full;
#pragma GCC unroll 16
  for (int r = 0; r < 4; ++r) {
#pragma GCC unroll 16
    for (int c = 0; c < 4; ++c) {
      double s = 0.0;
#pragma GCC unroll 16
      for (int k = 0; k < 3; ++k) {
        s += gainPzz[r * 3 + k] * gain[c * 3 + k];
      }
      full[r * 4 + c] = pPred[r * 4 + c] - s;
    }
  }
#pragma GCC unroll 16
  for (int r = 0; r < 4; ++r) {
#pragma GCC unroll 16
    for (int c = 0; c < 4; ++c) {
      p[r * 4 + c] = (full[r * 4 + c] + full[c * 4 + r]) / 2.0;
    }
  }
  AssertState(fixed::AllFinite(p) && fixed::AnyNonZero(p));
  if (series != nullptr) {
#pragma GCC unroll 16
    for (int e = 0; e < 4; ++e) {
      series->qHat(i, e) = x[e];
      series->qHatSigma(i, e) = std::sqrt(p[e * 5]);
    }
#pragma GCC unroll 16
    for (int e = 0; e < 3; ++e) {
      series->accelerometersHat(i, e) = zPred[e];
      series->accelerometersHatSigma(i, e) = std::sqrt(pzz[e * 4]);
    }
  }
}

void Filter::Smooth(arma::uword i, const Vec4& xPred, const Mat4& pPred, RunResult& result) {
  const double* record = ForwardRecord(i);
  const Vec4 xf{record[0], record[1], record[2], record[3]};
  const Mat4 pf = Unpack(record + 4);
  // q and -q are one rotation; averaging them would cancel the estimate.
  Vec4 xb = xPred;
  if (xb[0] * xf[0] + xb[1] * xf[1] + xb[2] * xf[2] + xb[3] * xf[3] < 0.0) {
#pragma GCC unroll 16
    for (double& e : xb) {
      e = -e;
    }
  }
  const Mat4 pfInverse = Inverse<4>(pf, "Pf");
  const Mat4 pbInverse = Inverse<4>(pPred, "Pb");
  Mat4 information;
#pragma GCC unroll 16
  for (int e = 0; e < 16; ++e) {
    information[e] = pfInverse[e] + pbInverse[e];
  }
  const Mat4 ps = Inverse<4>(information, "Pf^-1 + Pb^-1");
  Vec4 weighted{};
#pragma GCC unroll 16
  for (int r = 0; r < 4; ++r) {
#pragma GCC unroll 16
    for (int c = 0; c < 4; ++c) {
      weighted[r] += pfInverse[r * 4 + c] * xf[c] + pbInverse[r * 4 + c] * xb[c];
    }
  }
  Vec4 xs{};
#pragma GCC unroll 16
  for (int r = 0; r < 4; ++r) {
#pragma GCC unroll 16
    for (int c = 0; c < 4; ++c) {
      xs[r] += ps[r * 4 + c] * weighted[c];
    }
  }
  AssertState(fixed::AllFinite(xs));
  AssertState(fixed::Norm(xs) > 0.0);
#pragma GCC unroll 16
  for (int e = 0; e < 4; ++e) {
    result.smoothed(i, e) = xs[e];
  }
  if (i == 0) {
    result.smoothedCovarianceFirst = ps;
  }
  if (settings_.detailsFile) {
#pragma GCC unroll 16
    for (int e = 0; e < 4; ++e) {
      result.smoothedSigma(i, e) = std::sqrt(ps[e * 5]);
    }
  }
}

}  // namespace qumo::orientation_track
