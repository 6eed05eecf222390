// The orientation tracker's estimation: a quaternion sigma-point filter run
// forward and then backward over the segment, the backward predictions
// combined with the forward estimates by a two-filter smoother; the whole
// procedure runs twice, the second time from the first run's smoothed start.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include <armadillo>

#include "foundation/log.h"
#include "foundation/message.h"
#include "numeric/kernel_filter.h"
#include "orientation/fixed_size_algebra.h"
#include "orientation/orientation_track.h"
#include "orientation/orientation_track_models.h"
#include "recording/hdf_datasets.h"
#include "recording/monitor_set.h"

namespace qumo {
namespace {

using fixed::Mat3;
using fixed::Mat4;
using fixed::Vec3;
using fixed::Vec4;

const char* const kTrackName = "qumo::OrientationTrack::Track()";

constexpr int kSigmaPoints = 8;
constexpr double kSigmaWeight = 1.0 / kSigmaPoints;
// Covariance at the start of the first forward pass: the start knows nothing.
constexpr double kInitialVariance = 100.0;
// Covariance at the start of every backward pass, around the forward end.
constexpr double kBackwardStartDeviation = 0.1;
// A perfectly constant acceleration magnitude gives a spread of zero, and an
// update with zero measurement noise collapses the covariance to a singular
// matrix; real sensors stay far above this floor, (m/s2)^2.
constexpr double kMinimumMeasurementVariance = 1e-6;
// Repair of a covariance that lost positive definiteness through rounding.
constexpr double kRepairEigenvalueLimit = 1000.0 * DBL_EPSILON;
constexpr double kRepairMinimumStep = 1e-5 * 1e-5;
// Elements of the upper triangle of a 4 x 4 symmetric matrix.
constexpr std::size_t kPackedCovariance = 10;
constexpr std::size_t kForwardRecord = 4 + kPackedCovariance;

Mat4 Identity4(double scale) {
  Mat4 m{};
  for (int i = 0; i < 4; ++i) {
    m[i * 5] = scale;
  }
  return m;
}

void Pack(const Mat4& m, double* out) {
  std::size_t k = 0;
  for (int r = 0; r < 4; ++r) {
    for (int c = r; c < 4; ++c) {
      out[k++] = m[r * 4 + c];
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

void AssertState(bool condition, const std::shared_ptr<H5::H5File>& detailsFile) {
  AssertCondition(condition, kTrackName, nullptr, detailsFile, INVALID_OBJECT);
}

template <std::size_t N>
std::array<double, N * N> Inverse(const std::array<double, N * N>& m, const char* matrixName,
                                  const std::shared_ptr<H5::H5File>& detailsFile) {
  std::array<double, N * N> inverse;
  AssertCondition(fixed::Invert<N>(m, inverse), kTrackName, nullptr, detailsFile, INVALID_OBJECT,
                  std::string(matrixName) + " is singular.");
  return inverse;
}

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
  Filter(const OrientationTrack& tracker, const arma::mat& acc, const arma::mat& gyr, const arma::vec& variance,
         double sampleRate)
      : detailsFile_(tracker.detailsFile),
        acc_(acc),
        gyr_(gyr),
        variance_(variance),
        fs_(sampleRate),
        n_(acc.n_rows),
        q_(Identity4(tracker.gyroscopeNoise)),
        gravity_{tracker.gravityVector(0), tracker.gravityVector(1), tracker.gravityVector(2)},
        forwardStore_(n_ * kForwardRecord) {}

  // One run from (x0, P0). In the first run a covariance without Cholesky
  // factor is repaired; in a later run it abandons the run (complete false).
  RunResult Run(const Vec4& x0, const Mat4& p0, bool repairFactorisation) {
    repair_ = repairFactorisation;
    RunResult result;
    const bool keepSeries = detailsFile_ != nullptr;
    if (keepSeries) {
      result.forward.Size(n_);
      result.backward.Size(n_);
      result.smoothedSigma.set_size(n_, 4);
    }
    result.smoothed.set_size(n_, 4);
    if (!Pass(true, x0, p0, result)) {
      return result;
    }
    const double* last = &forwardStore_[(n_ - 1) * kForwardRecord];
    const Vec4 backwardStart{last[0], last[1], last[2], last[3]};
    if (!Pass(false, backwardStart, Identity4(kBackwardStartDeviation * kBackwardStartDeviation), result)) {
      return result;
    }
    result.complete = true;
    return result;
  }

 private:
  // S = 2 chol(P) (the sigma spread of a 4-state filter); false when the run
  // is to be abandoned.
  bool SigmaSpread(Mat4& p, Mat4& spread) {
    if (!fixed::CholeskyUpper<4>(p, spread)) {
      if (!repair_) {
        return false;
      }
      Repair(p);
      AssertCondition(fixed::CholeskyUpper<4>(p, spread), kTrackName, nullptr, detailsFile_, INVALID_OBJECT,
                      "Covariance is not positive definite after repair.");
    }
    for (double& e : spread) {
      e *= 2.0;
    }
    return true;
  }

  // Lifts the diagonal until the smallest eigenvalue is clear of rounding.
  void Repair(Mat4& p) const {
    for (;;) {
      const arma::mat m(p.data(), 4, 4);  // symmetric, so the storage order does not matter
      arma::vec eigenvalues;
      AssertCondition(arma::eig_sym(eigenvalues, m), kTrackName, nullptr, detailsFile_, INVALID_OBJECT,
                      "Covariance has no eigen-decomposition.");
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

  static Vec4 SigmaPoint(const Vec4& centre, const Mat4& spread, int point) {
    const int row = point / 2;
    const double sign = point % 2 == 0 ? 1.0 : -1.0;
    return {centre[0] + sign * spread[row * 4 + 0], centre[1] + sign * spread[row * 4 + 1],
            centre[2] + sign * spread[row * 4 + 2], centre[3] + sign * spread[row * 4 + 3]};
  }

  bool Pass(bool forward, const Vec4& x0, const Mat4& p0, RunResult& result) {
    PassSeries* series = detailsFile_ ? (forward ? &result.forward : &result.backward) : nullptr;
    Vec4 x = x0;
    Mat4 p = p0;
    Mat4 spread;
    for (arma::uword k = 0; k < n_; ++k) {
      const arma::uword i = forward ? k : n_ - 1 - k;
      Vec4 xPred = x0;
      Mat4 pPred = p0;
      if (k > 0) {
        if (!SigmaSpread(p, spread)) {
          return false;
        }
        const arma::uword previous = forward ? i - 1 : i + 1;
        const Vec3 rate{(gyr_(previous, 0) + gyr_(i, 0)) / 2.0, (gyr_(previous, 1) + gyr_(i, 1)) / 2.0,
                        (gyr_(previous, 2) + gyr_(i, 2)) / 2.0};
        const Vec4 increment = orientation_track::RotationIncrement(rate, fs_, forward);
        std::array<Vec4, kSigmaPoints> propagated;
        Vec4 mean{};
        for (int j = 0; j < kSigmaPoints; ++j) {
          propagated[j] = orientation_track::Propagate(SigmaPoint(x, spread, j), increment);
          for (int e = 0; e < 4; ++e) {
            mean[e] += propagated[j][e];
          }
        }
        for (double& e : mean) {
          e *= kSigmaWeight;
        }
        const double meanNorm = fixed::Norm(mean);
        AssertState(meanNorm > 0.0, detailsFile_);
        xPred = {mean[0] / meanNorm, mean[1] / meanNorm, mean[2] / meanNorm, mean[3] / meanNorm};
        pPred.fill(0.0);
        for (int j = 0; j < kSigmaPoints; ++j) {
          Vec4 d;
          for (int e = 0; e < 4; ++e) {
            d[e] = propagated[j][e] - xPred[e];
          }
          for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
              pPred[r * 4 + c] += d[r] * d[c];
            }
          }
        }
        for (int e = 0; e < 16; ++e) {
          pPred[e] = pPred[e] * kSigmaWeight + q_[e];
        }
      }
      if (!SigmaSpread(pPred, spread)) {
        return false;
      }
      Update(i, xPred, pPred, spread, x, p, series);
      if (forward) {
        double* record = &forwardStore_[i * kForwardRecord];
        for (int e = 0; e < 4; ++e) {
          record[e] = x[e];
        }
        Pack(p, record + 4);
      } else {
        Smooth(i, xPred, pPred, result);
      }
    }
    return true;
  }

  void Update(arma::uword i, const Vec4& xPred, const Mat4& pPred, const Mat4& spread, Vec4& x, Mat4& p,
              PassSeries* series) const {
    std::array<Vec4, kSigmaPoints> points;
    std::array<Vec3, kSigmaPoints> predicted;
    Vec3 zPred{};
    for (int j = 0; j < kSigmaPoints; ++j) {
      points[j] = SigmaPoint(xPred, spread, j);
      predicted[j] = orientation_track::ExpectedGravity(points[j], gravity_);
      AssertState(fixed::AllFinite(predicted[j]), detailsFile_);
      for (int e = 0; e < 3; ++e) {
        zPred[e] += predicted[j][e];
      }
    }
    for (double& e : zPred) {
      e *= kSigmaWeight;
    }
    Mat3 pzz{};
    std::array<double, 12> pxz{};  // 4 x 3, row-major
    for (int j = 0; j < kSigmaPoints; ++j) {
      Vec3 dz;
      for (int e = 0; e < 3; ++e) {
        dz[e] = predicted[j][e] - zPred[e];
      }
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
          pzz[r * 3 + c] += dz[r] * dz[c];
        }
      }
      for (int r = 0; r < 4; ++r) {
        const double dx = points[j][r] - xPred[r];
        for (int c = 0; c < 3; ++c) {
          pxz[r * 3 + c] += dx * dz[c];
        }
      }
    }
    for (double& e : pzz) {
      e *= kSigmaWeight;
    }
    for (double& e : pxz) {
      e *= kSigmaWeight;
    }
    AssertState(fixed::AllFinite(pzz) && fixed::AnyNonZero(pzz), detailsFile_);
    const double noise = variance_(i);
    AssertState(std::isfinite(noise), detailsFile_);
    for (int e = 0; e < 3; ++e) {
      pzz[e * 4] += noise;
    }
    AssertState(fixed::AnyNonZero(pzz), detailsFile_);
    AssertState(fixed::AllFinite(pxz), detailsFile_);
    const Mat3 pzzInverse = Inverse<3>(pzz, "Pzz", detailsFile_);
    std::array<double, 12> gain{};
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 3; ++k) {
          gain[r * 3 + c] += pxz[r * 3 + k] * pzzInverse[k * 3 + c];
        }
      }
    }
    AssertState(fixed::AllFinite(gain), detailsFile_);
    const Vec3 innovation{acc_(i, 0) - zPred[0], acc_(i, 1) - zPred[1], acc_(i, 2) - zPred[2]};
    Vec4 updated = xPred;
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 3; ++c) {
        updated[r] += gain[r * 3 + c] * innovation[c];
      }
    }
    const double updatedNorm = fixed::Norm(updated);
    AssertState(fixed::AllFinite(updated) && updatedNorm > 0.0, detailsFile_);
    for (double& e : updated) {
      e /= updatedNorm;
    }
    x = updated;
    // P = PPred - K Pzz K', made exactly symmetric so that rounding cannot
    // cost it its Cholesky factor.
    std::array<double, 12> gainPzz{};
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 3; ++k) {
          gainPzz[r * 3 + c] += gain[r * 3 + k] * pzz[k * 3 + c];
        }
      }
    }
    Mat4 full;
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) {
        double s = 0.0;
        for (int k = 0; k < 3; ++k) {
          s += gainPzz[r * 3 + k] * gain[c * 3 + k];
        }
        full[r * 4 + c] = pPred[r * 4 + c] - s;
      }
    }
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) {
        p[r * 4 + c] = (full[r * 4 + c] + full[c * 4 + r]) / 2.0;
      }
    }
    AssertState(fixed::AllFinite(p) && fixed::AnyNonZero(p), detailsFile_);
    if (series != nullptr) {
      for (int e = 0; e < 4; ++e) {
        series->qHat(i, e) = x[e];
        series->qHatSigma(i, e) = std::sqrt(p[e * 5]);
      }
      for (int e = 0; e < 3; ++e) {
        series->accelerometersHat(i, e) = zPred[e];
        series->accelerometersHatSigma(i, e) = std::sqrt(pzz[e * 4]);
      }
    }
  }

  // Combines the forward estimate of sample i with the backward prediction
  // of the same sample, which has not yet used that sample's measurement.
  void Smooth(arma::uword i, const Vec4& xPred, const Mat4& pPred, RunResult& result) const {
    const double* record = &forwardStore_[i * kForwardRecord];
    const Vec4 xf{record[0], record[1], record[2], record[3]};
    const Mat4 pf = Unpack(record + 4);
    // q and -q are one rotation; averaging them would cancel the estimate.
    Vec4 xb = xPred;
    if (xb[0] * xf[0] + xb[1] * xf[1] + xb[2] * xf[2] + xb[3] * xf[3] < 0.0) {
      for (double& e : xb) {
        e = -e;
      }
    }
    const Mat4 pfInverse = Inverse<4>(pf, "Pf", detailsFile_);
    const Mat4 pbInverse = Inverse<4>(pPred, "Pb", detailsFile_);
    Mat4 information;
    for (int e = 0; e < 16; ++e) {
      information[e] = pfInverse[e] + pbInverse[e];
    }
    const Mat4 ps = Inverse<4>(information, "Pf^-1 + Pb^-1", detailsFile_);
    Vec4 weighted{};
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) {
        weighted[r] += pfInverse[r * 4 + c] * xf[c] + pbInverse[r * 4 + c] * xb[c];
      }
    }
    Vec4 xs{};
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) {
        xs[r] += ps[r * 4 + c] * weighted[c];
      }
    }
    AssertState(fixed::AllFinite(xs), detailsFile_);
    AssertState(fixed::Norm(xs) > 0.0, detailsFile_);
    for (int e = 0; e < 4; ++e) {
      result.smoothed(i, e) = xs[e];
    }
    if (i == 0) {
      result.smoothedCovarianceFirst = ps;
    }
    if (detailsFile_) {
      for (int e = 0; e < 4; ++e) {
        result.smoothedSigma(i, e) = std::sqrt(ps[e * 5]);
      }
    }
  }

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

// Measurement variance of every sample from the short-term spread of the
// acceleration magnitude about its smoothed RMS.
arma::vec MeasurementVariance(const OrientationTrack& tracker, const arma::mat& acc, double fs) {
  const arma::vec magnitude = arma::sqrt(arma::sum(arma::square(acc), 1));
  const arma::vec rms = arma::sqrt(FilterKernel(arma::vec(arma::square(magnitude)), fs,
                                                tracker.meanSquareCutoffFrequency));
  arma::vec variance = FilterKernel(arma::vec(arma::square(magnitude - rms)), fs, tracker.varianceCutoffFrequency);
  variance = tracker.accelerometerVarianceScale * variance + tracker.accelerometerVarianceOffset;
  variance.transform([](double v) { return std::max(v, kMinimumMeasurementVariance); });
  return variance;
}

// Each accelerometer sample rotated into earth axes by the pass's estimate,
// minus the expected reading at rest.
arma::mat EarthFrameAccelerations(const arma::mat& qHat, const arma::mat& acc, const arma::vec& gravity) {
  arma::mat earth(acc.n_rows, 3);
  for (arma::uword u = 0; u < acc.n_rows; ++u) {
    const Mat3 r = fixed::RotationMatrix(fixed::Normalised({qHat(u, 0), qHat(u, 1), qHat(u, 2), qHat(u, 3)}));
    for (int row = 0; row < 3; ++row) {
      earth(u, row) = r[row * 3] * acc(u, 0) + r[row * 3 + 1] * acc(u, 1) + r[row * 3 + 2] * acc(u, 2) -
                      gravity(row);
    }
  }
  return earth;
}

void WriteRunDetails(const OrientationTrack& tracker, const RunResult& run, const arma::mat& acc,
                     const arma::vec& variance) {
  const std::string locationName = monitors::GetLocationString(tracker.location);
  const std::string base = tracker.detailsPath + "/Orientations/" + locationName;
  const arma::vec sigma = arma::sqrt(variance);
  for (const bool forward : {true, false}) {
    const std::string pass = forward ? "Forward" : "Backward";
    const PassSeries& series = forward ? run.forward : run.backward;
    const std::string prefix = base + "/" + pass;
    hdf::WriteH5DataSet(tracker.detailsFile, prefix + "/Measurements/accelerometers", acc);
    hdf::WriteH5DataSet(tracker.detailsFile, prefix + "/Measurements/accelerometersSigma", sigma);
    hdf::WriteH5DataSet(tracker.detailsFile, prefix + "/qHat", series.qHat);
    hdf::WriteH5DataSet(tracker.detailsFile, prefix + "/qHatSigma", series.qHatSigma);
    hdf::WriteH5DataSet(tracker.detailsFile, prefix + "/accelerometersHat", series.accelerometersHat);
    hdf::WriteH5DataSet(tracker.detailsFile, prefix + "/accelerometersHatSigma", series.accelerometersHatSigma);
    if (!forward) {
      hdf::WriteH5DataSet(tracker.detailsFile, base + "/Smoothed/qHat", run.smoothed);
      hdf::WriteH5DataSet(tracker.detailsFile, base + "/Smoothed/qHatSigma", run.smoothedSigma);
    }
    hdf::WriteH5DataSet(tracker.detailsFile,
                        tracker.detailsPath + "/Acceleration Earth Frame/" + locationName + "/acceleration" + pass,
                        EarthFrameAccelerations(series.qHat, acc, tracker.gravityVector));
  }
}

}  // namespace

void OrientationTrack::Track() {
  QUMO_LOG_INFO << "Entering " << "void qumo::OrientationTrack::Track()";
  const arma::uword n = monitorSet.GetNoSamples();
  const double fs = monitorSet.sampleRate;
  const arma::mat acc = monitorSet.GetSensorData(location, monitors::Accelerometer);
  const arma::mat gyr = monitorSet.GetSensorData(location, monitors::Gyroscope);
  AssertCondition(acc.n_rows == n && gyr.n_rows == n && acc.n_cols == 3 && gyr.n_cols == 3, kTrackName, nullptr,
                  detailsFile, INVALID_OBJECT);
  const arma::vec variance = MeasurementVariance(*this, acc, fs);

  Filter filter(*this, acc, gyr, variance, fs);
  RunResult first = filter.Run({1.0, 0.0, 0.0, 0.0}, Identity4(kInitialVariance), true);
  if (detailsFile) {
    WriteRunDetails(*this, first, acc, variance);
  }
  const Vec4 secondStart{first.smoothed(0, 0), first.smoothed(0, 1), first.smoothed(0, 2), first.smoothed(0, 3)};
  RunResult second = filter.Run(secondStart, first.smoothedCovarianceFirst, false);
  if (second.complete) {
    if (detailsFile) {
      WriteRunDetails(*this, second, acc, variance);
    }
    orientation = std::move(second.smoothed);
  } else {
    QUMO_LOG_WARNING << kTrackName
                     << ": a covariance of the second run has no Cholesky factor; keeping the first run's estimate.";
    orientation = std::move(first.smoothed);
  }
  QUMO_LOG_INFO << "Leaving  " << kTrackName;
}

}  // namespace qumo
