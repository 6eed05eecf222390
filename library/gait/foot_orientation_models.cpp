#include "gait/foot_orientation_models.h"

#include <cmath>

#include "foundation/message.h"
#include "gait/gait_track.h"
#include "numeric/euler_angles.h"
#include "numeric/quaternion.h"

namespace {

// A field of 53.2 units dipping 67.5 degrees below the horizontal along
// earth x: (53.2 cos 67.5 deg, 0, -53.2 sin 67.5 deg).
const arma::vec kEarthMagneticField = {20.35875860182278, 0.0, -49.15039112960046};
const arma::vec kGravityReading = {0.0, 0.0, 9.8066};

}  // namespace

arma::vec OrientationProcessModel(const arma::vec& xNow, const arma::vec& xInput, double sampleRate,
                                  bool forwardDirection) {
  static const std::string kFunctionName =
      "arma::vec OrientationProcessModel(const arma::vec &xNow,const arma::vec &xInput, double sampleRate, bool "
      "forwardDirection = true)";
  qumo::AssertCondition(xNow.n_rows == 4, kFunctionName, qumo::INVALID_OBJECT);
  qumo::AssertCondition(xInput.n_rows == 3, kFunctionName, qumo::INVALID_OBJECT);

  const arma::vec q = xNow / arma::norm(xNow);
  const double theta = arma::norm(xInput) / sampleRate;
  // sin(theta/2)/theta tends to 1/2 as theta tends to 0.
  const double f = theta != 0.0 ? std::sin(theta / 2.0) / theta : 0.5;
  const double sign = forwardDirection ? 1.0 : -1.0;
  const arma::vec r = {std::cos(theta / 2.0), sign * f * xInput(0) / sampleRate, sign * f * xInput(1) / sampleRate,
                       sign * f * xInput(2) / sampleRate};
  const arma::vec p = qumo::QuaternionMultiply(q, r);
  return p / arma::norm(p);
}

arma::vec OrientationMeasurementModel(const arma::vec& xState) {
  static const std::string kFunctionName = "arma::vec OrientationMeasurementModel(const arma::vec &xState)";
  qumo::AssertCondition(xState.n_rows == 4, kFunctionName, qumo::INVALID_OBJECT);
  return qumo::QuaternionToCosineMatrix(xState, true).t() * qumo::gt::parameters::gravityVector;
}

arma::vec FieldModel(const arma::vec& q) {
  const arma::mat toSensor = qumo::QuaternionToCosineMatrix(q, true).t();
  arma::vec readings(9, arma::fill::zeros);
  readings.subvec(0, 2) = toSensor * kGravityReading;
  readings.subvec(6, 8) = toSensor * kEarthMagneticField;
  return readings;
}
