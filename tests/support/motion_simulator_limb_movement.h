// The limb-movement scenario of the motion simulator, for the finger, heel
// and general movement tests and the placement check: every sensor is still
// for `stillBefore` seconds, moves for `motionDuration` seconds, then is
// still for `stillAfter` seconds. A sensor's movement is either or both of
// - a rotation whose rate is A sin(2 pi f t') about one axis of the sensor
//   (t' from the start of the movement; the angle rises from 0 and, after a
//   whole number of cycles, returns to 0);
// - a translation of amplitude B at f_B along an earth-horizontal axis,
//   position B (1 - cos(2 pi f_B t')), so that it starts and (after whole
//   cycles) ends at rest; the sensor sits on the rotation axis, so the
//   rotation moves it nowhere.
// Sensors are mounted with their axes along the earth's when the movement
// starts (the recording holds the exact orientation). The truth (motion
// interval and parameters per sensor) is written into the truth file as
// "/LimbMovement/<sensor label>/<name>" attributes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/motion_simulator_scenarios.h"

namespace qumo::testing {

struct LimbMovement {
  SensorSite site = SensorSite::LeftWrist;
  double rotationRate = 0.0;          // rad/s, A (0: no rotation)
  double rotationFrequency = 1.0;     // Hz, f
  int rotationAxis = 2;               // sensor axis 0, 1 or 2
  double translation = 0.0;           // m, B (0: no translation)
  double translationFrequency = 2.0;  // Hz, f_B
  int translationAxis = 0;            // earth axis 0 (x) or 1 (y)
};

struct LimbMovementSettings {
  double stillBefore = 3.0;      // s
  double motionDuration = 20.0;  // s
  double stillAfter = 3.0;       // s
  std::vector<LimbMovement> sensors;
};

// Throws std::invalid_argument for no sensor, two sensors at one site,
// durations that are not positive, a frequency that is not positive, or an
// axis out of range.
Scenario LimbMovementScenario(const LimbMovementSettings& settings);
// The scenario simulated at `sampleRate` with `seed`; noisy: accelerometer
// noise 0.05 m/s2 and gyroscope noise 0.01 rad/s.
SimulatedRecording SimulateLimbMovement(const LimbMovementSettings& settings, std::uint64_t seed = 1,
                                        bool noisy = false, double sampleRate = 128.0);
void WriteLimbMovementTruth(const std::string& truthPath, const LimbMovementSettings& settings);

// The named scenario "limb-movement": both wrists tapping, the left at 3 Hz
// (2 cm, with a 1 rad/s rotation at 1.75 Hz), the right at 2 Hz (1 cm).
LimbMovementSettings NamedLimbMovementSettings();

}  // namespace qumo::testing
