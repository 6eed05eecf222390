/*
 * Applies the analyser's pitch and event definitions to a simulated foot's noise-free motion.
 * ExactFootOrientation gives one quaternion per row, ExactStepPitch turns a step's rows into a
 * pitch curve, and the two event functions search that curve, returning samples relative to the
 * step's start.
 */
#include "support/gait_event_definitions.h"

#include <cmath>
#include <stdexcept>

#include "numeric/euler_angles.h"

namespace qumo::testing {

namespace {

const double kPi = arma::datum::pi;

double Yaw(const arma::mat& R) { return std::atan2(R(1, 0), R(0, 0)); }

arma::mat AboutX(double angle) {
  return {{1.0, 0.0, 0.0}, {0.0, std::cos(angle), -std::sin(angle)}, {0.0, std::sin(angle), std::cos(angle)}};
}

arma::mat AboutZ(double angle) {
  return {{std::cos(angle), -std::sin(angle), 0.0}, {std::sin(angle), std::cos(angle), 0.0}, {0.0, 0.0, 1.0}};
}

arma::mat Rotation(const arma::mat& orientation, int k) {
  return QuaternionToCosineMatrix(orientation.row(static_cast<arma::uword>(k)).t(), true);
}

}  // namespace

arma::mat ExactFootOrientation(const Scenario& scenario, Foot foot, std::size_t samples, double sampleRate) {
  const SensorSite site = foot == Foot::Left ? SensorSite::LeftFoot : SensorSite::RightFoot;
  const arma::vec times = arma::regspace(0.0, static_cast<double>(samples) - 1.0) / sampleRate;
  for (const SensorTrack& sensor : scenario.sensors) {
    if (sensor.site != site) continue;
    // A mounting set in the scenario wins over the site's default.
    const arma::vec mounting = sensor.mounting.is_empty() ? SensorMounting(site) : sensor.mounting;
    return MountedMotion(sensor.motion(times), mounting).orientation;
  }
  throw std::invalid_argument("the scenario has no sensor on that foot");
}

arma::vec ExactStepPitch(const arma::mat& orientation, int s, int e) {
  const double yawStart = Yaw(Rotation(orientation, s));
  // Takes the end heading by the shorter way round, so the mean is right across the wrap: 170 and
  // -170 degrees become 170 and 190, mean 180 and not 0.
  const double yawEnd = yawStart + std::remainder(Yaw(Rotation(orientation, e)) - yawStart, 2.0 * kPi);
  const arma::mat turn = AboutX(kPi / 2.0) * AboutZ(-(yawStart + yawEnd) / 2.0);
  arma::vec pitch(static_cast<arma::uword>(e - s + 1));
  for (int k = s; k <= e; ++k) {
    pitch(static_cast<arma::uword>(k - s)) = Yaw(turn * Rotation(orientation, k));
  }
  return pitch - pitch(0);
}

int ToeOffByDefinition(const arma::vec& pitch, int L) {
  const arma::vec window = pitch.subvec(static_cast<arma::uword>(L), pitch.n_elem - 1);
  const arma::uword p = window.index_max();
  const double threshold = (window(p) + window.head(p + 1).min()) / 2.0;
  // The largest value always reaches the threshold, so a crossing exists. For 0, 10, 30, 50, 40
  // from L on, the threshold is 25 and the result L + 2.
  const arma::uvec crossing = arma::find(window >= threshold, 1);
  return L + static_cast<int>(crossing(0));
}

int InitialContactByDefinition(const arma::vec& pitch, int toeOff, int contact) {
  const arma::uword t = static_cast<arma::uword>(toeOff);
  // The index counts from `toeOff`, so it is added back; `toeOff` must not exceed `contact`.
  return toeOff + static_cast<int>(pitch.subvec(t, static_cast<arma::uword>(contact)).index_min());
}

}  // namespace qumo::testing
