// Stage 13: every step's own arrays over its transition, from the last
// sample of the stance before it to the first of the stance after it. The
// velocity is integrated into a position whose height is pulled back to the
// floor at both ends, everything horizontal is turned into the step's
// direction of progression, and the foot's pitch and heading series and its
// toe-out angles at both ends are taken from the orientation.
#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "foundation/units.h"
#include "gait/gait_track.h"
#include "numeric/euler_angles.h"
#include "numeric/quaternion.h"
#include "numeric/wrap_angle.h"

namespace qumo::gt {

namespace {

constexpr char kStepTrajectoriesName[] = "qumo::gt::GaitTrack::CalculateStepTrajectories()";

// A rotation by `angle` about the earth's vertical.
arma::vec AboutVertical(double angle) { return {std::cos(angle / 2.0), 0.0, 0.0, std::sin(angle / 2.0)}; }

double Yaw(const arma::mat& orientation, arma::uword row) {
  return QuaternionToEulerAngles(orientation.row(row).t(), true)(2);
}

// The height (position column 2, from 0 at row 0) pulled back to 0 at the
// last row: forward and backward integrals blended with weights inverse to
// the distance from the end each starts at.
void CorrectHeight(Step& step, double fs) {
  const arma::uword n = step.position.n_rows;
  const arma::vec vz = step.velocity.col(2);
  step.heightForward = step.position.col(2);
  step.heightForward(n - 1) = 0.0;
  step.heightBackward = arma::zeros(n);
  for (arma::uword j = n - 1; j-- > 1;) {
    step.heightBackward(j) = step.heightBackward(j + 1) - (vz(j) + vz(j + 1)) / (2.0 * fs);
  }
  for (arma::uword i = 1; i < n; ++i) {
    const double wf = 1.0 / static_cast<double>(i);
    const double wb = 1.0 / static_cast<double>(n - i);
    step.position(i, 2) = (step.heightForward(i) * wf + step.heightBackward(i) * wb) / (wf + wb);
  }
}

// Columns 0 and 1 turned by -theta, so that a displacement along theta lies
// along column 0.
void TurnHorizontal(arma::mat& m, double theta) {
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  const arma::vec x = m.col(0);
  const arma::vec y = m.col(1);
  m.col(0) = x * c + y * s;
  m.col(1) = -x * s + y * c;
}

// Pitch about the horizontal axis across the step's mean heading, relative
// to the first sample. A quarter turn about the earth's x axis makes it the
// turned series' yaw, which stays smooth where the Euler pitch would reach
// its +-90 degree limit.
arma::vec Pitch(const arma::mat& Q, double yawStart, double yawEnd) {
  const double psi = (yawStart + yawEnd) / 2.0;
  const double quarter = kPi / 4.0;
  const arma::vec aboutX = {std::cos(quarter), std::sin(quarter), 0.0, 0.0};
  const arma::mat turned = RotateQuaternions(aboutX, RotateQuaternions(AboutVertical(-psi), Q));
  const arma::vec yaw = QuaternionsToEulerAngles(turned, true).col(2);
  return yaw - yaw(0);
}

// Heading of the foot with the first sample levelled, relative to the
// direction of progression theta.
arma::vec Heading(const arma::mat& Q, double yawStart, double theta) {
  const arma::mat Q1 = RotateQuaternions(AboutVertical(-yawStart), Q);
  const double theta0 = QuaternionToEulerAngles(Q1.row(0).t(), true)(1);
  const arma::vec level = {std::cos(-theta0 / 2.0), 0.0, std::sin(-theta0 / 2.0), 0.0};
  const arma::mat Q3 = RotateQuaternions(AboutVertical(yawStart), RotateQuaternions(level, Q1));
  arma::vec heading = QuaternionsToEulerAngles(Q3, true).col(2) - theta;
  heading.transform([](double angle) { return WrapAngle(angle); });
  return heading;
}

}  // namespace

void GaitTrack::CalculateStepTrajectories() {
  const ScopedLog log(kStepTrajectoriesName, ScopedLog::kOneBlank);
  if (strides.empty()) {
    Raise(kStepTrajectoriesName, INSUFFICIENT_STEPS_DETECTED,
          "No steps were detected that can be used as candidates for left-right step pairs.");
  }
  const double fs = sampleRate;
  for (Stride& stride : strides) {
    for (std::uint32_t cFoot = 0; cFoot < 2; ++cFoot) {
      Step& step = stride.at(cFoot);
      const Foot& foot = feet.at(cFoot);
      const int s = step.iTransitionStart;
      const int e = step.iTransitionEnd;
      // The transition must lie inside every series it is cut from.
      const arma::uword N = std::min({epochDays.n_rows, foot.velocity.n_rows, foot.orientation.n_rows});
      AssertCondition(0 <= s && s <= e && static_cast<arma::uword>(e) < N, kStepTrajectoriesName, outputFile,
                      detailsFile, INVALID_OBJECT);
      const arma::uword first = static_cast<arma::uword>(s);
      const arma::uword last = static_cast<arma::uword>(e);
      const arma::uword n = last - first + 1;

      const double yawStart = Yaw(foot.orientation, first);
      double yawEnd = Yaw(foot.orientation, last);
      step.epochDays = epochDays.rows(first, last);
      step.velocity = foot.velocity.rows(first, last);

      // The velocity stages leave the foot exactly at rest at both ends.
      AssertCondition(step.velocity.n_cols == 3, kStepTrajectoriesName, outputFile, detailsFile, INVALID_OBJECT);
      AssertCondition(arma::accu(arma::abs(step.velocity.row(0))) == 0.0, kStepTrajectoriesName, outputFile,
                      detailsFile, INVALID_OBJECT);
      AssertCondition(arma::accu(arma::abs(step.velocity.row(n - 1))) == 0.0, kStepTrajectoriesName, outputFile,
                      detailsFile, INVALID_OBJECT);

      step.position = arma::zeros(n, 3);
      for (arma::uword k = 0; k + 1 < n; ++k) {
        step.position.row(k + 1) =
            step.position.row(k) + (step.velocity.row(k) + step.velocity.row(k + 1)) / (2.0 * fs);
      }
      CorrectHeight(step, fs);
      AssertCondition(step.position(0, 2) == 0.0 && step.position(n - 1, 2) == 0.0, kStepTrajectoriesName, outputFile,
                      detailsFile, INVALID_OBJECT);

      const double theta = std::atan2(step.position(n - 1, 1), step.position(n - 1, 0));
      TurnHorizontal(step.position, theta);
      TurnHorizontal(step.velocity, theta);

      step.acceleration = arma::zeros(n, 3);
      for (arma::uword j = 1; j + 1 < n; ++j) {
        step.acceleration.row(j) = (step.velocity.row(j + 1) - step.velocity.row(j - 1)) * (fs / 2.0);
      }

      while (yawEnd > yawStart + kPi) {
        yawEnd -= 2.0 * kPi;
      }
      while (yawEnd < yawStart - kPi) {
        yawEnd += 2.0 * kPi;
      }
      const arma::mat Q = foot.orientation.rows(first, last);
      step.pitch = Pitch(Q, yawStart, yawEnd);
      step.heading = Heading(Q, yawStart, theta);

      // Toe-out is outward rotation: counter-clockwise for the left foot,
      // clockwise for the right.
      const double side = cFoot == 0 ? 1.0 : -1.0;
      step.toeOutAngleStart = WrapAngle(side * (yawStart - theta));
      step.toeOutAngleEnd = WrapAngle(side * (yawEnd - theta));
    }
  }
}

}  // namespace qumo::gt
