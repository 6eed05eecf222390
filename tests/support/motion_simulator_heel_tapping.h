// The heel-tapping scenario of the motion simulator: both foot sensors rest
// on the ground, then the left foot taps a train of lifts while the right one
// rests, then the right foot taps while the left one rests, with quiet
// standing before, between and after the trains. Each tap is a raised-cosine
// lift of the whole foot, z(t) = h (1 - cos(2 pi (t - start) / T)) / 2 over
// its period T, whose height h and period vary from tap to tap. The truth
// lists every tap and is written into the truth file as
//   "/Taps/Foot" (0 left, 1 right), "/Taps/Peak" (s, the time of the
//   height maximum), "/Taps/Height" (m) and "/Taps/Period" (s).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/motion_simulator_scenarios.h"

namespace qumo::testing {

struct HeelTappingSettings {
  double quiet = 3.0;         // s at rest before, between and after the trains
  int taps = 12;              // taps of each foot, a left-out one included
  double tapHeight = 0.10;    // m
  double tapRate = 2.0;       // Hz
  double variability = 0.05;  // coefficient of variation of each tap's height and period
  // Pitch of the foot at the top of a lift (degrees, toes up, as if pivoting
  // on the heel), in proportion to the lift; the sensor itself rises as
  // prescribed, so the vertical motion stays exact.
  double heelPivot = 0.0;
  // The tap (0-based, of each foot's train) left out: the foot rests for its
  // period. -1: none.
  int restingTap = -1;
  std::uint64_t seed = 1;
};

struct HeelTapTruth {
  Foot foot = Foot::Left;
  double peak = 0.0;    // s from the first sample
  double height = 0.0;  // m
  double period = 0.0;  // s
};

// Sensors at both feet. Throws std::invalid_argument for fewer than two
// taps, a rate, height or quiet time that is not positive, or a variability
// outside [0, 0.2].
Scenario HeelTappingScenario(const HeelTappingSettings& settings);
// The taps of the scenario in time order (the left foot's first).
std::vector<HeelTapTruth> HeelTapTruthOf(const HeelTappingSettings& settings);
// Adds the taps to an existing truth file.
void WriteHeelTapTruth(const std::string& truthPath, const std::vector<HeelTapTruth>& truth);

// The named scenario "heel-tapping": the default settings with `seed`.
HeelTappingSettings NamedHeelTappingSettings(std::uint64_t seed);

}  // namespace qumo::testing
