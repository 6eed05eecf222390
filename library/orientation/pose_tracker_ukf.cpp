/*
 * Tracks the pose of one sensor by stepping a Kalman filter through a prepared recording. Track
 * checks the input, sets the start values and then, for each sample, loads `inertialSample` and
 * `anchorIndex` before it calls Filter, because the two model functions read these members instead
 * of taking them as arguments. The measurement keeps its seven entries throughout: a missing range
 * or a moving foot is expressed by a huge deviation, not by dropping entries. DetectFootStillness
 * runs once over the whole recording beforehand and supplies the weights.
 */
#include "orientation/pose_tracker_ukf.h"

#include <cmath>
#include <string>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/units.h"
#include "hdf/hdf_datasets.h"
#include "hdf/hdf_readers.h"
#include "numeric/euler_angles.h"
#include "numeric/kernel_filter.h"
#include "numeric/quaternion.h"

namespace qumo::posetrackerukf {
namespace {

constexpr char kTrackName[] =
    "void qumo::posetrackerukf::PoseTrackerUKF::Track(std::shared_ptr<H5::H5File> inputFile, "
    "std::shared_ptr<H5::H5File> outputFile, double sampleRate)";
// Made at the first call: nothing that can throw runs while the library loads.
const arma::vec& GravityReading() {
  static const arma::vec reading{0.0, 0.0, kRecordingGravity};
  return reading;
}

arma::vec RowNorms(const arma::mat& m) { return arma::sqrt(arma::sum(arma::square(m), 1)); }

}  // namespace

PoseTrackerUKF::~PoseTrackerUKF() = default;

Stillness DetectFootStillness(const arma::mat& accelerometer, const arma::mat& gyroscope, double rate) {
  auto lowPass = [rate](const arma::vec& s, double cutoff) { return FilterKernel(s, rate, cutoff); };
  arma::vec a = RowNorms(accelerometer);
  const arma::vec b = arma::sqrt(lowPass(arma::square(a), 5.0));
  Stillness result;
  // Taken before the clipping below, so strong impacts enter at full size and weaken the gravity
  // correction. A smoothed squared deviation of 0.01 becomes 10 here, which Track turns into a
  // deviation of about 3.2 m/s2.
  result.accelerometerVariance = 1000.0 * lowPass(arma::square(a - b), 10.0);
  const arma::vec g = RowNorms(gyroscope);
  // Impacts beyond 1.4 g only widen the deviation envelope up to that level.
  a.transform([](double v) { return v > 13.7284 ? 13.7284 : v; });
  const arma::vec e = arma::sqrt(lowPass(arma::square(g), 5.0));
  // Compares the clipped norm with the envelope `b` of the unclipped one and lacks the factor of
  // 1000, so it is not the root of accelerometerVariance.
  const arma::vec f = arma::sqrt(lowPass(arma::square(a - b), 10.0));
  const arma::vec h = arma::sqrt(lowPass(arma::square(g - e), 10.0));
  // The element-wise product of 0/1 vectors acts as a logical and; a NaN fails its comparison and
  // so counts as moving. On the scale where 13.7284 is 1.4 g, `b` must lie between 0.94 g and 1.2
  // g.
  result.still = (b < 11.7672) % (b > 9.21764) % (e < 1.5) % (f < 1.5) % (h < 1.8);
  return result;
}

arma::vec PoseTrackerUKF::StateTransitionFunction(const arma::vec& x) {
  const arma::vec q = x.head(4);
  const arma::mat c = QuaternionToCosineMatrix(arma::vec(q / arma::norm(q)), false);
  const arma::vec a = inertialSample.head(3);
  const arma::vec w = inertialSample.tail(3);
  const double theta = arma::norm(w) / sampleRate;
  arma::vec dq{1.0, 0.0, 0.0, 0.0};
  // Without rotation the increment stays the identity, which avoids dividing by zero below.
  if (theta > 0.0) {
    dq(0) = std::cos(theta / 2.0);
    // theta * sampleRate is the norm of `w`, so this is the unit axis times the half-angle sine.
    // At 128 Hz, 1.28 rad/s gives a theta of 0.01 rad.
    dq.tail(3) = w * std::sin(theta / 2.0) / (theta * sampleRate);
  }
  arma::vec next(10);
  // The increment is measured in the sensor frame and `q` maps sensor to earth, so it multiplies
  // from the right.
  const arma::vec turned = QuaternionMultiply(q, dq);
  next.head(4) = turned / arma::norm(turned);
  next.subvec(4, 6) = x.subvec(4, 6) + x.subvec(7, 9) / sampleRate;
  // At rest the rotated reading equals the gravity reading, so the velocity holds.
  next.subvec(7, 9) = x.subvec(7, 9) + (c * a - GravityReading()) / sampleRate;
  return next;
}

arma::vec PoseTrackerUKF::MeasurementFunction(const arma::vec& x) {
  const arma::vec q = x.head(4);
  const arma::mat c = QuaternionToCosineMatrix(arma::vec(q / arma::norm(q)), false);
  arma::vec y(7);
  y(0) = arma::norm(x.subvec(4, 6) - anchorLocations.col(static_cast<arma::uword>(anchorIndex)));
  y.subvec(1, 3) = c.t() * GravityReading();
  y.subvec(4, 6) = x.subvec(7, 9);
  return y;
}

void PoseTrackerUKF::Track(std::shared_ptr<H5::H5File> inputFile, std::shared_ptr<H5::H5File> outputFile,
                           double sampleRateArg) {
  AssertCondition(std::isfinite(sampleRateArg) && sampleRateArg > 0.0, kTrackName, INVALID_ARGUMENT,
                  "The sample rate must be positive and finite.");
  const std::string group = kPoseTrackerSensorGroup;
  const arma::mat accelerometer = hdf::ReadH5Matrix(inputFile, group + "/Calibrated/Accelerometers", 0, -1);
  const arma::mat gyroscope = hdf::ReadH5Matrix(inputFile, group + "/Calibrated/Gyroscopes", 0, -1);
  const arma::mat ranges = hdf::ReadH5Matrix(inputFile, group + "/Calibrated/Ranges", 0, -1);
  anchorLocations = hdf::ReadH5Matrix(inputFile, group + "/AnchorLocations", 0, -1);

  const arma::uword n = accelerometer.n_rows;
  AssertCondition(accelerometer.n_cols == 3 && gyroscope.n_cols == 3 && gyroscope.n_rows == n, kTrackName, INVALID_FILE,
                  "The accelerometer and gyroscope must be N x 3 with one N.");
  // At least one column is needed because MeasurementFunction looks up anchor 0 even at samples
  // without a range.
  AssertCondition(ranges.n_rows == n && ranges.n_cols >= 1, kTrackName, INVALID_FILE,
                  "The ranges need one row per accelerometer sample and a column per anchor.");
  AssertCondition(anchorLocations.n_rows == 3 && anchorLocations.n_cols == ranges.n_cols, kTrackName, INVALID_FILE,
                  "The anchor locations must be 3 x K for the K range columns.");

  sampleRate = sampleRateArg;
  inertialSample.zeros(6);
  const arma::vec state{-0.4972, 0.5002, -0.5025, -0.5001, 0.270, 0.380, 0.330, 0.0, 0.0, 0.0};
  const arma::vec variances{0.01, 0.01, 0.01, 0.01, 0.04, 0.04, 0.04, 0.02, 0.02, 0.02};
  SetInitialConditions(arma::diagmat(variances), state);
  const arma::vec deviations{0.0047, 0.0047, 0.0047, 0.0047, 0.0596, 0.0596, 0.0596, 0.0450, 0.0450, 0.0450};
  // Dividing by the rate keeps the noise added per second independent of it: the position variance
  // grows by 0.0596 squared, about 0.0036 m2, per second.
  SetProcessNoiseCovariance(arma::diagmat(arma::square(deviations)) / sampleRate);

  arma::mat states(n, 10), filtered(n, 7), predicted(n, 7);
  const Stillness stillness = DetectFootStillness(accelerometer, gyroscope, sampleRate);
  arma::vec measurement(7);
  arma::vec deviation(7);
  for (arma::uword i = 0; i < n; ++i) {
    QUMO_LOG_INFO << "Sample " << i << " out of " << n << "\n";
    inertialSample.head(3) = accelerometer.row(i).t();
    inertialSample.tail(3) = gyroscope.row(i).t();
    // The first anchor with a range at this sample; ranging is round-robin,
    // so there is at most one.
    anchorIndex = 0;
    // Placeholder for a sample without a range; with a variance of 1e8 it has almost no pull on
    // the state.
    measurement(0) = 10.0;
    deviation(0) = 10000.0;
    for (arma::uword k = 0; k < ranges.n_cols; ++k) {
      // Zero counts as a range, while NaN fails the comparison and is skipped like a negative
      // value.
      if (ranges(i, k) >= 0.0) {
        anchorIndex = static_cast<std::int32_t>(k);
        measurement(0) = ranges(i, k);
        deviation(0) = 0.04;
        break;
      }
    }
    measurement.subvec(1, 3) = accelerometer.row(i).t();
    deviation.subvec(1, 3).fill(std::sqrt(stillness.accelerometerVariance(i)));
    measurement.subvec(4, 6).zeros();
    // Still samples pin the velocity to zero within 0.001 m/s; moving ones leave it practically
    // free.
    deviation.subvec(4, 6).fill(stillness.still(i) != 0 ? 0.001 : 1000.0);
    SetMeasurementCovariance(arma::diagmat(arma::square(deviation)));
    Filter(measurement);
    states.row(i) = GetFilteredState().t();
    filtered.row(i) = GetFilteredMeasurement().t();
    predicted.row(i) = GetPredictedMeasurement().t();
  }

  hdf::WriteH5DataSet(outputFile, "/UKF/Estimates/quaternionSE", arma::mat(states.cols(0, 3)));
  hdf::WriteH5DataSet(outputFile, "/UKF/Estimates/positions", arma::mat(states.cols(4, 6)));
  hdf::WriteH5DataSet(outputFile, "/UKF/Estimates/velocities", arma::mat(states.cols(7, 9)));
  hdf::WriteH5DataSet(outputFile, "/UKF/Estimates/yHatFiltered", filtered);
  hdf::WriteH5DataSet(outputFile, "/UKF/Estimates/yHatPredicted", predicted);
}

}  // namespace qumo::posetrackerukf
