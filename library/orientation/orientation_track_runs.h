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

#include "orientation/fixed_size_algebra.h"

namespace H5 {
class H5File;
}

namespace qumo {
class OrientationTrack;
}

namespace qumo::orientation_track {

using fixed::Mat3;
using fixed::Mat4;
using fixed::Vec3;
using fixed::Vec4;

fixed::Mat4 Identity4(double scale);

// Short-term spread of the acceleration magnitude m about its smoothed RMS:
// l = sqrt(FilterKernel(m^2, fs, meanSquareCutoff)), spread =
// FilterKernel((m - l)^2, fs, spreadCutoff), one value per row of acc (N x 3,
// m/s2); (m/s2)^2. Fails as FilterKernel fails on a series too short, and
// with INVALID_ARGUMENT when acc has other than 3 columns.
arma::vec AccelerationSpread(const arma::mat& acc, double sampleRate, double meanSquareCutoff, double spreadCutoff);

// Per-sample series of one pass, kept only when a details file is open.
struct PassSeries {
  arma::mat qHat, qHatSigma, accelerometersHat, accelerometersHatSigma;
  void Size(arma::uword n) {
    qHat.set_size(n, 4);
    qHatSigma.set_size(n, 4);
    accelerometersHat.set_size(n, 3);
    accelerometersHatSigma.set_size(n, 3);
  }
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
};

// Writes the per-sample series of a complete run below `base`:
// "/Forward" and "/Backward" each with "/Measurements/accelerometers",
// "/Measurements/accelerometersSigma", "/qHat", "/qHatSigma",
// "/accelerometersHat" and "/accelerometersHatSigma", and "/Smoothed" with
// "/qHat" and "/qHatSigma".
void WriteRunSeries(const std::shared_ptr<H5::H5File>& file, const std::string& base, const RunResult& run,
                    const arma::mat& acc, const arma::vec& variance);

class Filter {
 public:
  // The data must outlive the filter: acc, gyr N x 3 and variance N (the
  // accelerometer's measurement variance per sample), all of equal length.
  Filter(FilterSettings settings, const arma::mat& acc, const arma::mat& gyr, const arma::vec& variance,
         double sampleRate);
  // Reads the settings of `tracker`.
  Filter(const OrientationTrack& tracker, const arma::mat& acc, const arma::mat& gyr, const arma::vec& variance,
         double sampleRate);

  // One run from (x0, P0). With `repairFactorisation` a covariance without
  // Cholesky factor is repaired; without it the run is abandoned (complete
  // false). A failed check raises INVALID_OBJECT from the settings' function.
  // The smoothed estimate is written over `storage` (resized to N x 4) only
  // when the run completes; an abandoned run hands `storage` back unchanged
  // as its `smoothed`. An earlier run's estimate passed here is kept for a
  // run that may fail, and its memory serves the run that does not.
  RunResult Run(const Vec4& x0, const Mat4& p0, bool repairFactorisation, arma::mat storage = arma::mat());

 private:
  // S = 2 chol(P) (the sigma spread of a 4-state filter); false when the run
  // is to be abandoned.
  bool SigmaSpread(Mat4& p, Mat4& spread);

  // Lifts the diagonal until the smallest eigenvalue is clear of rounding.
  void Repair(Mat4& p) const;

  bool Pass(bool forward, const Vec4& x0, const Mat4& p0, RunResult& result);

  void Update(arma::uword i, const Vec4& xPred, const Mat4& pPred, const Mat4& spread, Vec4& x, Mat4& p,
              PassSeries* series) const;

  // Combines the forward estimate of sample i with the backward prediction
  // of the same sample, which has not yet used that sample's measurement;
  // the smoothed quaternion replaces the forward one in the store, which the
  // backward pass does not read again.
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
  const arma::mat& acc_;
  const arma::mat& gyr_;
  const arma::vec& variance_;
  double fs_;
  arma::uword n_;
  Mat4 q_;
  bool repair_ = true;
  // One column per sample of the forward pass: the filtered quaternion and
  // the upper triangle of its covariance, all the backward pass needs; the
  // backward pass puts the smoothed quaternion in their place. Left
  // uninitialised: the forward pass writes every record before the backward
  // pass reads it, and clearing a day's worth would cost a pass of its own.
  arma::mat forwardStore_;
};

}  // namespace qumo::orientation_track
