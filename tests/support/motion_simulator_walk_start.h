// Walk-start scenarios of the motion simulator: a subject stands still, shifts
// the trunk sideways toward the stance foot and forward (the anticipatory
// postural adjustment, WalkingSettings::apaShift and apaForward) and starts
// to walk. Beside the walking truth, the walk-start truth is taken from the
// simulator's own channels on a fine grid and written into the truth file as
//   "/APA/Start", "/APA/End" (s: the positive phase of the true lumbar
//   medio-lateral acceleration toward the stance foot before the heel-off),
//   "/APA/PeakML", "/APA/PeakAP" (m/s2: the largest true acceleration along
//   the lumbar sensor's ML (y) and AP (z) axes in that phase),
//   "/APA/PeakMLTime", "/APA/PeakAPTime" (s), all NaN without a shift;
//   "/FirstStep/<Left|Right>/HeelOff", "/Onset", "/PreSwingPeak",
//   "/PostSwingPeak" (s) and "/PitchChange" (degrees) of each foot's first
//   swing, from the foot sensor's true rate about its y axis: the first
//   movement, the last time at or before the pre-swing peak with a rate of
//   at most 0.1 rad/s, the rate's peaks before and after the swing, and the
//   pitch change over the swing's run of negative rate; and
//   "/LowpassOnset", "/LowpassPreSwingPeak", "/LowpassPostSwingPeak" (s), the
//   same events of the true rate at the sample times after the analyser's
//   3.5 Hz zero-phase low-pass, which smooths the rise before the swing
//   (the onset comes about 50 ms early, the peaks move apart).
#pragma once

#include <armadillo>
#include <cstdint>
#include <string>
#include <vector>

#include "support/motion_simulator.h"
#include "support/motion_simulator_scenarios.h"

namespace qumo::testing {

// A smooth translation by `displacement` (m, earth frame) from `start` over
// `duration` seconds with the minimum-jerk (quintic) profile: at rest before
// and after, where it stays displaced.
struct QuinticShift {
  double start = 0.0;
  double duration = 0.0;
  arma::vec displacement;
};

// Adds the shifts to the position, velocity and acceleration of `motion`
// sampled at `times`.
void ApplyShifts(BodyMotion& motion, const arma::vec& times, const std::vector<QuinticShift>& shifts);

struct FirstStepTruth {
  double heelOff = 0.0;
  double onset = 0.0;
  double preSwingPeak = 0.0;
  double postSwingPeak = 0.0;
  double pitchChange = 0.0;  // degrees, positive
  double lowpassOnset = 0.0;
  double lowpassPreSwingPeak = 0.0;
  double lowpassPostSwingPeak = 0.0;
};

struct WalkStartTruth {
  double apaStart = arma::datum::nan;
  double apaEnd = arma::datum::nan;
  double peakML = arma::datum::nan;
  double peakMLTime = arma::datum::nan;
  double peakAP = arma::datum::nan;
  double peakAPTime = arma::datum::nan;
  FirstStepTruth feet[2];  // by Foot
};

// The walk-start truth of a scenario built from `walking` (its lumbar and
// foot sensors), the low-passed events at `sampleRate` (Hz).
WalkStartTruth WalkStartTruthOf(const Scenario& scenario, const WalkingSettings& walking, double sampleRate = 128.0);

// Adds the walk-start truth to an existing truth file.
void WriteWalkStartTruth(const std::string& truthPath, const WalkStartTruth& truth);

// The named walk-start scenarios, each 5 s of standing, then 2 passes of 10
// strides with a 180-degree turn between them:
// "walk-start": apaShift 0.03 m and apaForward 0.02 m over 0.5 s (about
//   0.7 m/s2 at the peak), right foot first;
// "walk-start-left": the same, left foot first;
// "walk-start-turn": the trunk turns 90 degrees in place (from 1 s to 3 s,
//   listed as the first turn of the truth) before the adjustment;
// "walk-start-restless": five sideways shifts of the trunk by 0.02 m (0.4 s
//   each, 0.2 s apart, alternately toward the stance foot and back) in the
//   3 s before the adjustment;
// "walk-start-plain": no adjustment.
std::vector<std::string> WalkStartScenarioNames();
// The walking settings of a named walk-start scenario with `seed`; throws
// std::invalid_argument for another name.
WalkingSettings NamedWalkStartSettings(const std::string& name, std::uint64_t seed);
Scenario NamedWalkStartScenario(const std::string& name, std::uint64_t seed);

}  // namespace qumo::testing
