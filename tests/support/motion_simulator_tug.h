// The timed-up-and-go scenario of the motion simulator: seated, the subject
// stands up (the sit-to-stand scenario's rise), walks `walkDistance` out,
// turns by 180 degrees while walking, walks back (the walking scenario's
// motion, joined in time after the rise), turns by 180 degrees in place to
// face away from the chair and sits down, then stays seated. Sensors at the
// lumbar spine and the sternum. The truth holds the two transitions (as the
// sit-to-stand truth gives them), the turns (the walk's turn, then the turn in
// place) and the trial's duration, from the rise's 5 % instant to the
// sit-down's 95 % instant; the turns are also the scenario truth's turns.
#pragma once

#include <cstdint>
#include <vector>

#include "support/motion_simulator_scenarios.h"
#include "support/motion_simulator_sit_to_stand.h"

namespace qumo::testing {

struct TimedUpAndGoSettings {
  double seated = 3.0;        // s before the rise and after the sit-down
  double walkDistance = 3.0;  // m, out and back
  int turnSteps = 4;          // steps of the walking turn
  double turnInPlace = 2.0;   // s, the turn that faces away from the chair
  // The recording ends during the walk back, three quarters of the way
  // through the walk: no sit-down and no still end.
  bool endWhileWalking = false;
  std::uint64_t seed = 1;  // the rise, the descent and the walk vary with it
};

struct TimedUpAndGoTruth {
  TransitionTruth standUp;
  std::vector<TransitionTruth> sitDown;  // empty when the recording ends while walking
  std::vector<TurnTruth> turns;          // the walking turn, then the turn in place
  double duration = 0.0;                 // s, sit-down End95 - stand-up Start5; NaN without a sit-down
  double walkStart = 0.0;                // s, when the walking scenario's motion begins
};

Scenario TimedUpAndGoScenario(const TimedUpAndGoSettings& settings);
TimedUpAndGoTruth TimedUpAndGoTruthOf(const TimedUpAndGoSettings& settings);

}  // namespace qumo::testing
