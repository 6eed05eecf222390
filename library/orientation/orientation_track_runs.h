// One run of the orientation tracker's filter over a segment: the forward
// sigma-point pass, the backward pass and the two-filter smoother, with the
// Cholesky repair of the first run. Internal to the tracker; its tests drive a
// run directly to reach the paths that real data reach only rarely.
#pragma once

#include <armadillo>
#include <memory>
#include <vector>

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

class Filter {
 public:
  // Reads the settings of `tracker`; the data must outlive the filter.
  Filter(const OrientationTrack& tracker, const arma::mat& acc, const arma::mat& gyr, const arma::vec& variance,
         double sampleRate);

  // One run from (x0, P0). In the first run a covariance without Cholesky
  // factor is repaired; in a later run it abandons the run (complete false).
  RunResult Run(const Vec4& x0, const Mat4& p0, bool repairFactorisation);

 private:
  // S = 2 chol(P) (the sigma spread of a 4-state filter); false when the run
  // is to be abandoned.
  bool SigmaSpread(Mat4& p, Mat4& spread);

  // Lifts the diagonal until the smallest eigenvalue is clear of rounding.
  void Repair(Mat4& p) const;

  static Vec4 SigmaPoint(const Vec4& centre, const Mat4& spread, int point);

  bool Pass(bool forward, const Vec4& x0, const Mat4& p0, RunResult& result);

  void Update(arma::uword i, const Vec4& xPred, const Mat4& pPred, const Mat4& spread, Vec4& x, Mat4& p,
              PassSeries* series) const;

  // Combines the forward estimate of sample i with the backward prediction
  // of the same sample, which has not yet used that sample's measurement.
  void Smooth(arma::uword i, const Vec4& xPred, const Mat4& pPred, RunResult& result) const;

  std::shared_ptr<H5::H5File> detailsFile_;
  const arma::mat& acc_;
  const arma::mat& gyr_;
  const arma::vec& variance_;
  double fs_;
  arma::uword n_;
  Mat4 q_;
  Vec3 gravity_;
  bool repair_ = true;
  // Per sample of the forward pass: the filtered quaternion and the upper
  // triangle of its covariance, all the backward pass needs.
  std::vector<double> forwardStore_;
};

}  // namespace qumo::orientation_track
