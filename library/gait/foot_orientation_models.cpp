#include "gait/foot_orientation_models.h"

#include "foundation/message.h"
#include "foundation/units.h"
#include "gait/gait_track.h"
#include "numeric/euler_angles.h"
#include "numeric/quaternion.h"
#include "orientation/orientation_track_models.h"

namespace {

// A field of 53.2 units dipping 67.5 degrees below the horizontal along
// earth x: (53.2 cos 67.5 deg, 0, -53.2 sin 67.5 deg). Made at the first
// call, as the reading below: nothing that can throw runs while the library
// loads.
const arma::vec& EarthMagneticField() {
  static const arma::vec field = {20.35875860182278, 0.0, -49.15039112960046};
  return field;
}
const arma::vec& GravityReading() {
  static const arma::vec reading = {0.0, 0.0, qumo::kGravity};
  return reading;
}

}  // namespace

arma::vec OrientationProcessModel(const arma::vec& xNow, const arma::vec& xInput, double sampleRate,
                                  bool forwardDirection) {
  static const std::string kFunctionName =
      "arma::vec OrientationProcessModel(const arma::vec &xNow,const arma::vec &xInput, double sampleRate, bool "
      "forwardDirection = true)";
  qumo::AssertCondition(xNow.n_rows == 4, kFunctionName, qumo::INVALID_OBJECT);
  qumo::AssertCondition(xInput.n_rows == 3, kFunctionName, qumo::INVALID_OBJECT);

  // The same arithmetic as the per-sample filter of the orientation stage.
  const qumo::fixed::Vec4 increment =
      qumo::orientation_track::RotationIncrement({xInput(0), xInput(1), xInput(2)}, sampleRate, forwardDirection);
  const qumo::fixed::Vec4 p = qumo::orientation_track::Propagate({xNow(0), xNow(1), xNow(2), xNow(3)}, increment);
  return arma::vec{p[0], p[1], p[2], p[3]};
}

arma::vec OrientationMeasurementModel(const arma::vec& xState) {
  static const std::string kFunctionName = "arma::vec OrientationMeasurementModel(const arma::vec &xState)";
  qumo::AssertCondition(xState.n_rows == 4, kFunctionName, qumo::INVALID_OBJECT);
  const arma::vec& g = qumo::gt::parameters::GravityVector();
  const qumo::fixed::Vec3 z =
      qumo::orientation_track::ExpectedGravity({xState(0), xState(1), xState(2), xState(3)}, {g(0), g(1), g(2)});
  return arma::vec{z[0], z[1], z[2]};
}

arma::vec FieldModel(const arma::vec& q) {
  const arma::mat toSensor = qumo::QuaternionToCosineMatrix(q, true).t();
  arma::vec readings(9, arma::fill::zeros);
  readings.subvec(0, 2) = toSensor * GravityReading();
  readings.subvec(6, 8) = toSensor * EarthMagneticField();
  return readings;
}
