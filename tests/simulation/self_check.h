// Independent integrators for the simulator's self-checks: the orientation
// from the gyroscope, and the position from the accelerometer and the
// orientation.
#pragma once

#include <algorithm>
#include <armadillo>
#include <cmath>

#include "numeric/quaternion.h"
#include "support/motion_simulator.h"
#include "support/motion_simulator_scenarios.h"

namespace qumo::testing {

// Angle (rad) between two orientations.
inline double AngleBetween(const arma::rowvec& a, const arma::rowvec& b) {
  const double d = std::min(1.0, std::abs(arma::dot(a.head(4), b.head(4))));
  return 2.0 * std::acos(d);
}

// Integrates body-frame rates sampled every dt from q0, with the mean of two
// neighbouring samples over each step.
inline arma::mat IntegrateGyroscope(const arma::mat& rate, const arma::vec& q0, double dt) {
  arma::mat q(rate.n_rows, 4);
  arma::vec current = q0;
  q.row(0) = current.t();
  for (arma::uword j = 1; j < rate.n_rows; ++j) {
    const arma::vec phi = 0.5 * (rate.row(j - 1) + rate.row(j)).t() * dt;
    const double angle = arma::norm(phi);
    arma::vec step{1.0, 0.0, 0.0, 0.0};
    if (angle > 0.0) {
      step = arma::join_cols(arma::vec{std::cos(0.5 * angle)}, std::sin(0.5 * angle) * phi / angle);
    }
    current = QuaternionMultiply(current, step);
    q.row(j) = current.t();
  }
  return q;
}

// Earth-frame acceleration from the accelerometer and the orientation.
inline arma::mat EarthAcceleration(const arma::mat& accelerometer, const arma::mat& orientation) {
  arma::mat a = RotateVectors(accelerometer, orientation);
  a.col(2) -= kRecordingGravity;
  return a;
}

// Position from the acceleration by the trapezoidal rule, twice.
inline arma::mat IntegrateTwice(const arma::mat& acceleration, const arma::rowvec& p0, const arma::rowvec& v0,
                                double dt) {
  arma::mat p(acceleration.n_rows, 3);
  arma::rowvec v = v0;
  p.row(0) = p0;
  for (arma::uword j = 1; j < acceleration.n_rows; ++j) {
    const arma::rowvec vNext = v + 0.5 * dt * (acceleration.row(j - 1) + acceleration.row(j));
    p.row(j) = p.row(j - 1) + 0.5 * dt * (v + vNext);
    v = vNext;
  }
  return p;
}

// How closely the exact signals of a sensor track, computed at `rate` Hz over
// `duration` seconds, reproduce its mounted motion.
struct TrackConsistency {
  double worstAngle = 0.0;         // rad, integrated gyroscope against the orientation
  double worstAcceleration = 0.0;  // m/s2, earth-frame accelerometer against the acceleration
  double worstPosition = 0.0;      // m, twice-integrated acceleration against the position
  double travelled = 0.0;          // m, farthest from the first position: the check is not trivially met
};

inline TrackConsistency CheckTrackConsistency(const SensorTrack& track, double duration, double rate) {
  const arma::vec times = arma::regspace<arma::vec>(0.0, duration * rate) / rate;
  const arma::vec mounting = track.mounting.is_empty() ? SensorMounting(track.site) : track.mounting;
  const BodyMotion m = MountedMotion(track.motion(times), mounting);
  const ExactSignals s = ExactSensorSignals(m);
  TrackConsistency c;
  const arma::mat q = IntegrateGyroscope(s.gyroscope, m.orientation.row(0).t(), 1.0 / rate);
  for (arma::uword j = 0; j < q.n_rows; j += 64) {
    c.worstAngle = std::max(c.worstAngle, AngleBetween(q.row(j), m.orientation.row(j)));
  }
  const arma::mat a = EarthAcceleration(s.accelerometer, m.orientation);
  c.worstAcceleration = arma::abs(a - m.acceleration).max();
  const arma::mat p = IntegrateTwice(a, m.position.row(0), m.velocity.row(0), 1.0 / rate);
  c.worstPosition = arma::abs(p - m.position).max();
  const arma::mat travelled = m.position.each_row() - m.position.row(0);
  c.travelled = arma::sqrt(arma::sum(arma::square(travelled), 1)).max();
  return c;
}

}  // namespace qumo::testing
