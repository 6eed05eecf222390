#include "support/motion_simulator_lumbar_evening.h"

#include <cmath>
#include <random>
#include <vector>

#include "support/sensor_noise.h"

namespace qumo::testing {

namespace {

constexpr int kEveningBouts = 40;
constexpr int kEveningTurns = 12;
constexpr double kEveningHours = 8.0;
// 2020-01-01 20:00 in Berlin is 19:00 UTC.
constexpr std::uint64_t kEveningStart = kWriterStartTime + 19ULL * 3600ULL * 1000000ULL;
// Bout durations (s) by class: under 10, 10 to 30, 30 to 60, 60 and more.
// The gait sequence detectors lengthen a bout by up to 1.5 s at each end
// (detector A by 1.8 s on average): a bout ends at least 3.5 s below the
// next class bound and starts 2.5 s above its own.
constexpr double kEveningDurationRanges[4][2] = {{6.5, 6.5}, {12.5, 26.5}, {32.5, 56.5}, {62.5, 90.0}};

}  // namespace

LumbarDaySettings LumbarEvening(std::uint64_t seed, bool noisy) {
  LumbarDaySettings day;
  day.duration = kEveningHours * 3600.0;
  day.seed = seed;
  day.timeZone = "Europe/Berlin";
  day.startTime = kEveningStart;
  if (noisy) {
    day.accelerometerNoise = kWalkAccelerometerNoise;
    day.gyroscopeNoise = kWalkGyroscopeNoise;
  }
  std::mt19937_64 rng(seed * 104729 + 3);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const double slot = day.duration / kEveningBouts;
  const LumbarPosture between[3] = {LumbarPosture::Sitting, LumbarPosture::Lying, LumbarPosture::Bending};
  int turnsPlaced = 0;
  for (int k = 0; k < kEveningBouts; ++k) {
    // Classes in turn: 4 bouts under 10 s, then 12, 12 and 12 of the others.
    const int range = k < 4 ? 0 : 1 + (k % 3);
    const double seconds = kEveningDurationRanges[range][0] +
                           (kEveningDurationRanges[range][1] - kEveningDurationRanges[range][0]) * uniform(rng);
    const double stepTime = 0.5 + 0.1 * uniform(rng);
    const double stepLength = 0.6 + 0.15 * uniform(rng);
    const int steps = static_cast<int>(std::lround(seconds / stepTime));
    // The bout of slot 19 starts 20 s before midnight and runs over it.
    const double start = k == 19 ? kLumbarEveningMidnight - 20.0 : k * slot + 200.0 + 100.0 * uniform(rng);
    day.bouts.push_back({start, steps, stepTime, stepLength});
    const double duration = steps * stepTime;
    if (turnsPlaced < kEveningTurns && duration > 20.0 && k % 3 != 0) {
      const double angle = (90.0 + 90.0 * uniform(rng)) * (turnsPlaced % 2 == 0 ? 1.0 : -1.0);
      const double turnSeconds = 1.5 + 1.5 * uniform(rng);
      // Mid-bout; in the bout over midnight, after midnight.
      const double centre = k == 19 ? start + duration - 8.0 : start + duration / 2.0;
      day.turns.push_back({centre, angle, turnSeconds});
      ++turnsPlaced;
    }
    // A posture after the bout, clear of the next slot's bout.
    const double end = start + duration;
    day.postures.push_back({end + 30.0, end + 150.0, between[k % 3]});
  }
  return day;
}

}  // namespace qumo::testing
