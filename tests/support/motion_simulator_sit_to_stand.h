// The sit-to-stand scenario of the motion simulator: a subject seated on a
// chair stands up and sits down again a number of times, with sensors at the
// lumbar spine and the sternum. The pelvis rises and falls in quintic smooth
// steps while moving forward and back, the pelvis pitches and the trunk
// leans forward, both peaking in the middle of each transition. An
// unsuccessful attempt to rise (a false start) can be put before one rise.
// The truth lists every transition and is written into the truth file as
//   "/Transitions/Kind" (+1 rise, -1 descent), "/Transitions/Start",
//   "/Transitions/End", "/Transitions/Start5", "/Transitions/End95" (s, the
//   instants 5 % and 95 % of the height change are reached),
//   "/Transitions/Displacement" (m), "/Transitions/LeanAngle" (degrees, the
//   largest sternum inclination between Start5 and End95),
//   "/Transitions/FalseStarts" and "/Transitions/AttemptOnset" (s, NaN
//   without an attempt).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/motion_simulator_scenarios.h"

namespace qumo::testing {

struct SitToStandSettings {
  double leadSitting = 3.0;   // s seated before the first rise
  int repetitions = 5;        // rise and descent pairs
  double riseTime = 1.0;      // s
  double standPause = 0.4;    // s standing after each rise
  double sitTime = 1.2;       // s
  double sitPause = 0.4;      // s seated after each descent
  double trailSitting = 3.0;  // s seated after the last descent (standing when endStanding)
  // The subject stays standing after the last rise: no last descent.
  bool endStanding = false;
  double rise = 0.35;           // m, pelvis height change
  double forwardTravel = 0.15;  // m, pelvis forward travel while rising
  double pelvisPitch = 20.0;    // degrees, peak forward pitch of the pelvis
  double trunkLean = 40.0;      // degrees, peak sternum inclination
  // Coefficient of variation of every duration, height and angle of a
  // repetition.
  double variability = 0.05;
  // The repetition before whose rise an attempt is made, -1 for none: the
  // pelvis goes up by falseStartHeight and back over 0.8 s, ending 0.3 s
  // before the rise; the seated pause before it is lengthened by 2.1 s, so
  // that the attempt starts a second after the subject sat down.
  int falseStartBefore = -1;
  double falseStartHeight = 0.04;  // m
  std::uint64_t seed = 1;
};

// The "brisk" variant: rise 0.8 s, stand 0.2 s, sit 1.0 s, pause 0.2 s.
SitToStandSettings BriskSitToStand(SitToStandSettings settings);

struct TransitionTruth {
  int kind = 1;  // +1 rise, -1 descent
  double start = 0.0;
  double end = 0.0;
  double start5 = 0.0;
  double end95 = 0.0;
  double displacement = 0.0;  // m
  double leanAngle = 0.0;     // degrees
  int falseStarts = 0;
  double attemptOnset = 0.0;  // s, NaN without an attempt
};

// Sensors at the lumbar spine and the sternum. Throws std::invalid_argument
// for negative repetitions or durations that are not positive.
Scenario SitToStandScenario(const SitToStandSettings& settings);
// The transitions of the scenario in time order.
std::vector<TransitionTruth> SitToStandTruthOf(const SitToStandSettings& settings);
// Adds the transitions to an existing truth file.
void WriteSitToStandTruth(const std::string& truthPath, const std::vector<TransitionTruth>& truth);

}  // namespace qumo::testing
