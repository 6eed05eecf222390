// The orientation tracker's estimation: a quaternion sigma-point filter run
// forward and then backward over the segment, the backward predictions
// combined with the forward estimates by a two-filter smoother; the whole
// procedure runs twice, the second time from the first run's smoothed start.
#include <algorithm>
#include <armadillo>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/message.h"
#include "hdf/details_group.h"
#include "orientation/fixed_size_algebra.h"
#include "orientation/orientation_track.h"
#include "orientation/orientation_track_runs.h"
#include "recording/monitor_set.h"

namespace qumo {
namespace {

using fixed::Mat3;
using fixed::Vec4;
using orientation_track::Filter;
using orientation_track::PassSeries;
using orientation_track::RunResult;

const char* const kTrackName = "qumo::OrientationTrack::Track()";
// Covariance at the start of the first forward pass: the start knows nothing.
constexpr double kInitialVariance = 100.0;
// A perfectly constant acceleration magnitude gives a spread of zero, and an
// update with zero measurement noise collapses the covariance to a singular
// matrix; real sensors stay far above this floor, (m/s2)^2.
constexpr double kMinimumMeasurementVariance = 1e-6;

// Measurement variance of every sample from the short-term spread of the
// acceleration magnitude about its smoothed RMS.
arma::vec MeasurementVariance(const OrientationTrack& tracker, const orientation_track::SignalColumns& acc, double fs) {
  arma::vec variance = orientation_track::AccelerationSpread(acc, fs, tracker.meanSquareCutoffFrequency,
                                                             tracker.varianceCutoffFrequency);
  const double scale = tracker.accelerometerVarianceScale;
  const double offset = tracker.accelerometerVarianceOffset;
  variance.transform([scale, offset](double v) { return std::max(v * scale + offset, kMinimumMeasurementVariance); });
  return variance;
}

// Each accelerometer sample rotated into earth axes by the pass's estimate,
// minus the expected reading at rest.
arma::mat EarthFrameAccelerations(const arma::mat& qHat, const arma::mat& acc, const arma::vec& gravity) {
  arma::mat earth(acc.n_rows, 3);
  for (arma::uword u = 0; u < acc.n_rows; ++u) {
    const Mat3 r = fixed::RotationMatrix(fixed::Normalised({qHat(u, 0), qHat(u, 1), qHat(u, 2), qHat(u, 3)}));
    for (int row = 0; row < 3; ++row) {
      earth(u, row) = r[row * 3] * acc(u, 0) + r[row * 3 + 1] * acc(u, 1) + r[row * 3 + 2] * acc(u, 2) - gravity(row);
    }
  }
  return earth;
}

void WriteRunDetails(const DetailsGroup& details, const OrientationTrack& tracker, const RunResult& run,
                     const arma::mat& acc, const arma::vec& variance) {
  if (!details.IsOpen()) {
    return;
  }
  const std::string locationName = monitors::GetLocationString(tracker.location);
  orientation_track::WriteRunSeries(details.Child("Orientations/" + locationName), run, acc, variance);
  const DetailsGroup earthFrame = details.Child("Acceleration Earth Frame/" + locationName);
  for (const bool forward : {true, false}) {
    const PassSeries& series = forward ? run.forward : run.backward;
    earthFrame.Write(std::string("acceleration") + (forward ? "Forward" : "Backward"),
                     EarthFrameAccelerations(series.qHat, acc, tracker.gravityVector));
  }
}

}  // namespace

void OrientationTrack::Track() {
  QUMO_LOG_INFO << "Entering void qumo::OrientationTrack::Track()";
  const arma::uword n = monitorSet.GetNoSamples();
  const double fs = monitorSet.sampleRate;
  // Read in place: a day's copies would weigh as much as the cache itself.
  const arma::subview<double> acc = monitorSet.ViewSensorData(location, monitors::Accelerometer);
  const arma::subview<double> gyr = monitorSet.ViewSensorData(location, monitors::Gyroscope);
  AssertCondition(acc.n_rows == n && gyr.n_rows == n && acc.n_cols == 3 && gyr.n_cols == 3, kTrackName, nullptr,
                  detailsFile, INVALID_OBJECT);
  const arma::vec variance = MeasurementVariance(*this, acc, fs);
  const DetailsGroup details(detailsFile, detailsPath);
  // The details data sets are written from a matrix.
  const arma::mat accWritten = details.IsOpen() ? arma::mat(acc) : arma::mat();

  Filter filter(*this, acc, gyr, variance, fs);
  const Vec4 firstStart{1.0, 0.0, 0.0, 0.0};
  // The first run only seeds the second (its smoothed start and covariance);
  // its details, when written, need all of it.
  RunResult first = filter.Run(firstStart, orientation_track::Identity4(kInitialVariance), true, arma::mat(),
                               orientation_track::Smoothing::FirstSampleOnly);
  if (details.IsOpen()) {
    WriteRunDetails(details, *this, first, accWritten, variance);
    // Written: the second run's series need the memory.
    first.forward = PassSeries();
    first.backward = PassSeries();
    first.smoothedSigma.reset();
  }
  const Vec4 secondStart{first.smoothed(0, 0), first.smoothed(0, 1), first.smoothed(0, 2), first.smoothed(0, 3)};
  // With details, the first run's estimate lends its memory to the second
  // run's.
  RunResult second = filter.Run(secondStart, first.smoothedCovarianceFirst, false, std::move(first.smoothed));
  if (second.complete) {
    WriteRunDetails(details, *this, second, accWritten, variance);
  } else {
    QUMO_LOG_WARNING << kTrackName
                     << ": a covariance of the second run has no Cholesky factor; keeping the first run's estimate.";
    // The first run's estimate is its first sample only, or the abandoned
    // run may have written over part of it; the first run, run again over
    // every sample, gives it back exactly. Its series are written already.
    second = filter.Run(firstStart, orientation_track::Identity4(kInitialVariance), true, std::move(second.smoothed));
  }
  orientation = std::move(second.smoothed);
  QUMO_LOG_INFO << "Leaving  " << kTrackName;
}

}  // namespace qumo
