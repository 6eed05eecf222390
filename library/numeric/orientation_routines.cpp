#include "numeric/orientation_routines.h"

#include <cmath>
#include <string>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/units.h"
#include "numeric/quaternion.h"

namespace qumo {
namespace {

double Sign(double x) { return x >= 0.0 ? 1.0 : -1.0; }

// acos of cosines limited to [-1, 1]: the scalar part of a product of unit
// quaternions can lie an ulp beyond, which would turn an angle of 0 or pi
// into NaN.
arma::vec ClippedAcos(arma::vec cosine) {
  cosine.transform([](double c) { return UnitClip(c); });
  return arma::acos(cosine);
}

}  // namespace

arma::vec EstimateStillOrientation(const arma::vec& accelerometers, const arma::vec& magnetometers) {
  static const std::string kFunctionName =
      "arma::vec qumo::EstimateStillOrientation(const arma::vec &accelerometers,const arma::vec &magnetometers)";
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  AssertCondition(accelerometers.n_rows == 3, kFunctionName, INVALID_ARGUMENT);
  AssertCondition(magnetometers.n_rows == 3, kFunctionName, INVALID_ARGUMENT);
  const double accelerationNorm = arma::norm(accelerometers);
  AssertCondition(accelerationNorm > 0.0, kFunctionName, INVALID_ARGUMENT);
  const arma::vec a = accelerometers / accelerationNorm;

  // Tilt about y, then about x, so that the acceleration maps onto -z.
  const double c = UnitClip(std::sqrt(1.0 - a(0) * a(0)));
  const arma::vec qy{std::sqrt((1.0 + c) / 2.0), 0.0, Sign(a(0)) * std::sqrt((1.0 - c) / 2.0), 0.0};
  arma::vec qx{1.0, 0.0, 0.0, 0.0};
  if (c != 0.0) {
    const double cx = UnitClip(-a(2) / c);
    qx = {std::sqrt((1.0 + cx) / 2.0), Sign(-a(1) / c) * std::sqrt((1.0 - cx) / 2.0), 0.0, 0.0};
  }

  const double fieldNorm = arma::norm(magnetometers);
  AssertCondition(fieldNorm > 0.0, kFunctionName, INVALID_ARGUMENT);
  const arma::vec m = magnetometers / fieldNorm;

  // The field in the levelled frame; its horizontal part gives the heading.
  const arma::vec tilt = QuaternionMultiply(qy, qx);
  const arma::vec levelled = QuaternionMultiply(
      QuaternionMultiply(QuaternionMultiply(tilt, arma::vec{0.0, m(0), m(1), m(2)}), QuaternionInverse(qx)),
      QuaternionInverse(qy));
  const arma::vec h = arma::vec{levelled(1), levelled(2)} / arma::norm(arma::vec{levelled(1), levelled(2)});
  const double cz = UnitClip(h(0));
  const arma::vec qz{std::sqrt((1.0 + cz) / 2.0), 0.0, 0.0, Sign(-h(1)) * std::sqrt((1.0 - cz) / 2.0)};

  const arma::vec q = QuaternionMultiply(QuaternionMultiply(qz, qy), qx);
  // A further half turn about x makes the acceleration point along +z.
  const arma::vec f{q(1), -q(0), q(3), -q(2)};
  return f / arma::norm(f);
}

arma::vec CalculateTotalAngle(const arma::mat& A, const arma::mat& B, bool sinceFirst) {
  arma::mat d = MultiplyQuaternions(QuaternionInverse(B), A);
  if (sinceFirst) {
    const arma::mat inverse = QuaternionInverse(d);
    d = MultiplyQuaternions(d, inverse.row(0));
  }
  return 2.0 * ClippedAcos(arma::abs(d.col(0))) * 180.0 / kPi;
}

arma::mat Slerp(const arma::mat& q1, const arma::mat& q2, const arma::vec& t) {
  static const std::string kFunctionName = "qumo::Slerp(const arma::mat &q1, const arma::mat &q2, const arma::vec &t)";
  AssertCondition(q1.n_cols == 4, kFunctionName, INVALID_ARGUMENT);
  AssertCondition(q2.n_cols == 4, kFunctionName, INVALID_ARGUMENT);
  AssertCondition(q2.n_rows == q1.n_rows, kFunctionName, INVALID_ARGUMENT);
  AssertCondition(t.n_cols == 1, kFunctionName, INVALID_ARGUMENT);
  AssertCondition(q1.n_rows == t.n_rows, kFunctionName, INVALID_ARGUMENT);

  const arma::mat d = MultiplyQuaternions(QuaternionInverse(q2), q1);
  // The arc is the one d gives: no sign flip towards the shorter way.
  const arma::vec halfAlpha = ClippedAcos(d.col(0)) % t;
  arma::mat axis = d.cols(1, 3);
  arma::vec axisNorm = arma::sqrt(arma::sum(arma::square(axis), 1));
  axisNorm.elem(arma::find(axisNorm == 0.0)).ones();
  axis.each_col() %= arma::sin(halfAlpha) / axisNorm;
  const arma::mat step = arma::join_rows(arma::cos(halfAlpha), axis);
  return MultiplyQuaternions(q1, QuaternionInverse(step));
}

arma::mat IntegrateGyros(const arma::mat& gyros, double sampleRate, const arma::vec& q0) {
  static const std::string kFunctionName =
      "qumo::IntegrateGyros(const arma::mat &gyros, double sampleRate, const arma::vec &q0)";
  AssertCondition(gyros.n_cols == 3, kFunctionName, INVALID_ARGUMENT);
  AssertCondition(gyros.n_rows >= 1, kFunctionName, INVALID_ARGUMENT);
  AssertCondition(q0.n_rows == 4, kFunctionName, INVALID_ARGUMENT);

  const arma::mat w = gyros / (2.0 * sampleRate);
  const arma::vec n = arma::sqrt(arma::sum(arma::square(w), 1));
  arma::mat result(gyros.n_rows, 4);
  result.row(0) = q0.t();
  for (arma::uword i = 0; i + 1 < gyros.n_rows; ++i) {
    if (!(n(i) > 0.0)) {
      // No turn, or a missing rate sample: hold the orientation.
      result.row(i + 1) = result.row(i);
      continue;
    }
    const double w0 = w(i, 0), w1 = w(i, 1), w2 = w(i, 2);
    const arma::mat omega{{0.0, -w0, -w1, -w2}, {w0, 0.0, w2, -w1}, {w1, -w2, 0.0, w0}, {w2, w1, -w0, 0.0}};
    const arma::mat step = std::cos(n(i)) * arma::eye(4, 4) + (std::sin(n(i)) / n(i)) * omega;
    result.row(i + 1) = (step * result.row(i).t()).t();
  }
  return result;
}

}  // namespace qumo
