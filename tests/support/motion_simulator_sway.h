// The quiet-standing (sway) scenario of the motion simulator: a subject
// stands with both feet on the ground while the trunk tilts about a pivot,
// in the coronal plane (about the forward axis) and in the sagittal plane
// (about the lateral axis), each tilt a sum of sinusoids faded in and out
// over the first and last seconds. Disturbances can be added: a foot lift,
// or a loss of balance (a brief large coronal lean). The sway truth
// (tilt angles at every sample, disturbance intervals) comes beside the
// scenario and is written into the truth file as
//   "/Sway/Time" (s), "/Sway/Coronal", "/Sway/Sagittal" (degrees),
//   "/Disturbances/Start", "/Disturbances/End" (s).
#pragma once

#include <armadillo>
#include <optional>
#include <string>
#include <vector>

#include "support/motion_simulator_scenarios.h"

namespace qumo::testing {

// amplitude * sin(2 pi frequency t + phase); degrees, Hz, rad.
struct SwayComponent {
  double amplitude = 0.0;
  double frequency = 0.0;
  double phase = 0.0;
};

// A foot sensor's foot lifts 15 cm and pitches 20 degrees and comes back
// down, smoothly, from `start` over `duration` seconds.
struct FootLift {
  SensorSite site = SensorSite::LeftFoot;
  double start = 0.0;
  double duration = 0.8;
};

struct SwaySettings {
  double duration = 34.0;  // s
  std::vector<SwayComponent> coronal{{1.0, 0.6, 0.0}};
  std::vector<SwayComponent> sagittal{{1.5, 0.8, 0.0}};
  // A slow forward drift added to the sagittal tilt (amplitude 0: none).
  SwayComponent drift;
  // Height of the pivot above the ground (m); empty: each trunk sensor's own
  // height, a pure rotation without translation, so that accelerometer and
  // orientation both see the true tilt exactly. 0.08 m is the ankle (an
  // inverted pendulum).
  std::optional<double> pivotHeight;
  std::vector<FootLift> footLifts;
  // A loss of balance: a 2 s burst of coronal sway in the middle of the
  // trial, a lean of 10 degrees to the right and back.
  bool lossOfBalance = false;
  double fade = 2.0;  // s at each end over which the sway fades in and out
};

// Sensors at the lumbar spine, the sternum and both feet.
Scenario SwayScenario(const SwaySettings& settings);

struct SwayTruth {
  arma::vec time;      // s from the first sample, one per sample
  arma::vec coronal;   // degrees, positive toward the subject's right
  arma::vec sagittal;  // degrees, positive forward
  std::vector<double> disturbanceStart;
  std::vector<double> disturbanceEnd;
};

// The trunk tilt at the sample times of a recording of the scenario at
// `sampleRate` (the sample count Simulate uses), and the disturbances.
SwayTruth SwayTruthOf(const SwaySettings& settings, double sampleRate);

// Height (m) of a sensor of the sway scenario above the ground.
double SwaySensorHeight(SensorSite site);

// Adds the sway truth to an existing truth file.
void WriteSwayTruth(const std::string& truthPath, const SwayTruth& truth);

// The settings of the named scenario "sway": 34 s, coronal 1.0 degree at
// 0.6 Hz and sagittal 1.5 degrees at 0.8 Hz (whole cycles in each 15 s half
// of the 30 s between the fades).
SwaySettings NamedSwaySettings();

}  // namespace qumo::testing
