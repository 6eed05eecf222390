// Stage 12: a foot sensor strapped on with its x axis toward the heel. Each
// stride votes by comparing the sensor's heading at both ends of the step with
// the direction the foot actually moved; when most strides find it reversed,
// the foot's orientation is turned half a turn about the sensor's z axis so
// that headings, pitch and toe-out refer to the foot's forward direction.
// Earth-frame positions and velocities do not change.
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

double Yaw(const arma::mat& orientation, int sample) {
  return QuaternionToEulerAngles(arma::vec(orientation.row(static_cast<arma::uword>(sample)).t()), true)(2);
}

}  // namespace

void GaitTrack::CorrectForBackwardSensors() {
  static const std::string kFunctionName = "qumo::gt::GaitTrack::CorrectForBackwardSensors()";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  if (strides.empty()) {
    Raise(kFunctionName, INSUFFICIENT_STEPS_DETECTED,
          "No steps were detected that can be used as candidates for left-right step pairs.");
  }
  const double quarterTurn = kPi / 2.0;
  for (std::uint32_t f = 0; f < 2; ++f) {
    Foot& foot = feet.at(f);
    arma::vec votes(strides.size(), arma::fill::zeros);
    for (std::size_t i = 0; i < strides.size(); ++i) {
      Step& step = strides[i].at(f);
      const int s = step.iTransitionStart;
      const int e = step.iTransitionEnd;
      const double yawStart = Yaw(foot.orientation, s);
      const double yawEnd = Yaw(foot.orientation, e);

      // Bounds checked: a reversed or outside transition throws here.
      step.velocity = foot.velocity.rows(static_cast<arma::uword>(s), static_cast<arma::uword>(e));
      const arma::uword n = step.velocity.n_rows;
      AssertCondition(step.velocity.n_cols == 3, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
      AssertCondition(arma::accu(arma::abs(step.velocity.row(0))) == 0.0, kFunctionName, outputFile, detailsFile,
                      INVALID_OBJECT);
      AssertCondition(arma::accu(arma::abs(step.velocity.row(n - 1))) == 0.0, kFunctionName, outputFile, detailsFile,
                      INVALID_OBJECT);
      step.position.zeros(n, 3);
      for (arma::uword k = 1; k < n; ++k) {
        step.position.row(k) =
            step.position.row(k - 1) + (step.velocity.row(k - 1) + step.velocity.row(k)) / (2.0 * sampleRate);
      }

      const double direction = std::atan2(step.position(n - 1, 1), step.position(n - 1, 0));
      // The right foot's deviations are mirrored so that toe-out counts alike
      // on both feet.
      const double sign = f == 0 ? 1.0 : -1.0;
      const double deviationStart = WrapAngle(sign * (yawStart - direction));
      const double deviationEnd = WrapAngle(sign * (yawEnd - direction));
      if (std::abs(deviationStart) > quarterTurn) {
        votes(i) += 0.5;
      }
      if (std::abs(deviationEnd) > quarterTurn) {
        votes(i) += 0.5;
      }
    }

    if (arma::median(votes) > 0.5) {
      // The user's only sign of a sensor worn backwards: both files.
      Warn(kFunctionName, outputFile, detailsFile, SENSOR_MISORIENTED,
           std::string("The sensor on ") + (f == 0 ? "left" : "right") + " was detected as backwards. Correcting.");
      const arma::vec halfTurnAboutZ = {0.0, 0.0, 0.0, 1.0};
      foot.orientation = RotateQuaternions(foot.orientation, halfTurnAboutZ);
    }
  }
}

}  // namespace qumo::gt
