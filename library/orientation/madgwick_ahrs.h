// qumo::MadgwickAHRS: a complementary attitude and heading filter for one
// sensor (the revised Madgwick filter). It integrates the gyroscope and steers
// the estimate towards gravity and, optionally, the magnetic field, with a
// gain that starts high and falls to a steady value; with a recovery period
// set, it ignores the accelerometer or magnetometer while they disagree too
// much with the estimate. One forward pass over the current segment.
//
// Calling protocol: construct on the MonitorSet; SetLocation (which checks the
// requirements); optionally change settings; Estimate(); read `orientation`.
//
// Earth z is up. With the magnetometer, earth y lies along up x field, so
// earth x is magnetic north on the horizontal; without it the heading follows
// the gyroscope from the identity.
#pragma once

#include <armadillo>
#include <cstdint>
#include <string>

#include "foundation/units.h"
#include "metrics/algorithm.h"

namespace qumo {

namespace monitors {
class MonitorSet;
}

class MadgwickAHRS : public Algorithm {
 public:
  explicit MadgwickAHRS(monitors::MonitorSet& monitorSetNew);

  // Restarts the gain ramp and the recovery logic; the estimate, the gain and
  // the limits stay.
  void Reset();
  // Steady-state gain; a gain of exactly 0 also switches the limits off.
  void SetGain(double gainNew);
  // Samples of the recovery logic; 0 switches the limits off.
  void SetRecoveryTriggerPeriod(std::uint32_t period);

  static int Clamp(int value, int minimum, int maximum);
  // Half of earth z, respectively earth y, in the sensor axes of unit q.
  static arma::vec HalfGravity(arma::vec q);
  static arma::vec HalfMagnetic(arma::vec q);
  // sensor x reference, made unit length when the two point more than 90
  // degrees apart; for exactly opposite directions a unit vector
  // perpendicular to the reference.
  static arma::vec Feedback(arma::vec sensor, arma::vec reference);

  // Accelerometer and gyroscope (and magnetometer with `useMagnetometer`) at
  // the base's location, any rate from 20 to 1000 Hz.
  void CheckRequirements() override;

  // Restarts (Reset()) and runs the filter from the identity over the current
  // segment; writes `detailsPath` + "/orientation" with a details file.
  // An empty segment throws INVALID_ARGUMENT.
  void Estimate();

  // N x 4, row i the quaternion after sample i, sensor axes to earth axes.
  arma::mat orientation;
  std::string detailsPath = "/Algorithms/MadgwickAHRS";
  // m/s2; not read by the filter.
  double gravityMagnitude = kGravity;
  double gain = 0.5;
  // Largest squared feedback for which the sensor is used (1e6: always).
  double accelerationLimit = 1e6;
  double magneticLimit = 1e6;
  std::uint32_t recoveryTriggerPeriod = 0;
  bool useMagnetometer = false;
  // rad/s; a gyroscope axis beyond it restarts the gain ramp.
  double gyroscopeRange = 34.9;
  double startGain = 10.0;
  double startDuration = 3.0;  // s
  double effectiveGain = 10.0;
  double gainStep = (10.0 - 0.5) / 3.0;  // per second
  bool accelerometerIgnored = false;
  double accelerationRecoveryCount = 0.0;
  double accelerationRecoveryTimeout = 0.0;
  bool magnetometerIgnored = false;
  double magneticRecoveryCount = 0.0;
  double magneticRecoveryTimeout = 0.0;
  bool starting = true;
  // Set when a gyroscope range excess restarted the ramp; cleared when the
  // ramp ends.
  bool rateRecovery = false;
};

}  // namespace qumo
