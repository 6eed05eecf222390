// Daily-life walking for the gait bout detector: straight walks separated by
// quiet standing long enough that each walk is a bout of its own, with both
// feet, both ankles and the lumbar spine. Sampled without oversampling so
// that long recordings stay cheap.
#pragma once

#include <cstdint>
#include <vector>

#include "support/motion_simulator_scenarios.h"

namespace qumo::testing {

struct DailyLifeWalks {
  int walks = 3;                  // bouts
  int stridesPerWalk = 12;        // strides of each foot per walk
  double standingBetween = 20.0;  // s of quiet standing after each walk's turn
  double standingAtEnds = 8.0;    // s before the first and after the last walk
  std::uint64_t seed = 1;         // step variation and sensor noise
  bool noisy = false;             // 0.05 m/s2 and 0.005 rad/s per axis
};

// The scenario: the walks as passes of the walking model, a 180-degree turn
// and the standing after each.
Scenario DailyLifeWalksScenario(const DailyLifeWalks& settings);

// The scenario sampled at 128 Hz with the settings' noise and seed.
SimulatedRecording SimulateDailyLifeWalks(const DailyLifeWalks& settings);

// Each walk's contacts: [first, last] initial contact (s) of the steps on the
// straight part of each walk, in time order, from the truth's steps and turns.
struct WalkContacts {
  double first = 0.0;
  double last = 0.0;
};
std::vector<WalkContacts> StraightWalkContacts(const GroundTruth& truth);

}  // namespace qumo::testing
