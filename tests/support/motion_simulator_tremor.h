// The tremor scenario of the motion simulator: one wrist or hand sensor,
// forearm held forward and level, at rest, then a tremor, then at rest. The
// tremor is a translation A_d sin(2 pi f t) along the earth's lateral axis
// and a rotation A_r sin(2 pi f t) about the forearm axis (the sensor sits on
// that axis), faded in and out over 0.2 s. A voluntary forward movement of
// amplitude A_a at 1.5 Hz may overlap the middle of the tremor, and a
// walking-like arm swing (a 1 Hz fundamental with harmonics up to 4 Hz in
// the acceleration) may follow the last rest. The truth is written into the
// truth file as "/Tremor/..." (intervals in s from the first sample, the
// frequency in Hz and the amplitudes in m and rad).
#pragma once

#include <string>

#include "support/motion_simulator_scenarios.h"

namespace qumo::testing {

struct TremorSettings {
  SensorSite site = SensorSite::LeftWrist;
  double restBefore = 15.0;       // s
  double tremorDuration = 20.0;   // s
  double restAfter = 15.0;        // s
  double frequency = 5.0;         // Hz, f
  double displacement = 0.001;    // m, A_d
  double rotation = 0.03;         // rad, A_r
  double fade = 0.2;              // s, tremor envelope ramps
  double action = 0.0;            // m, A_a of the voluntary movement (0: none)
  double actionFrequency = 1.5;   // Hz
  double actionDuration = 8.0;    // s, centred in the tremor
  double armSwingDuration = 0.0;  // s of arm swing after the last rest (0: none)
};

struct TremorTruth {
  double tremorStart = 0.0;  // s, the envelope's first rise
  double tremorEnd = 0.0;    // s, the envelope's end
  double actionStart = 0.0;  // s; equal to actionEnd without action
  double actionEnd = 0.0;
  double armSwingStart = 0.0;  // s; equal to armSwingEnd without swing
  double armSwingEnd = 0.0;
  double frequency = 0.0;     // Hz
  double displacement = 0.0;  // m
  double rotation = 0.0;      // rad
  double action = 0.0;        // m
};

// Throws std::invalid_argument for a site other than a wrist or a hand, a
// frequency or duration that is not positive, or an action that does not
// fit inside the tremor.
Scenario TremorScenario(const TremorSettings& settings);
TremorTruth TremorTruthOf(const TremorSettings& settings);
void WriteTremorTruth(const std::string& truthPath, const TremorTruth& truth);

// A rest tremor on a still pose, as the tremor scenario moves the forearm:
// the body holds `pose` (its first row) and rotates by A_r sin(2 pi f t)
// about `axis` (in the pose's body frame) while its point moves by
// A_d sin(2 pi f t) along `lateral` (earth frame), over [0, duration] s of
// the function's own time with the scenario's fade.
MotionFunction RestTremorOnPose(const BodyMotion& pose, const arma::vec& axis, const arma::vec& lateral,
                                double frequency, double rotation, double displacement, double duration);

// The named scenario "tremor": a left wrist with a 5 Hz tremor of 1 mm and
// 0.03 rad and a 6 mm voluntary movement.
TremorSettings NamedTremorSettings();

}  // namespace qumo::testing
