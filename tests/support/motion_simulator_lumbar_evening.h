// A lumbar evening over local midnight for the passive lumbar analyser's
// daily outcomes: 20:00 to 04:00 in Berlin (8 h at 128 Hz), 40 walking bouts
// of 6.5 to 90 s, each at least 3.5 s below the next of the class bounds 10,
// 30 and 60 s and 2.5 s above its own (so that a bout's class survives the
// detectors' widening of its ends), one of them starting 20 s before midnight
// and ending after it; 12 turns of 90 to 180 degrees to either side
// inside the longer bouts; sitting, lying and bending between bouts.
#pragma once

#include <cstdint>

#include "support/motion_simulator_lumbar_day.h"

namespace qumo::testing {

// Local midnight, in seconds from the evening's first sample.
inline constexpr double kLumbarEveningMidnight = 4.0 * 3600.0;

// Step times, step lengths, bout durations and turns drawn from `seed`.
LumbarDaySettings LumbarEvening(std::uint64_t seed, bool noisy);

}  // namespace qumo::testing
