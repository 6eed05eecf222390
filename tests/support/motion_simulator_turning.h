// Turning scenarios of the motion simulator: a subject standing in place who
// turns about earth up through a list of turns, with trunk sensors at the
// lumbar spine and the sternum and, when asked, foot sensors that step in
// place while the trunk turns. The truth lists each turn with its interval,
// its angle and its peak rate, each step (initial contact, toe-off,
// mid-swing) and the still intervals before, between and after the turns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/motion_simulator_scenarios.h"

namespace qumo::testing {

// One turn: the rate rises smoothly from 0 to `peakRate` over `ramp` seconds,
// holds it and falls back over `ramp` seconds, turning through `angle`
// degrees (signed like the peak rate, counter-clockwise seen from above
// positive); `pauseBefore` seconds of standing precede it (after the
// standing at the start).
struct TurnPhase {
  double angle = 90.0;     // degrees
  double peakRate = 60.0;  // degrees per second, its magnitude used
  double ramp = 0.5;       // s
  double pauseBefore = 0.0;
};

struct TurningSettings {
  std::string name = "turns";
  std::vector<TurnPhase> turns;
  double standing = 5.0;  // s at the start and at the end
  // Foot sensors that step in place during each turn, one contact every
  // `stepTime` seconds from the turn's start until after its end, each foot
  // swinging `swingTime` seconds and landing on the trunk's heading.
  bool feet = false;
  double stepTime = 0.5;
  double swingTime = 0.4;
  // The lumbar and sternum sensors sit this far behind the vertical axis the
  // trunk turns about (m), so that turning accelerates them.
  double trunkDepth = 0.1;
};

// Throws std::invalid_argument for a turn whose angle the ramps alone exceed
// (|angle| < |peakRate| * ramp), a zero rate or angle, or a negative pause.
Scenario TurningScenario(const TurningSettings& settings);

// The named turning scenarios:
// "turns": +90 deg at 60 deg/s; -90 at 90; +180 at 120; +35 at 40; two +90
//   (60 deg/s) 2 s apart; two +90 7 s apart; +90 then -90 1 s apart; 8 s of
//   standing between these groups;
// "turn-360": +360 deg at 90 deg/s with stepping feet.
std::vector<std::string> TurningScenarioNames();
// Throws std::invalid_argument for another name.
Scenario NamedTurningScenario(const std::string& name);

}  // namespace qumo::testing
