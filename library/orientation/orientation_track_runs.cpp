/*
 * Runs a sigma-point filter forward and backward over a segment and blends both directions into a
 * smoothed quaternion for every sample, or for the first alone. Run() calls Pass() once per
 * direction, Pass() calls Step() per sample, and the backward pass hands its predictions to
 * Smooth(). Smooth() needs the forward estimate of the same sample, so the forward pass keeps
 * records of the late samples and one checkpoint per block of the earlier ones, from which
 * ForwardRecord() repeats the steps. Records are released as the backward pass descends, so
 * samples must be asked for in falling order.
 */
#include "orientation/orientation_track_runs.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <utility>

#include "foundation/message.h"
#include "hdf/details_group.h"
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

// Covariance at the start of every backward pass, around the forward end.
constexpr double kBackwardStartDeviation = 0.1;
// Repair of a covariance that lost positive definiteness through rounding.
constexpr double kRepairEigenvalueLimit = 1000.0 * DBL_EPSILON;
// Floor of the repair step, needed when the smallest diagonal element is zero or negative and
// could not lift the matrix by itself.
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
  // The minimum of 1 puts the last sample among the kept records even for very short segments.
  // With n = 1050, blocks of 100 and 200 records always kept, 262 are wanted, and rounding 788
  // down to a block boundary keeps everything from sample 700.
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
  // Unpack() relies on this order. Element (1, 2) of the covariance lands in record[9], which
  // Unpack() sees as in[5] because it is given the address after the quaternion.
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

// Copies the noise and gravity when the filter is built; changing them on the tracker afterwards
// does not affect a filter that already exists.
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

// Keeps pointers into the matrix's own memory, so that matrix must outlive this object and must
// not be resized meanwhile. The pointers are filled for three columns only; users check n_cols
// before reading through them.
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
    // Index i * 5 walks the diagonal of a row-by-row 4 x 4 matrix: 0, 5, 10, 15.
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
  // The root of this low-passed square is the smoothed RMS. It is a vector of its own, which frees
  // `squares` for reuse in the next loop.
  const arma::vec meanSquare = FilterKernel(squares, sampleRate, meanSquareCutoff);
  for (arma::uword i = 0; i < n; ++i) {
    const double deviation = magnitude[i] - std::sqrt(meanSquare[i]);
    // A magnitude of 10.8 against an RMS of 9.8 contributes 1.0, and so does one of 8.8: the sign
    // is lost, only the size of the fluctuation counts.
    squares[i] = deviation * deviation;
  }
  return FilterKernel(squares, sampleRate, spreadCutoff);
}

void WriteRunSeries(const DetailsGroup& base, const RunResult& run, const arma::mat& acc, const arma::vec& variance) {
  if (!base.IsOpen()) {
    return;
  }
  // The variance already includes the measurement noise settings; its root is written so that it
  // has the unit of the accelerometer data. Both passes get the same measurements, as they filter
  // the same samples.
  const arma::vec sigma = arma::sqrt(variance);
  for (const bool forward : {true, false}) {
    const PassSeries& series = forward ? run.forward : run.backward;
    const DetailsGroup pass = base.Child(forward ? "Forward" : "Backward");
    pass.Write("Measurements/accelerometers", acc);
    pass.Write("Measurements/accelerometersSigma", sigma);
    pass.Write("qHat", series.qHat);
    pass.Write("qHatSigma", series.qHatSigma);
    pass.Write("accelerometersHat", series.accelerometersHat);
    pass.Write("accelerometersHatSigma", series.accelerometersHatSigma);
  }
  const DetailsGroup smoothed = base.Child("Smoothed");
  smoothed.Write("qHat", run.smoothed);
  smoothed.Write("qHatSigma", run.smoothedSigma);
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
  // The loops index the signals and the variance without further length checks, so mismatched or
  // empty input has to stop here.
  AssertState(n_ > 0 && acc.n_cols == 3 && gyr.n_rows == n_ && gyr.n_cols == 3 && variance.n_elem == n_);
  ends_.set_size(kForwardRecord, 2);
  // The first kept sample lies on a block boundary, so the division is exact: with 700 and blocks
  // of 100 there are 7 checkpoints.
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
    // Asserting inside the failed branch avoids building the message string for every inversion of
    // the per-sample loop.
    AssertCondition(false, settings_.functionName, settings_.outputFile, settings_.detailsFile, INVALID_OBJECT,
                    std::string(matrixName) + " is singular.");
  }
  return inverse;
}

RunResult Filter::Run(const Vec4& x0, const Mat4& p0, bool repairFactorisation, arma::mat storage,
                      Smoothing smoothing) {
  // With repair on, a covariance without a Cholesky factor is lifted until it has one; with repair
  // off, the pass stops and the result comes back without `complete` being set, leaving the choice
  // of a fallback to the caller.
  repair_ = repairFactorisation;
  RunResult result;
  result.smoothed = std::move(storage);
  const bool keepSeries = settings_.detailsFile != nullptr;
  everySample_ = smoothing == Smoothing::EverySample || keepSeries;
  if (keepSeries) {
    result.forward.Size(n_);
    result.backward.Size(n_);
    result.smoothedSigma.set_size(n_, 4);
  }
  if (!Pass(true, x0, p0, result)) {
    return result;
  }
  // The backward pass starts from the forward estimate of the last sample, but with its own
  // variance of 0.1 squared, 0.01, instead of the forward covariance.
  const double* last = ForwardRecord(n_ - 1);
  const Vec4 backwardStart{last[0], last[1], last[2], last[3]};
  // Sized only after the forward pass, so storage passed in with n rows and 4 columns is reused
  // and the backward pass overwrites it from the last row up.
  result.smoothed.set_size(everySample_ ? n_ : 1, 4);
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
    // Changes the caller's covariance as well as the factor, so the prediction or update that
    // follows works with the matrix the points were drawn from.
    Repair(p);
    AssertState(fixed::CholeskyUpper<4>(p, spread), "Covariance is not positive definite after repair.");
  }
  for (double& e : spread) {
    // An uncorrelated variance of 0.01 has a factor of 0.1 and gives a spread of 0.2.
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
    // Written as a negation so that a NaN minimum also leaves the loop; the second factorisation
    // in SigmaSpread() then decides.
    if (!(eigenvalues.min() < kRepairEigenvalueLimit)) {
      return;
    }
    double smallestDiagonal = p[0];
    for (int i = 1; i < 4; ++i) {
      smallestDiagonal = std::min(smallestDiagonal, p[i * 5]);
    }
    // Adding one value to the whole diagonal raises each eigenvalue by that value and keeps the
    // eigenvectors. A smallest element of 0.25 becomes 0.5, then 1; one of zero starts with 1e-10
    // and doubles from there.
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
    // No block has the index n_, so this marks the store as empty. Without it a second run could
    // read records computed by the first.
    blockInStore_ = n_;
    keptBlocks_.clear();
    if (everySample_) {
      // Reserved: a growing vector would copy the blocks it holds.
      keptBlocks_.reserve((n_ - keptFrom_ + storeBlock_ - 1) / storeBlock_);
      for (arma::uword first = keptFrom_; first < n_; first += storeBlock_) {
        // The last block may be shorter: 1050 samples kept from 700 need three blocks of 100 and
        // one of 50.
        keptBlocks_.emplace_back(kForwardRecord, std::min(storeBlock_, n_ - first), arma::fill::none);
      }
    }
  }
  PassState state = start;
  Vec4 xPred;
  Mat4 pPred;
  for (arma::uword k = 0; k < n_; ++k) {
    // k counts steps in the direction of the pass and i is the sample: with 5 samples, backward
    // step 0 handles sample 4.
    const arma::uword i = forward ? k : n_ - 1 - k;
    if (forward && everySample_ && i < keptFrom_ && i % storeBlock_ == 0) {
      // Saved before the step, so it holds the state after sample i - 1, which is what repeating
      // the block from sample i needs.
      checkpoints_[i / storeBlock_] = state;
    }
    if (!Step(forward, k, start, state, xPred, pPred, series)) {
      return false;
    }
    if (!forward) {
      if (everySample_ || i == 0) {
        // Gets the backward prediction, not the updated state, because the forward record already
        // contains accelerometer sample i. The last sample differs: its prediction is the pass's
        // start, taken from the forward end.
        Smooth(i, xPred, pPred, result);
      }
    } else if (everySample_ ? i >= keptFrom_ : i == 0 || i == n_ - 1) {
      WriteRecord(state.x, state.p, KeptRecord(i));
    }
  }
  return true;
}

double* Filter::KeptRecord(arma::uword i) {
  if (!everySample_) {
    // Without every-sample smoothing only the first and last records exist, in columns 0 and 1.
    return ends_.colptr(i == 0 ? 0 : 1);
  }
  const arma::uword offset = i - keptFrom_;
  return keptBlocks_[offset / storeBlock_].colptr(offset % storeBlock_);
}

const double* Filter::ForwardRecord(arma::uword i) {
  if (!everySample_ || i >= keptFrom_) {
    if (everySample_) {
      // Frees the block after the one being read, so a later request for a higher sample would
      // find its memory gone. With blocks of 100 kept from 700, asking for sample 899 releases
      // block 2, samples 900 to 999.
      const arma::uword above = (i - keptFrom_) / storeBlock_ + 1;
      if (above < keptBlocks_.size()) {
        keptBlocks_[above].reset();
      }
    }
    return KeptRecord(i);
  }
  if (!keptBlocks_.empty()) {
    // Below the kept range the lowest kept block is the last one still holding memory; the falling
    // order has released the others.
    keptBlocks_.front().reset();
  }
  const arma::uword block = i / storeBlock_;
  const arma::uword first = block * storeBlock_;
  // Going down, the highest sample of a block triggers the recomputation and the rest are read
  // from the store. With blocks of 100, sample 699 repeats steps 600 to 699 from checkpoint 6, and
  // 698 down to 600 cost nothing more.
  if (blockInStore_ != block) {
    // The forward pass completed from this state, so its steps complete
    // again: the series were kept the first time.
    PassState state = block == 0 ? forwardStart_ : checkpoints_[block];
    Vec4 xPred;
    Mat4 pPred;
    const arma::uword end = std::min(first + storeBlock_, keptFrom_);
    for (arma::uword k = first; k < end; ++k) {
      // The step does its work inside the assertion's argument, so this argument must be evaluated
      // in every build. Passing no series keeps details from being written twice.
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
  Mat4 spread;
  xPred = start.x;
  pPred = start.p;
  // The first step has nothing to predict from: the start itself serves as the prediction and is
  // corrected by the first sample's measurement.
  if (k > 0) {
    if (!SigmaSpread(state.p, spread)) {
      return false;
    }
    Predict(forward, i, state.x, spread, xPred, pPred);
  }
  // Points are drawn anew from the predicted covariance, so that they include the process noise
  // Predict() added.
  if (!SigmaSpread(pPred, spread)) {
    return false;
  }
  Update(i, xPred, pPred, spread, state.x, state.p, series);
  return true;
}

void Filter::Predict(bool forward, arma::uword i, const Vec4& x, const Mat4& spread, Vec4& xPred, Mat4& pPred) const {
  // Both directions average the rates at the two ends of the same interval: forward from 4 to 5
  // and backward from 5 to 4 both use samples 4 and 5, which makes the two increments inverse to
  // each other.
  const arma::uword previous = forward ? i - 1 : i + 1;
  const Vec3 rate{(gyr_(previous, 0) + gyr_(i, 0)) / 2.0, (gyr_(previous, 1) + gyr_(i, 1)) / 2.0,
                  (gyr_(previous, 2) + gyr_(i, 2)) / 2.0};
  fixed::SigmaLanes propagated = fixed::SpreadPoints(x, spread);
  PropagateEach(propagated, RotationIncrement(rate, fs_, forward));
  const Vec4 mean = fixed::MeanOfPoints(propagated);
  const double meanNorm = fixed::Norm(mean);
  // A mean of zero length has no direction to normalise; a NaN length fails this test too.
  AssertState(meanNorm > 0.0);
  xPred = fixed::DividedBy(mean, meanNorm);
  // Deviations are taken from the normalised mean, the value the filter carries on with, not from
  // the raw average.
  pPred = fixed::Sum(fixed::Covariance(fixed::DeviationsFrom(propagated, xPred)), q_);
}

void Filter::Update(arma::uword i, const Vec4& xPred, const Mat4& pPred, const Mat4& spread, Vec4& x, Mat4& p,
                    PassSeries* series) const {
  const fixed::SigmaLanes points = fixed::SpreadPoints(xPred, spread);
  fixed::SigmaLanes unitPoints = points;
  // Gravity is predicted from unit copies, while the cross covariance below uses the points as
  // drawn, because the correction is added to the unnormalised state elements.
  fixed::NormaliseEach(unitPoints);
  const fixed::PointLanes<3> predicted = ExpectedGravityEach(unitPoints, settings_.gravity);
  AssertState(fixed::AllFinite(predicted));
  const Vec3 zPred = fixed::MeanOfPoints(predicted);
  const fixed::PointLanes<3> zDeviations = fixed::DeviationsFrom(predicted, zPred);
  Mat3 pzz = fixed::Covariance(zDeviations);
  const fixed::Mat<4, 3> pxz = fixed::CrossCovariance(fixed::DeviationsFrom(points, xPred), zDeviations);
  AssertState(fixed::AllFinite(pzz) && fixed::AnyNonZero(pzz));
  const double noise = variance_(i);
  AssertState(std::isfinite(noise));
  for (int e = 0; e < 3; ++e) {
    // Index e * 4 is the diagonal of the 3 x 3 matrix. More noise means a smaller gain, so a
    // sample taken during strong movement corrects the tilt less.
    pzz[e * 4] += noise;
  }
  AssertState(fixed::AnyNonZero(pzz));
  AssertState(fixed::AllFinite(pxz));
  const fixed::Mat<4, 3> gain = fixed::Product<4, 3, 3>(pxz, Inverse<3>(pzz, "Pzz"));
  AssertState(fixed::AllFinite(gain));
  const Vec3 innovation{acc_(i, 0) - zPred[0], acc_(i, 1) - zPred[1], acc_(i, 2) - zPred[2]};
  const Vec4 updated = fixed::PlusProduct(xPred, gain, innovation);
  const double updatedNorm = fixed::Norm(updated);
  AssertState(fixed::AllFinite(updated) && updatedNorm > 0.0);
  // The additive correction leaves the unit sphere, so the quaternion is brought back to length 1
  // before the next prediction.
  x = fixed::DividedBy(updated, updatedNorm);
  // P = PPred - K Pzz K', made exactly symmetric so that rounding cannot
  // cost it its Cholesky factor.
  const fixed::Mat<4, 3> gainPzz = fixed::Product<4, 3, 3>(gain, pzz);
  p = fixed::Symmetrised<4>(fixed::Difference(pPred, fixed::ProductTransposed<4, 3, 4>(gainPzz, gain)));
  AssertState(fixed::AllFinite(p) && fixed::AnyNonZero(p));
  if (series != nullptr) {
    // pzz contains the measurement noise by now, so the recorded deviation is that of the
    // innovation, not of the predicted gravity alone.
    series->Record(i, x, p, zPred, pzz);
  }
}

void Filter::Smooth(arma::uword i, const Vec4& xPred, const Mat4& pPred, RunResult& result) {
  const double* record = ForwardRecord(i);
  const Vec4 xf{record[0], record[1], record[2], record[3]};
  const Mat4 pf = Unpack(record + 4);
  // q and -q are one rotation; averaging them would cancel the estimate.
  const Vec4 xb = fixed::Dot(xPred, xf) < 0.0 ? fixed::Negated(xPred) : xPred;
  const Mat4 pfInverse = Inverse<4>(pf, "Pf");
  const Mat4 pbInverse = Inverse<4>(pPred, "Pb");
  // Each direction is weighted by its inverse covariance. In one dimension, variances of 0.01 and
  // 0.03 give weights of 0.75 and 0.25 and a smoothed variance of 0.0075, smaller than either.
  const Mat4 ps = Inverse<4>(fixed::Sum(pfInverse, pbInverse), "Pf^-1 + Pb^-1");
  const Vec4 xs = fixed::Product<4, 4, 1>(ps, fixed::PairedProductSum(pfInverse, xf, pbInverse, xb));
  AssertState(fixed::AllFinite(xs));
  AssertState(fixed::Norm(xs) > 0.0);
  for (int e = 0; e < 4; ++e) {
    result.smoothed(i, e) = xs[e];
  }
  if (i == 0) {
    // Kept for the caller, which can start another run from the smoothed first sample and this
    // covariance.
    result.smoothedCovarianceFirst = ps;
  }
  if (settings_.detailsFile) {
    const Vec4 sigma = fixed::DiagonalRoots<4>(ps);
    for (int e = 0; e < 4; ++e) {
      result.smoothedSigma(i, e) = sigma[e];
    }
  }
}

// Stores standard deviations, the roots of the covariance diagonals. Size() must have been called
// for the whole segment first, since rows are written by sample index in either direction.
void PassSeries::Record(arma::uword i, const Vec4& x, const Mat4& p, const Vec3& zPred, const Mat3& pzz) {
  const Vec4 xSigma = fixed::DiagonalRoots<4>(p);
  const Vec3 zSigma = fixed::DiagonalRoots<3>(pzz);
  for (int e = 0; e < 4; ++e) {
    qHat(i, e) = x[e];
    qHatSigma(i, e) = xSigma[e];
  }
  for (int e = 0; e < 3; ++e) {
    accelerometersHat(i, e) = zPred[e];
    accelerometersHatSigma(i, e) = zSigma[e];
  }
}

}  // namespace qumo::orientation_track
