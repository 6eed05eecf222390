// Per-step pipeline: earth-frame acceleration, velocities with zero-velocity
// updates in both stance periods, the trajectory in the stride frame, and
// the foot's pitch and heading.
#include <cmath>
#include <string>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/units.h"
#include "numeric/euler_angles.h"
#include "numeric/quaternion.h"
#include "numeric/wrap_angle.h"
#include "realtime/gait_engine_implementation.h"

namespace qumo::realtime::gait {

namespace {

// Turns one step's measured signals into velocity, position, pitch and heading, all written back
// into the Step passed in. The three methods depend on each other in order: acceleration is
// brought into the earth frame, integrated to velocity, and velocity then integrated to position.
// The stance periods, where the foot is taken to be at rest, anchor the integration: velocity and
// height are each blended from a forward and a backward pass. The last method insists on a
// velocity of exactly zero in the first and last row, which the second one leaves.
constexpr char kStepTrajectoryName[] = "qumo::realtime::gait::GaitTrackImplementation::StepTrajectory";

// The stance rows e0 (end of the first) and s1 (start of the second), checked
// against the step's n rows.
void StanceBounds(const Step& step, int n, int& e0, int& s1) {
  AssertCondition(step.stancePeriod0.size() == 2 && step.stancePeriod1.size() == 2, kStepTrajectoryName,
                  INVALID_OBJECT);
  e0 = step.stancePeriod0[1];
  s1 = step.stancePeriod1[0];
  // As e0 is at least 0 and s1 at most n - 1, the first and last row lie in the ranges that
  // CalculateVelocities holds at zero. An empty step fails here too.
  AssertCondition(
      0 <= step.stancePeriod0[0] && step.stancePeriod0[0] <= e0 && e0 < s1 && s1 < n && step.stancePeriod1[1] < n,
      kStepTrajectoryName, INVALID_OBJECT);
}

arma::vec Quaternion(double w, double x, double y, double z) { return arma::vec{w, x, y, z}; }

}  // namespace

// Overwrites the acceleration in place, so it must run once per step: a second call would rotate
// it and take off gravity again.
void GaitTrackImplementation::EstimateEarthAccelerations(Step& step) {
  AssertCondition(step.acceleration.n_cols == 3 && step.orientation.n_cols == 4 &&
                      step.orientation.n_rows == step.acceleration.n_rows,
                  kStepTrajectoryName, INVALID_OBJECT);
  // The upsampled quaternions are not exactly unit, and the rotation is
  // exact only for unit ones.
  arma::mat unit = step.orientation;
  for (arma::uword k = 0; k < unit.n_rows; ++k) {
    const double norm = arma::norm(unit.row(k));
    // Dividing by a zero norm would give NaN, which the integration would carry into the later
    // rows.
    AssertCondition(norm > 0.0 && std::isfinite(norm), kStepTrajectoryName, INVALID_OBJECT);
    unit.row(k) /= norm;
  }
  step.acceleration = RotateVectors(step.acceleration, unit);
  step.acceleration.col(2) -= kRecordingGravity;
}

void GaitTrackImplementation::CalculateVelocities(Step& step) {
  const int n = static_cast<int>(step.acceleration.n_rows);
  int e0 = 0;
  int s1 = 0;
  StanceBounds(step, n, e0, s1);
  const arma::mat& a = step.acceleration;
  const double fs = upsampledRate;
  arma::vec cF(n, arma::fill::ones);
  arma::vec cB(n, arma::fill::ones);
  // A count of zero marks a row whose velocity is held at zero, e0 and s1 included. The ones
  // elsewhere are placeholders that the loops replace by the distance from the stance.
  cF.subvec(0, e0).zeros();
  cB.subvec(s1, n - 1).zeros();
  QUMO_LOG_DEBUG << "Forward estimation";
  arma::mat vF(n, 3, arma::fill::zeros);
  for (int i = 1; i < n; ++i) {
    if (cF(i) != 0.0) {
      vF.row(i) = vF.row(i - 1) + (a.row(i - 1) + a.row(i)) / (2.0 * fs);
      cF(i) = cF(i - 1) + 1.0;
    }
  }
  QUMO_LOG_DEBUG << "Backward estimation";
  arma::mat vB(n, 3, arma::fill::zeros);
  for (int i = n - 2; i >= 0; --i) {
    if (cB(i) != 0.0) {
      vB.row(i) = vB.row(i + 1) - (a.row(i + 1) + a.row(i)) / (2.0 * fs);
      cB(i) = cB(i + 1) + 1.0;
    }
  }
  QUMO_LOG_DEBUG << "Smoothing";
  step.velocity.zeros(n, 3);
  for (int i = 0; i < n; ++i) {
    if (cF(i) != 0.0 && cB(i) != 0.0) {
      // The weight is the inverse of the number of rows integrated, so the shorter integration
      // counts more. With e0 = 10 and s1 = 14, row 11 has counts 1 and 3, which gives 3/4 of the
      // forward and 1/4 of the backward velocity.
      const double wF = 1.0 / cF(i);
      const double wB = 1.0 / cB(i);
      step.velocity.row(i) = (vF.row(i) * wF + vB.row(i) * wB) / (wF + wB);
    }
  }
}

void GaitTrackImplementation::CalculateStepTrajectory(Step& step) {
  const int n = static_cast<int>(step.velocity.n_rows);
  int e0 = 0;
  int s1 = 0;
  StanceBounds(step, n, e0, s1);
  AssertCondition(n >= 2 && static_cast<int>(step.orientation.n_rows) == n && step.orientation.n_cols == 4,
                  kStepTrajectoryName, INVALID_OBJECT);
  const double fs = upsampledRate;
  // The yaw is read at the middle row of each stance, rounded down: a stance from 4 to 9 gives row
  // 6.
  const int m0 = static_cast<int>(std::trunc((step.stancePeriod0[0] + step.stancePeriod0[1]) * 0.5));
  const int m1 = static_cast<int>(std::trunc((step.stancePeriod1[0] + step.stancePeriod1[1]) * 0.5));
  const double yaw0 = QuaternionToEulerAngles(step.orientation.row(m0).t(), true)(2);
  double yaw1 = QuaternionToEulerAngles(step.orientation.row(m1).t(), true)(2);
  AssertCondition(step.velocity.n_cols == 3 && arma::accu(arma::abs(step.velocity.row(0))) == 0.0 &&
                      arma::accu(arma::abs(step.velocity.row(n - 1))) == 0.0,
                  kStepTrajectoryName, INVALID_OBJECT);

  step.position.zeros(n, 3);
  for (int k = 0; k + 1 < n; ++k) {
    step.position.row(k + 1) = step.position.row(k) + (step.velocity.row(k) + step.velocity.row(k + 1)) / (2.0 * fs);
  }
  step.heightBackward.zeros(n);
  // Starts from height zero in the last row, so the foot is taken to land at the level it left.
  // Row 0 is not computed, as the blend below begins at row 1.
  for (int k = n - 2; k >= 1; --k) {
    step.heightBackward(k) = step.heightBackward(k + 1) - (step.velocity(k, 2) + step.velocity(k + 1, 2)) / (2.0 * fs);
  }
  // The forward height drifts from the first stance on, the backward one
  // from the second: each counts the more the nearer its stance.
  for (int k = 1; k < n; ++k) {
    double wF = 1.0;
    double wB = 0.0;
    if (k >= s1) {
      wF = 0.0;
      wB = 1.0;
    } else if (k > e0) {
      // Neither divisor can be zero, since e0 < k < s1 here.
      wF = 1.0 / (k - e0);
      wB = 1.0 / (s1 - k);
    }
    step.position(k, 2) = (step.position(k, 2) * wF + step.heightBackward(k) * wB) / (wF + wB);
  }
  AssertCondition(step.position(0, 2) == 0.0 && step.position(n - 1, 2) == 0.0, kStepTrajectoryName, INVALID_OBJECT);
  step.positionEarth = step.position;

  // Turning by this angle puts the end of the stride on the positive x axis: an end point of (3,
  // 4) has c = 0.6 and s = 0.8 and becomes (5, 0).
  const double angle = std::atan2(step.position(n - 1, 1), step.position(n - 1, 0));
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  for (arma::mat* m : {&step.position, &step.velocity}) {
    // Both columns are copied first, because column 0 is overwritten before column 1 is computed
    // from it.
    const arma::vec x = m->col(0);
    const arma::vec y = m->col(1);
    m->col(0) = x * c + y * s;
    m->col(1) = -x * s + y * c;
  }
  step.finalAcceleration.zeros(n, 3);
  // Central difference of the corrected velocity, already in the stride frame. The first and last
  // row have only one neighbour and stay zero.
  for (int k = 1; k + 1 < n; ++k) {
    step.finalAcceleration.row(k) = (step.velocity.row(k + 1) - step.velocity.row(k - 1)) * 0.5 * fs;
  }

  // Pitch: the foot turned by the mean stance yaw, then by 90 degrees about x.
  while (yaw1 > yaw0 + kPi) {
    yaw1 -= 2.0 * kPi;
  }
  while (yaw1 < yaw0 - kPi) {
    yaw1 += 2.0 * kPi;
  }
  const double hMean = (yaw0 + yaw1) * 0.5;
  const arma::vec qZ = Quaternion(std::cos(hMean / 2.0), 0.0, 0.0, -std::sin(hMean / 2.0));
  const arma::vec qX = Quaternion(0.7071067811865476, 0.7071067811865475, 0.0, 0.0);
  const arma::mat turned = RotateQuaternions(qX, RotateQuaternions(qZ, step.orientation));
  const arma::mat pitchAngles = QuaternionsToEulerAngles(turned, true);
  // Pitch is relative, zero at the middle of the first stance.
  step.pitch = pitchAngles.col(2) - pitchAngles(m0, 2);

  // Heading: the yaw against the stride direction, with the foot's initial
  // tilt taken out.
  const arma::vec qA = Quaternion(std::cos(yaw0 / 2.0), 0.0, 0.0, -std::sin(yaw0 / 2.0));
  const arma::mat q1 = RotateQuaternions(qA, step.orientation);
  // The tilt is taken from row 0 after the initial yaw is removed, undone about y, and the yaw is
  // then put back by q3.
  const double theta0 = QuaternionToEulerAngles(q1.row(0).t(), true)(1);
  const arma::mat q2 = RotateQuaternions(Quaternion(std::cos(-theta0 / 2.0), 0.0, std::sin(-theta0 / 2.0), 0.0), q1);
  const arma::mat q3 = RotateQuaternions(Quaternion(std::cos(yaw0 / 2.0), 0.0, 0.0, std::sin(yaw0 / 2.0)), q2);
  step.heading = QuaternionsToEulerAngles(q3, true).col(2) - angle;
  step.heading.transform([](double value) { return WrapAngle(value); });
}

}  // namespace qumo::realtime::gait
