// Walks with turns for the lumbar turn detector: straight bouts, most of them
// with one turn inside, the mirror image of a simulated day, and the truth
// of each turn as the trunk's own yaw rate draws it (heading change plus the
// pelvis yaw of every stride).
#pragma once

#include <cstdint>
#include <vector>

#include "support/motion_simulator_lumbar_day.h"

namespace qumo::testing {

// One turn as the noise-free trunk yaw rate (minus the sensor's x rate, in
// deg/s) shows it: the excursion beyond the boundary rate, on the turn's
// side, that holds the turn's largest rate. A dip back under the boundary
// shorter than kLumbarBriefDip does not end the excursion: a view of the
// rate low-passed at 1.5 Hz cannot resolve it.
constexpr double kLumbarBriefDip = 0.15;  // s

struct LumbarTurnTruth {
  double start = 0.0;  // s, where the rate crosses the boundary on the way in
  double end = 0.0;    // s, where it crosses back
  double angle = 0.0;  // degrees, the trunk's yaw between the two, left positive
  // s, the last instant before `start` where the rate crossed the boundary
  // of the other side (the stride's pelvis yaw turning the other way); NaN
  // when it did not within the second before.
  double otherSideBefore = 0.0;
};

// Five straight bouts of about 20 s, 6 s of standing apart; the second to
// fifth turn by +90, -90, +180 and -180 degrees over 1.5 to 3 s at a point
// drawn between 7 and 11 s into the bout; the first does not turn. Step time
// and length are those of ThreeBoutDay for `seed`, as is the noise of
// `noisy`; the turn durations and points are drawn from `seed` too.
LumbarDaySettings TurningWalkDay(std::uint64_t seed, bool noisy, double sampleRate = 128.0);

// The day seen in a mirror that swaps left and right: the lateral
// acceleration (y) and the rates about x and z change sign.
LumbarDay MirroredLumbarDay(const LumbarDay& day);

// The truth of every turn of `settings`, in their order, with the boundary
// at `boundaryRate` deg/s: the day simulated again without noise at 1024 Hz,
// the crossings found by linear interpolation between samples and the angle
// integrated between them by the trapezoid rule.
std::vector<LumbarTurnTruth> TrueLumbarTurns(const LumbarDaySettings& settings, double boundaryRate);

}  // namespace qumo::testing
