// The rotation-test scenario of the motion simulator: one limb segment after
// another is turned back and forth, the others held still. A wrist (sensor x
// along the forearm, held pointing forward, the sensor on the forearm axis)
// turns about the forearm axis; a foot pitches about the lateral axis. Each
// movement is theta(t) = A sin(2 pi f (t - start)) for a whole number of
// cycles, faded in and out by smooth envelopes, with still standing before,
// between and after; a wrist's hand may also translate across the forearm by
// B sin(2 pi fB (t - start)) under the same envelope. Sensor axes are the
// segment's axes (x forward, y left, z up at rest).
#pragma once

#include <armadillo>
#include <vector>

#include "support/motion_simulator_scenarios.h"

namespace qumo::testing {

struct RotationTestPhase {
  SensorSite site = SensorSite::LeftWrist;
  double amplitude = 60.0;  // A, degrees
  double frequency = 1.5;   // f, Hz
  int cycles = 10;
  double translation = 0.0;           // B, m (0: none); wrists only
  double translationFrequency = 3.0;  // fB, Hz
  // Segment frame to sensor (scalar first); empty: the sensor's axes are the
  // segment's.
  arma::vec mounting;
};

struct RotationTestSettings {
  std::vector<RotationTestPhase> phases;  // in time order, each site once
  double still = 3.0;                     // s before, between and after
  double envelope = 0.5;                  // s of each fade in and out
};

// Throws std::invalid_argument for a site other than a wrist or a foot, a
// site given twice, a translation at a foot, no cycles, a non-positive
// frequency, or fades longer than half a phase.
Scenario RotationTestScenario(const RotationTestSettings& settings);

// What a phase truly does.
struct RotationTestPhaseTruth {
  SensorSite site = SensorSite::LeftWrist;
  double start = 0.0;      // s, first movement
  double end = 0.0;        // s, last movement
  double fullStart = 0.0;  // s, from here to fullEnd the envelope is 1
  double fullEnd = 0.0;
  std::vector<double> angleMaxima;  // s, times of the angle's maxima
  std::vector<double> angleMinima;
  double amplitude = 0.0;      // 2A, degrees
  double rateAmplitude = 0.0;  // 4 pi f A, degrees per second
  double interval = 0.0;       // 1/f, s
  double translation = 0.0;    // 2B/pi, m: the mean distance from rest over a cycle
  arma::vec axis;              // the rotation axis in the sensor frame
};

std::vector<RotationTestPhaseTruth> RotationTestTruthOf(const RotationTestSettings& settings);

// "rotation-test": the left wrist at 60 degrees and 1.5 Hz with its hand
// moving 2 cm at 3 Hz, then the right wrist at 45 degrees and 1.2 Hz, 10
// cycles each.
RotationTestSettings NamedRotationTestSettings();

}  // namespace qumo::testing
