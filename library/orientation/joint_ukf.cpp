/*
 * Estimates the orientation of one body segment relative to its neighbour from the raw signals of
 * two sensors. EstimateJointOrientationUKF builds the start quaternion and the noise settings,
 * then Track walks through the samples: it loads each one into the members, moves the proximal
 * acceleration to the joint centre and calls Filter. Filter predicts and corrects through the two
 * model functions, which take the sensor readings from those members and not from arguments. The
 * members must therefore hold the current sample before each Filter call. Diagnostics are
 * collected along the way and written after the last sample.
 */
#include "orientation/joint_ukf.h"

#include <cmath>
#include <map>

#include "foundation/log.h"
#include "foundation/message.h"
#include "hdf/details_group.h"
#include "numeric/quaternion.h"
#include "recording/analysis_setup.h"

namespace qumo::Kinovar {
namespace {

constexpr char kFilterName[] = "qumo::Kinovar::JointUkf::Filter(const arma::vec& measurement)";
// CheckRecord also reports under this name, so a bad record is traced to the Track call that
// received it.
constexpr char kTrackName[] =
    "arma::mat qumo::Kinovar::JointUkf::Track(const SensorData &proximal, const SensorData &distal, "
    "std::shared_ptr<H5::H5File> detailsFile, const std::string &path, double sampleRate, std::string configFile)";

// q v q* for a quaternion of any length (the result scales with |q|^2).
void Rotate(const double* q, const double* v, double* out) {
  // `out` must not overlap `v`, because all three inputs are still read after out[0] has been
  // written.
  const double a = q[0], b = q[1], c = q[2], d = q[3];
  out[0] = (a * a + b * b - c * c - d * d) * v[0] + 2.0 * (b * c - a * d) * v[1] + 2.0 * (a * c + b * d) * v[2];
  out[1] = 2.0 * (a * d + b * c) * v[0] + (a * a - b * b + c * c - d * d) * v[1] + 2.0 * (c * d - a * b) * v[2];
  out[2] = 2.0 * (b * d - a * c) * v[0] + 2.0 * (a * b + c * d) * v[1] + (a * a - b * b - c * c + d * d) * v[2];
}

arma::vec Cross(const arma::vec& a, const arma::vec& b) {
  return {a(1) * b(2) - a(2) * b(1), a(2) * b(0) - a(0) * b(2), a(0) * b(1) - a(1) * b(0)};
}

// The rotation that carries proximal-frame vectors into the distal frame:
// [-x0, x1, x2, x3] normalised, the conjugate of the state as a rotation.
void DistalRotation(const arma::vec& x, double* qr) {
  // Dividing by the norm lets callers pass states that are not of unit length, such as a corrected
  // state, which is a plain sum and is not normalised by Filter. An all-zero state has no
  // direction and would give NaN.
  const double norm = std::sqrt(x(0) * x(0) + x(1) * x(1) + x(2) * x(2) + x(3) * x(3));
  // Negating the scalar instead of the vector part gives minus the conjugate, which is the same
  // rotation because Rotate uses only products of two components. For x = [0.7071, 0, 0, 0.7071],
  // the distal segment turned 90 degrees about z, the proximal vector (1, 0, 0) becomes (0, -1, 0)
  // in the distal frame.
  qr[0] = -x(0) / norm;
  qr[1] = x(1) / norm;
  qr[2] = x(2) / norm;
  qr[3] = x(3) / norm;
}

std::map<std::string, std::string> ReadConfig(const std::string& configFile) {
  return configFile.empty() ? std::map<std::string, std::string>{} : ParseConfig(configFile);
}

// Every signal the filter reads must have at least the proximal
// accelerometer's N rows, and the per-sample angular accelerations need two.
void CheckRecord(const SensorData& data, arma::uword n, const std::string& which) {
  // More rows or columns than needed are accepted. Track reads only the first N rows and three
  // columns of each signal.
  auto enough = [n](const arma::mat& m, arma::uword columns) { return m.n_rows >= n && m.n_cols >= columns; };
  AssertCondition(
      enough(data.accelerometer, 3) && enough(data.gyroscope, 3) && enough(data.magnetometer, 3), kTrackName,
      INVALID_ARGUMENT,
      "The " + which + " accelerometer, gyroscope and magnetometer need " + std::to_string(n) + " rows of 3 columns.");
  AssertCondition(data.jointToSensor.n_elem == 3, kTrackName, INVALID_ARGUMENT,
                  "The " + which + " sensor-to-joint offset needs 3 elements.");
}

}  // namespace

// This rate sets the time step of the state transition, while Track takes its own rate for the
// angular accelerations. The two must agree for the prediction and the lever-arm terms to describe
// the same motion.
JointUkf::JointUkf(double sampleRateArg, const arma::mat& initialCovariance, const arma::vec& initialState)
    : sampleRate(sampleRateArg) {
  UKF::SetInitialConditions(initialCovariance, initialState);
}

JointUkf::~JointUkf() = default;

arma::vec JointUkf::StateTransitionFunction(const arma::vec& x) {
  double qr[4];
  DistalRotation(x, qr);
  double rotated[3];
  Rotate(qr, proximalGyro.memptr(), rotated);
  // A vector can only be subtracted in a common frame, so the proximal rate is carried into the
  // distal frame first. If both segments turn together the difference is zero and the joint
  // quaternion stays put.
  jointAngularVelocity = {distalGyro(0) - rotated[0], distalGyro(1) - rotated[1], distalGyro(2) - rotated[2]};

  // Half the angle turned in one sample, as a vector, since a quaternion holds the sine and cosine
  // of the half angle. At 100 Hz a rate of (0, 0, 1) rad/s gives theta = (0, 0, 0.005) and s =
  // 2.5e-5, which takes the exact branch with dq about [0.9999875, 0, 0, 0.005].
  const arma::vec theta = 0.5 * jointAngularVelocity / sampleRate;
  const double s = arma::dot(theta, theta);
  double dq[4];
  // s * s / 24 is the first cosine term the short series leaves out. Below 1e-16 it is lost in
  // double precision next to 1, so the series is as good as the exact form and avoids 0 / 0 when
  // the joint is not turning. The switch lies near a half angle of 2.2e-4 rad.
  if (s * s / 24.0 >= 1e-16) {
    const double t = std::sqrt(s);
    const double f = std::sin(t) / t;
    dq[0] = std::cos(t);
    dq[1] = theta(0) * f;
    dq[2] = theta(1) * f;
    dq[3] = theta(2) * f;
  } else {
    const double f = 1.0 - s / 6.0;
    dq[0] = 1.0 - s / 2.0;
    dq[1] = theta(0) * f;
    dq[2] = theta(1) * f;
    dq[3] = theta(2) * f;
  }
  // Normalising before the product keeps length errors in the state from growing from sample to
  // sample; the increment has unit length up to rounding.
  const arma::vec q = x.head(4) / arma::norm(x.head(4));
  // The rate is the distal frame's, so the increment multiplies on the right.
  return QuaternionMultiply(q, arma::vec{dq[0], dq[1], dq[2], dq[3]});
}

arma::vec JointUkf::MeasurementFunction(const arma::vec& x) {
  double qr[4];
  DistalRotation(x, qr);
  arma::vec y(6);
  // Joint-centre acceleration goes to elements 0 to 2 and the magnetic field to 3 to 5, the order
  // Track uses for the measurement and its variances. The field is only rotated, which assumes
  // that both sensors lie in the same field.
  Rotate(qr, jointAcceleration.memptr(), y.memptr());
  Rotate(qr, proximalMag.memptr(), y.memptr() + 3);
  // Moves the acceleration from the joint centre out to the distal sensor with the tangential and
  // centripetal terms. These are already in the distal frame, so they are added after the
  // rotation. With a rate of (0, 0, 2) rad/s and a sensor at (0, -0.2, 0) m the second term is (0,
  // 0.8, 0) m/s2, pointing back to the joint.
  y.head(3) += Cross(distalAngularAcceleration, distalPosition) + Cross(distalGyro, Cross(distalGyro, distalPosition));
  return y;
}

void JointUkf::Filter(const arma::vec& measurement) {
  AssertCondition(initialized, kFilterName, INVALID_ARGUMENT, "Filter must be initialized prior to use");
  const arma::uword n = filteredState.n_elem;
  // For the four-value state this makes 8 points of weight 1/8. The points left by Predict must
  // have this many columns for the products below to fit.
  const arma::uword nPoints = 2 * n;
  const double weight = 1.0 / static_cast<double>(nPoints);

  Predict();
  // An empty measurement means a sample without correction: the prediction and its covariance
  // become the result, and the measurement members keep their earlier values.
  if (measurement.is_empty()) {
    filteredState = predictedState;
    stateErrorCovariance = predictedStateCovariance;
    return;
  }

  measurementSigmaPoints.set_size(6, nPoints);
  for (arma::uword i = 0; i < nPoints; ++i) {
    measurementSigmaPoints.col(i) = MeasurementFunction(predictedSigmaPoints.col(i));
    // A NaN or infinite value in the members that the model reads shows up here and stops the run
    // before it can reach the gain.
    AssertCondition(measurementSigmaPoints.col(i).is_finite(), kFilterName, INVALID_OBJECT);
  }
  // The plain mean over the columns matches the equal weights used for the covariances.
  predictedMeasurement = arma::mean(measurementSigmaPoints, 1);
  AssertCondition(measurement.n_elem == predictedMeasurement.n_elem, kFilterName, INVALID_ARGUMENT,
                  "The measurement needs " + std::to_string(predictedMeasurement.n_elem) + " elements.");

  const arma::mat measurementDeviations = measurementSigmaPoints.each_col() - predictedMeasurement;
  innovationCovariance = weight * (measurementDeviations * measurementDeviations.t());
  AssertCondition(innovationCovariance.is_finite(), kFilterName, INVALID_OBJECT);
  // The noise is needed for the inversion as well as for the weighting: four state values can
  // spread a linear prediction over at most four of the six measurement directions, so the scatter
  // alone may have no inverse.
  innovationCovariance += measurementNoiseCovariance;
  // Pairs column i of the state points with column i of the measurement points, giving 4 x 6. This
  // relies on the measurement points having been computed from the same predicted points in the
  // same order.
  crossCovariance = weight * (predictedSigmaPoints.each_col() - predictedState) * measurementDeviations.t();

  arma::mat inverse;
  // Both tests are needed: inv() reports a singular matrix by returning false, and a nearly
  // singular one may still produce values that are not finite.
  const bool invertible = arma::inv(inverse, innovationCovariance) && inverse.is_finite();
  AssertCondition(invertible, kFilterName, INVALID_OBJECT, "The innovation covariance is singular.");
  gain = crossCovariance * inverse;
  filteredState = predictedState + gain * (measurement - predictedMeasurement);
  // Uses the innovation covariance with the noise already added; without it the subtraction would
  // not match the gain computed above.
  stateErrorCovariance = predictedStateCovariance - gain * innovationCovariance * gain.t();
  filteredMeasurement = MeasurementFunction(filteredState);
}

arma::mat JointUkf::Track(const SensorData& proximal, const SensorData& distal, std::shared_ptr<H5::H5File> detailsFile,
                          const std::string& path, double trackSampleRate, std::string configFile) {
  const std::map<std::string, std::string> config = ReadConfig(configFile);
  const double accVar = ConfigNumber(config, "JointUkf::Track.accVar", 0.01);
  const double magVar = ConfigNumber(config, "JointUkf::Track.magVar", 1.5);

  const arma::uword n = proximal.accelerometer.n_rows;
  // With a single sample the difference in angularAcceleration would span no time and divide by
  // zero.
  AssertCondition(n >= 2, kTrackName, INVALID_ARGUMENT, "The joint filter needs at least two samples.");
  CheckRecord(proximal, n, "proximal");
  CheckRecord(distal, n, "distal");

  // Copied before the loop because Filter overwrites filteredState at every sample. A further
  // Track call on the same object starts from where the last one ended.
  const arma::vec xStart = filteredState;
  const double diagnosticRotation[4] = {-xStart(0), xStart(1), xStart(2), xStart(3)};
  filteredStates.set_size(n, 4);
  actualMeasurements.set_size(n, 6);
  predictedMeasurements.set_size(n, 6);
  arma::mat predictedStates(n, 4);
  arma::mat jointAccelerations(n, 3), proximalCA(n, 3), proximalTA(n, 3), distalCA(n, 3), distalTA(n, 3);
  arma::mat angularVelocities(n, 3);

  // Three accelerometer variances, then three for the magnetometer, in the element order of
  // MeasurementFunction. A larger value makes the filter lean less on that sensor.
  arma::mat measurementCovariance = arma::diagmat(arma::vec{accVar, accVar, accVar, magVar, magVar, magVar});
  // These point from the joint centre to the sensor, the direction that the signs of the lever-arm
  // terms below and in MeasurementFunction depend on.
  proximalPosition = proximal.jointToSensor;
  distalPosition = distal.jointToSensor;
  // Forward difference at the first sample, backward at the last, central
  // between; only the first three columns are rates.
  auto angularAcceleration = [n, trackSampleRate](const arma::mat& w, arma::uword i) -> arma::vec {
    const arma::uword before = i == 0 ? 0 : i - 1;
    const arma::uword after = i == n - 1 ? i : i + 1;
    // The span is one sample at the ends and two between. At 100 Hz the rates 1.0, 1.2 and 1.6
    // rad/s give 0.2 * 100 = 20, then 0.6 * 50 = 30, then 0.4 * 100 = 40 rad/s2.
    const double scale = trackSampleRate / static_cast<double>(after - before);
    return {(w(after, 0) - w(before, 0)) * scale, (w(after, 1) - w(before, 1)) * scale,
            (w(after, 2) - w(before, 2)) * scale};
  };

  arma::vec measurement(6);
  for (arma::uword i = 0; i < n; ++i) {
    proximalAcceleration = proximal.accelerometer.row(i).head(3).t();
    proximalGyro = proximal.gyroscope.row(i).head(3).t();
    proximalMag = proximal.magnetometer.row(i).head(3).t();
    distalAcceleration = distal.accelerometer.row(i).head(3).t();
    distalGyro = distal.gyroscope.row(i).head(3).t();
    distalMag = distal.magnetometer.row(i).head(3).t();
    proximalAngularAcceleration = angularAcceleration(proximal.gyroscope, i);
    distalAngularAcceleration = angularAcceleration(distal.gyroscope, i);

    // A diagnostic only: with the state held when tracking began.
    double rotated[3];
    Rotate(diagnosticRotation, proximalGyro.memptr(), rotated);
    jointAngularVelocity = distalGyro - arma::vec{rotated[0], rotated[1], rotated[2]};
    // Stored before Filter runs, since StateTransitionFunction writes to the same member.
    angularVelocities.row(i) = jointAngularVelocity.t();

    const arma::vec ta = Cross(proximalAngularAcceleration, proximalPosition);
    const arma::vec ca = Cross(proximalGyro, Cross(proximalGyro, proximalPosition));
    // Removes what the proximal sensor feels only because it sits away from the joint centre. What
    // remains is the acceleration of the centre itself, which both segments share, so the distal
    // prediction can start from it.
    jointAcceleration = proximalAcceleration - ta - ca;
    jointAccelerations.row(i) = jointAcceleration.t();
    proximalTA.row(i) = ta.t();
    proximalCA.row(i) = ca.t();
    // Kept for the details only; MeasurementFunction works out its own distal terms.
    distalCA.row(i) = Cross(distalGyro, Cross(distalGyro, distalPosition)).t();
    distalTA.row(i) = Cross(distalAngularAcceleration, distalPosition).t();

    // The distal readings enter as the measurement, while the proximal ones enter through the
    // model.
    measurement.head(3) = distalAcceleration;
    measurement.tail(3) = distalMag;
    SetMeasurementCovariance(measurementCovariance);
    Filter(measurement);

    filteredStates.row(i) = filteredState.t();
    predictedStates.row(i) = predictedState.t();
    actualMeasurements.row(i) = measurement.t();
    // The mean over the sigma points before the correction, so its difference from the actual row
    // is the innovation of that sample.
    predictedMeasurements.row(i) = predictedMeasurement.t();
  }

  // Writing starts after the loop, so a run that throws at some sample leaves none of these
  // signals.
  const DetailsGroup details(detailsFile, path);
  details.Write("filteredStates", filteredStates);
  details.Write("predictedStates", predictedStates);
  details.Write("actualMeasurements", actualMeasurements);
  details.Write("predictedMeasurements", predictedMeasurements);
  details.Write("proximalGyro", proximal.gyroscope);
  details.Write("jointAccelerations", jointAccelerations);
  details.Write("proximalAcceleration", proximal.accelerometer);
  details.Write("proximalCA", proximalCA);
  details.Write("proximalTA", proximalTA);
  details.Write("distalAcceleration", distal.accelerometer);
  details.Write("distalCA", distalCA);
  details.Write("distalTA", distalTA);
  details.Write("distalPosition", distalPosition);
  details.Write("proximalPosition", proximalPosition);
  details.Write("distalGyro", distal.gyroscope);
  details.Write("jointAngularvelocity", angularVelocities);
  return filteredStates;
}

}  // namespace qumo::Kinovar

arma::mat EstimateJointOrientationUKF(qumo::Kinovar::SensorData& proximal, qumo::Kinovar::SensorData& distal,
                                      std::shared_ptr<H5::H5File> detailsFile, const std::string& path,
                                      double sampleRate, std::string configFile) {
  using namespace qumo;
  QUMO_LOG_INFO << "Entering EstimateJointOrientationUKF()";
  const std::map<std::string, std::string> config = Kinovar::ReadConfig(configFile);
  const double initialVariance = ConfigNumber(config, "EstimateJointOrientationUKF.initialqDPvar", 1e-4);
  const double processVariance = ConfigNumber(config, "EstimateJointOrientationUKF.qDPvar", 1e-8);

  // Only the first row of each orientation stream is used, and this must hold before row(0) is
  // taken below.
  const bool hasStart = proximal.orientation.n_rows >= 1 && proximal.orientation.n_cols >= 4 &&
                        distal.orientation.n_rows >= 1 && distal.orientation.n_cols >= 4;
  AssertCondition(hasStart,
                  "arma::mat EstimateJointOrientationUKF(qumo::Kinovar::SensorData &proximal, "
                  "qumo::Kinovar::SensorData &distal, std::shared_ptr<H5::H5File> detailsFile, const "
                  "std::string &path, double sampleRate, std::string configFile)",
                  INVALID_ARGUMENT, "Both records need an orientation row of 4 columns to start from.");
  const arma::mat qP = proximal.orientation.row(0).head(4);
  const arma::mat qD = distal.orientation.row(0).head(4);
  // The proximal-to-distal joint quaternion, as the model functions assume.
  const arma::vec x0 = MultiplyQuaternions(QuaternionInverse(arma::vec(qP.t())).t(), qD).t();

  // The default variance of 1e-4 is a deviation of 0.01 per component, roughly 0.02 rad or just
  // over one degree of rotation. The process noise has to be set before Track, whose first step
  // already predicts.
  Kinovar::JointUkf filter(sampleRate, initialVariance * arma::eye(4, 4), x0);
  filter.SetProcessNoiseCovariance(processVariance * arma::eye(4, 4));
  const arma::mat states = filter.Track(proximal, distal, detailsFile, path, sampleRate, configFile);
  return states.cols(0, 3);
}
