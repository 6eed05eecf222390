// One run of the quaternion sigma-point filter over a series: the forward
// pass, the backward pass and the two-filter smoother, with the Cholesky
// repair of the orientation tracker's first run. Shared by the orientation
// tracker and the foot gait analyser's orientation stage, which run the same
// filter with their own measurement variances; the tracker's tests drive a
// run directly to reach the paths that real data reach only rarely.
#pragma once

#include <armadillo>
#include <memory>
#include <string>
#include <vector>

#include "orientation/fixed_size_algebra.h"

namespace H5 {
class H5File;
}

namespace qumo {
class DetailsGroup;
class OrientationTrack;
}  // namespace qumo

namespace qumo::orientation_track {

using fixed::Mat3;
using fixed::Mat4;
using fixed::Vec3;
using fixed::Vec4;

fixed::Mat4 Identity4(double scale);

// The three columns of an N x 3 signal read in place: a matrix, or a block
// of rows of one such as the recording model's cached signals, so that a
// day-long signal is not copied to be read. The data must outlive the view;
// a signal of other than 3 columns gives a view without columns (n_cols
// tells, column pointers null).
struct SignalColumns {
  SignalColumns(const arma::mat& m);              // NOLINT(google-explicit-constructor): a matrix is read as is
  SignalColumns(const arma::subview<double>& m);  // NOLINT(google-explicit-constructor): so are rows of one
  double operator()(arma::uword row, int column) const { return columns[column][row]; }
  const double* columns[3] = {nullptr, nullptr, nullptr};
  arma::uword n_rows = 0;
  arma::uword n_cols = 0;
};

// Short-term spread of the acceleration magnitude m about its smoothed RMS:
// l = sqrt(FilterKernel(m^2, fs, meanSquareCutoff)), spread =
// FilterKernel((m - l)^2, fs, spreadCutoff), one value per row of acc (N x 3,
// m/s2); (m/s2)^2. Fails as FilterKernel fails on a series too short, and
// with INVALID_ARGUMENT when acc has other than 3 columns.
arma::vec AccelerationSpread(const SignalColumns& acc, double sampleRate, double meanSquareCutoff, double spreadCutoff);

// Per-sample series of one pass, kept only when a details file is open.
struct PassSeries {
  arma::mat qHat, qHatSigma, accelerometersHat, accelerometersHatSigma;
  void Size(arma::uword n) {
    qHat.set_size(n, 4);
    qHatSigma.set_size(n, 4);
    accelerometersHat.set_size(n, 3);
    accelerometersHatSigma.set_size(n, 3);
  }
  // Row i: the updated estimate x, the square roots of the diagonals of its
  // covariance p and of the innovation covariance pzz, the predicted reading.
  void Record(arma::uword i, const Vec4& x, const Mat4& p, const Vec3& zPred, const Mat3& pzz);
};

// What one run (forward pass, backward pass, smoother) produces.
struct RunResult {
  arma::mat smoothed;  // N x 4
  Mat4 smoothedCovarianceFirst{};
  bool complete = false;
  // Only with a details file.
  PassSeries forward, backward;
  arma::mat smoothedSigma;
};

// What the owner of a filter decides: where its failures are reported and
// the constants of its models.
struct FilterSettings {
  std::string functionName;  // origination of the filter's failure messages
  std::shared_ptr<H5::H5File> outputFile;
  std::shared_ptr<H5::H5File> detailsFile;  // also: keep the per-sample series
  double processNoise = 0.0;                // added to the covariance diagonal per prediction
  Vec3 gravity{};                           // accelerometer reading at rest, earth axes
  // The forward store (see Filter): samples per checkpoint block, and the
  // forward records always kept from the forward pass (2.3 hours at 128 Hz,
  // 112 MiB); beyond those a quarter of the records is kept.
  arma::uword storeBlock = arma::uword{1} << 16;
  arma::uword alwaysKeptRecords = arma::uword{1} << 20;
};

// Writes the per-sample series of a complete run below `base`:
// "/Forward" and "/Backward" each with "/Measurements/accelerometers",
// "/Measurements/accelerometersSigma", "/qHat", "/qHatSigma",
// "/accelerometersHat" and "/accelerometersHatSigma", and "/Smoothed" with
// "/qHat" and "/qHatSigma".
void WriteRunSeries(const DetailsGroup& base, const RunResult& run, const arma::mat& acc, const arma::vec& variance);

// What a run smooths: every sample, or only the first, which is all a run
// that only seeds another needs (its smoothed start and covariance): that run
// then keeps no forward records and recomputes none.
enum class Smoothing { EverySample, FirstSampleOnly };

class Filter {
 public:
  // The data must outlive the filter: acc, gyr N x 3 and variance N (the
  // accelerometer's measurement variance per sample), all of equal length.
  Filter(FilterSettings settings, SignalColumns acc, SignalColumns gyr, const arma::vec& variance, double sampleRate);
  // Reads the settings of `tracker`.
  Filter(const OrientationTrack& tracker, SignalColumns acc, SignalColumns gyr, const arma::vec& variance,
         double sampleRate);

  // One run from (x0, P0). With `repairFactorisation` a covariance without
  // Cholesky factor is repaired; without it the run is abandoned (complete
  // false). A failed check raises INVALID_OBJECT from the settings' function.
  // The smoothed estimate is written into `storage` (resized to N x 4), row
  // by row during the backward pass, so an earlier run's estimate passed here
  // lends its memory to this run: it comes back unchanged only from a run
  // abandoned in its forward pass, partly overwritten from one abandoned in
  // its backward pass. With Smoothing::FirstSampleOnly a complete run's
  // estimate is the first sample's alone (1 x 4), the same numbers as row 0
  // of an every-sample run; with a details file every sample is smoothed all
  // the same, so that the series are whole.
  RunResult Run(const Vec4& x0, const Mat4& p0, bool repairFactorisation, arma::mat storage = arma::mat(),
                Smoothing smoothing = Smoothing::EverySample);

 private:
  // The loop state of one pass: the estimate after the last sample's update.
  struct PassState {
    Vec4 x;
    Mat4 p;
  };

  // S = 2 chol(P) (the sigma spread of a 4-state filter); false when the run
  // is to be abandoned.
  bool SigmaSpread(Mat4& p, Mat4& spread);

  // Lifts the diagonal until the smallest eigenvalue is clear of rounding.
  void Repair(Mat4& p) const;

  bool Pass(bool forward, const Vec4& x0, const Mat4& p0, RunResult& result);

  // Step k of a pass (sample i): the prediction from `state` (the start
  // itself at k = 0), then the update, which replaces `state`; false when
  // the run is abandoned.
  bool Step(bool forward, arma::uword k, const PassState& start, PassState& state, Vec4& xPred, Mat4& pPred,
            PassSeries* series);

  // The sigma points of (x, spread) turned by the mean rate of the step into
  // sample i: their mean, normalised, and covariance plus the process noise.
  void Predict(bool forward, arma::uword i, const Vec4& x, const Mat4& spread, Vec4& xPred, Mat4& pPred) const;

  // The measurement update with sample i's accelerometer.
  void Update(arma::uword i, const Vec4& xPred, const Mat4& pPred, const Mat4& spread, Vec4& x, Mat4& p,
              PassSeries* series) const;

  // Where the forward pass writes the record of sample i, for a sample whose
  // record is kept.
  double* KeptRecord(arma::uword i);

  // The forward record of sample i: kept since the forward pass, or
  // recomputed with the rest of its block from the block's checkpoint. The
  // backward pass asks for samples in falling order, and the kept block
  // above the one asked for is released then.
  const double* ForwardRecord(arma::uword i);

  // Combines the forward estimate of sample i with the backward prediction
  // of the same sample, which has not yet used that sample's measurement,
  // and writes the smoothed quaternion into row i of the result.
  void Smooth(arma::uword i, const Vec4& xPred, const Mat4& pPred, RunResult& result);

  // Raises INVALID_OBJECT when `condition` is false; inline, and the message
  // built only then, as the checks run several times per sample.
  void AssertState(bool condition, const char* text = "") const {
    if (!condition) {
      RaiseInvalidState(text);
    }
  }
  [[noreturn]] void RaiseInvalidState(const char* text) const;

  template <std::size_t N>
  std::array<double, N * N> Inverse(const std::array<double, N * N>& m, const char* matrixName) const;

  FilterSettings settings_;
  SignalColumns acc_;
  SignalColumns gyr_;
  const arma::vec& variance_;
  double fs_;
  arma::uword n_;
  Mat4 q_;
  bool repair_ = true;
  // The backward pass reads, per sample, the forward pass's filtered
  // quaternion and the upper triangle of its covariance (one column of 14
  // values). A day's worth of them would outweigh the signals, so only the
  // samples from `keptFrom_` on keep theirs from the forward pass; below
  // it the forward pass leaves one checkpoint per block, and the backward
  // pass recomputes a block's records from it when it reaches the block:
  // the same arithmetic from the same state, so the same numbers. The kept
  // records are held block by block and each block is released once the
  // backward pass is below it, so the smoothed estimate, which grows as they
  // go, takes their memory over. Left uninitialised: every record is written
  // before it is read. A run that smooths the first sample only keeps the
  // records of the first and the last sample, in `ends_`.
  arma::uword storeBlock_;
  arma::uword keptFrom_;
  bool everySample_ = true;
  std::vector<arma::mat> keptBlocks_;
  arma::mat ends_;
  PassState forwardStart_{};
  std::vector<PassState> checkpoints_;
  arma::mat blockStore_;
  arma::uword blockInStore_;
};

}  // namespace qumo::orientation_track
