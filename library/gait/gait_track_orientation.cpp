// Stage 7: the orientation of each foot sensor at every upsampled sample. A
// quaternion sigma-point filter integrates the gyroscope and corrects tilt
// with the accelerometer; it runs forward, then backward, and the backward
// predictions are combined with the stored forward estimates into the
// smoothed orientation. The accelerometer is trusted fully in the stance
// periods, where the foot is flat and still, and elsewhere the less the more
// its magnitude fluctuates. Also the diagnostic CalculateOrientationError.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "gait/gait_track.h"
#include "hdf/details_group.h"
#include "numeric/quaternion.h"
#include "orientation/orientation_track_runs.h"

namespace qumo::gt {

namespace {

const char* const kTrackOrientationName = "qumo::gt::GaitTrack::TrackOrientation()";

// The accelerometer's measurement variance of every sample of `foot`. A
// stance period outside the N samples is a broken record of an earlier stage.
arma::vec MeasurementVariance(const GaitTrack& track, const Foot& foot, arma::uword N) {
  arma::vec variance =
      track.settings.swingVarianceGain * orientation_track::AccelerationSpread(foot.accelerometers, track.sampleRate,
                                                                               track.settings.meanSquareCutoff,
                                                                               track.settings.orientationSpreadCutoff);
  for (const Segment& stance : foot.iSegments) {
    AssertCondition(stance.first >= 0, kTrackOrientationName, track.outputFile, track.detailsFile, INVALID_OBJECT);
    AssertCondition(static_cast<arma::uword>(stance.last) < N, kTrackOrientationName, track.outputFile,
                    track.detailsFile, INVALID_OBJECT);
    if (stance.first <= stance.last) {
      variance.subvec(static_cast<arma::uword>(stance.first), static_cast<arma::uword>(stance.last))
          .fill(track.settings.stanceVariance);
    }
  }
  return variance;
}

// The earth-frame series of one pass: each sample's specific force,
// acceleration and rotational velocity turned into earth axes by that pass's
// estimate (unit quaternions).
void WriteEarthFrameSeries(const GaitTrack& track, const Foot& foot, const arma::mat& qHat, const std::string& word) {
  const DetailsGroup earthFrame(track.detailsFile,
                                track.detailsPrefix + "/Earth Frame/" + monitors::GetLocationString(foot.location));
  const arma::mat specificForce = RotateVectors(foot.accelerometers, qHat);
  arma::mat acceleration = specificForce;
  acceleration.each_row() -= parameters::GravityVector().t();
  earthFrame.Write("specificForce" + word, specificForce);
  earthFrame.Write("acceleration" + word, acceleration);
  earthFrame.Write("rotationalVelocity" + word, RotateVectors(foot.gyroscopes, qHat));
}

}  // namespace

void GaitTrack::TrackOrientation() {
  const ScopedLog log(kTrackOrientationName);
  const arma::uword N = epochDays.n_rows;
  AssertCondition(nFeet <= feet.size() && std::isfinite(sampleRate) && sampleRate > 0.0, kTrackOrientationName,
                  outputFile, detailsFile, INVALID_OBJECT);
  orientation_track::FilterSettings filterSettings;
  filterSettings.functionName = kTrackOrientationName;
  filterSettings.outputFile = outputFile;
  filterSettings.detailsFile = detailsFile;
  filterSettings.processNoise = settings.processNoiseReferenceRate / sampleRate * settings.processNoiseAtReferenceRate;
  filterSettings.gravity = {parameters::GravityVector()(0), parameters::GravityVector()(1),
                            parameters::GravityVector()(2)};

  for (std::uint32_t i = 0; i < nFeet; ++i) {
    Foot& foot = feet[i];
    const DetailsGroup orientations(detailsFile,
                                    detailsPrefix + "/Orientations/" + monitors::GetLocationString(foot.location));
    orientations.Attribute("iMonitor", static_cast<double>(i));
    // Rows the filter has not produced read as unknown, not as stale values.
    foot.orientation.set_size(N, 4);
    foot.orientation.fill(std::numeric_limits<double>::quiet_NaN());
    AssertCondition(foot.accelerometers.n_rows == N && foot.accelerometers.n_cols == 3 && foot.gyroscopes.n_rows == N &&
                        foot.gyroscopes.n_cols == 3,
                    kTrackOrientationName, outputFile, detailsFile, INVALID_OBJECT);
    const arma::vec variance = MeasurementVariance(*this, foot, N);

    orientation_track::Filter filter(filterSettings, foot.accelerometers, foot.gyroscopes, variance, sampleRate);
    orientation_track::RunResult run =
        filter.Run({1.0, 0.0, 0.0, 0.0}, orientation_track::Identity4(settings.forwardInitialVariance), false);
    AssertCondition(run.complete, kTrackOrientationName, outputFile, detailsFile, INVALID_OBJECT,
                    "A covariance is not positive definite.");
    // The earth-frame series are computed for the details only.
    if (orientations.IsOpen()) {
      orientation_track::WriteRunSeries(orientations, run, foot.accelerometers, variance);
      WriteEarthFrameSeries(*this, foot, run.forward.qHat, "Forward");
      WriteEarthFrameSeries(*this, foot, run.backward.qHat, "Backward");
    }
    foot.orientation = std::move(run.smoothed);
  }
}

double GaitTrack::CalculateOrientationError(unsigned cFoot, const arma::mat& earthAcceleration) {
  static const std::string kFunctionName =
      "double qumo::gt::GaitTrack::CalculateOrientationError(unsigned int cFoot, const arma::mat "
      "&earthAcceleration)";
  const ScopedLog log(kFunctionName);
  AssertCondition(earthAcceleration.n_cols == 3, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
  std::vector<double> squaredMeans;
  for (const Stride& stride : strides) {
    AssertCondition(cFoot < stride.size(), kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
    const Step& step = stride[cFoot];
    if (step.valid != 0) {
      continue;
    }
    AssertCondition(step.iTransitionStart >= 0 && step.iTransitionStart <= step.iTransitionEnd &&
                        static_cast<arma::uword>(step.iTransitionEnd) < earthAcceleration.n_rows,
                    kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
    const arma::rowvec mean = arma::mean(earthAcceleration.rows(static_cast<arma::uword>(step.iTransitionStart),
                                                                static_cast<arma::uword>(step.iTransitionEnd)),
                                         0);
    squaredMeans.push_back(arma::dot(mean, mean));
  }
  // Without a valid step there is no error to report, not an error of zero.
  AssertCondition(!squaredMeans.empty(), kFunctionName, outputFile, detailsFile, INVALID_OBJECT,
                  "No valid step of the foot.");
  const double result = std::sqrt(arma::mean(arma::vec(squaredMeans)));
  return result;
}

}  // namespace qumo::gt
