/*
 * Lays out walks with known turns, mirrors a simulated day, and measures each turn's truth from
 * the trunk's own yaw rate. The truth comes from simulating the settings once more, finding the
 * largest rate near each scheduled turn, walking outward from it to both boundary crossings and
 * integrating between them. Sample indices and seconds convert through one shared rate, so the
 * crossing and integral helpers fit only signals simulated at that rate.
 */
#include "support/motion_simulator_lumbar_turns.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

#include "foundation/units.h"

namespace qumo::testing {

namespace {

constexpr double kTurnTruthRate = 1024.0;  // Hz, fine enough to place a crossing to 1 ms
constexpr double kTurningBoutSeconds = 20.0;
constexpr double kTurningStandingGap = 6.0;

// The instant (s) where the rate crosses `level` between samples i and i + 1.
double TurnCrossingTime(const arma::vec& rate, arma::uword i, double level) {
  // The two samples must differ, as they do on opposite sides of the level. Rates 4 and 6 with
  // level 5 give 0.5, half a sample after i.
  const double fraction = (level - rate(i)) / (rate(i + 1) - rate(i));
  return (static_cast<double>(i) + fraction) / kTurnTruthRate;
}

// The integral of the linearly interpolated rate (deg/s) from `from` to `to`
// seconds.
double IntegratedTurnRate(const arma::vec& rate, double from, double to) {
  const auto at = [&rate](double t) {
    const double position = t * kTurnTruthRate;
    // The cap keeps i + 1 inside the vector: at the last sample's own time, i is the sample before
    // it and the fraction becomes 1.
    const arma::uword i = std::min(static_cast<arma::uword>(position), rate.n_elem - 2);
    const double fraction = position - static_cast<double>(i);
    return rate(i) + fraction * (rate(i + 1) - rate(i));
  };
  const arma::uword first = static_cast<arma::uword>(std::ceil(from * kTurnTruthRate));
  const arma::uword last = static_cast<arma::uword>(std::floor(to * kTurnTruthRate));
  // No sample lies between the two ends, so the rate is one straight line there and a single
  // trapezoid is exact.
  if (last < first) return 0.5 * (at(from) + at(to)) * (to - from);
  double sum = 0.5 * (at(from) + rate(first)) * (static_cast<double>(first) / kTurnTruthRate - from);
  for (arma::uword i = first; i < last; ++i) sum += 0.5 * (rate(i) + rate(i + 1)) / kTurnTruthRate;
  sum += 0.5 * (rate(last) + at(to)) * (to - static_cast<double>(last) / kTurnTruthRate);
  return sum;
}

}  // namespace

LumbarDaySettings TurningWalkDay(std::uint64_t seed, bool noisy, double sampleRate) {
  // The noise, step time and step length of ThreeBoutDay, bouts of our own.
  LumbarDaySettings day = ThreeBoutDay(seed, noisy, sampleRate);
  // Read before the bouts are cleared below.
  const double stepTime = day.bouts.front().stepTime;
  const double stepLength = day.bouts.front().stepLength;
  day.bouts.clear();
  day.turns.clear();
  day.postures.clear();
  std::mt19937_64 rng(seed * 104729 + 31);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  // Whole steps only: a step time of 0.55 s gives 36 steps or 19.8 s, and the next bout starts
  // 25.8 s after this one.
  const int steps = static_cast<int>(std::lround(kTurningBoutSeconds / stepTime));
  double t = 8.0;
  for (const double angle : {0.0, 90.0, -90.0, 180.0, -180.0}) {
    day.bouts.push_back({t, steps, stepTime, stepLength});
    if (angle != 0.0) {
      // At most 3 s long and centred 7 to 11 s into the bout, a turn stays between 5.5 and 12.5 s,
      // clear of both ends.
      const double duration = 1.5 + 1.5 * uniform(rng);
      day.turns.push_back({t + 7.0 + 4.0 * uniform(rng), angle, duration});
    }
    t += steps * stepTime + kTurningStandingGap;
  }
  day.duration = t + 2.0;
  return day;
}

LumbarDay MirroredLumbarDay(const LumbarDay& day) {
  LumbarDay mirrored = day;
  mirrored.accelerometer.col(1) *= -1.0;
  mirrored.gyroscope.col(0) *= -1.0;
  mirrored.gyroscope.col(2) *= -1.0;
  // The listed turns flip with the signals so that the two still agree.
  for (LumbarTurnPhase& turn : mirrored.truth.turns) turn.angle = -turn.angle;
  return mirrored;
}

std::vector<LumbarTurnTruth> TrueLumbarTurns(const LumbarDaySettings& settings, double boundaryRate) {
  // The seed is kept, so the steps vary as in the settings' own day.
  LumbarDaySettings clean = settings;
  clean.sampleRate = kTurnTruthRate;
  clean.accelerometerNoise = 0.0;
  clean.gyroscopeNoise = 0.0;
  const LumbarDay day = SimulateLumbarDay(clean);
  const arma::vec rate = -day.gyroscope.col(0) * kDegreesPerRadian;
  const arma::uword n = rate.n_elem;

  std::vector<LumbarTurnTruth> truths;
  for (const LumbarTurnPhase& turn : settings.turns) {
    // Turns to the right are folded onto positive rates, so one search for a maximum serves both
    // directions.
    const double side = turn.angle >= 0.0 ? 1.0 : -1.0;
    const arma::vec sided = side * rate;
    // Clamped before the cast, since a negative value has no unsigned counterpart. A turn wholly
    // outside the day collapses to one index and is refused below.
    const arma::uword first = static_cast<arma::uword>(
        std::clamp(std::ceil((turn.centre - turn.duration / 2.0) * kTurnTruthRate), 0.0, static_cast<double>(n - 1)));
    const arma::uword last = static_cast<arma::uword>(
        std::clamp(std::floor((turn.centre + turn.duration / 2.0) * kTurnTruthRate), 0.0, static_cast<double>(n - 1)));
    if (last <= first) throw std::invalid_argument("TrueLumbarTurns: a turn outside the day");
    const arma::uword peak = first + sided.subvec(first, last).index_max();
    const arma::uword dip = static_cast<arma::uword>(kLumbarBriefDip * kTurnTruthRate);
    // From the first sample of the excursion at or before `from`, walking by
    // `step`: the excursion's last sample, brief dips bridged.
    const auto edge = [&](arma::uword from, long step) {
      long k = static_cast<long>(from);
      for (;;) {
        long next = k + step;
        // k is the last sample known to belong to the excursion and next probes past it. With dip
        // at 153, a run of 152 samples under the boundary is bridged; 153 of them put next 154
        // away and end the excursion at k.
        while (next >= 0 && next < static_cast<long>(n) && sided(static_cast<arma::uword>(next)) < boundaryRate &&
               std::abs(next - k) <= static_cast<long>(dip)) {
          next += step;
        }
        if (next < 0 || next >= static_cast<long>(n)) throw std::invalid_argument("TrueLumbarTurns: off the day");
        if (std::abs(next - k) > static_cast<long>(dip) || sided(static_cast<arma::uword>(next)) < boundaryRate) {
          return static_cast<arma::uword>(k);
        }
        k = next;
      }
    };
    const arma::uword in = edge(peak, -1);
    const arma::uword out = edge(peak, 1);
    if (in == 0 || out + 1 == n) throw std::invalid_argument("TrueLumbarTurns: a turn runs off the day");
    LumbarTurnTruth truth;
    truth.start = TurnCrossingTime(sided, in - 1, boundaryRate);
    truth.end = TurnCrossingTime(sided, out, boundaryRate);
    // Integrated from the unfolded rate, so a turn to the right keeps its negative angle.
    truth.angle = IntegratedTurnRate(rate, truth.start, truth.end);
    truth.otherSideBefore = arma::datum::nan;
    // Searching backwards makes the first hit the latest crossing.
    for (arma::uword k = in - 1; k > 0 && static_cast<double>(in - k) < kTurnTruthRate; --k) {
      if (sided(k - 1) <= -boundaryRate && sided(k) > -boundaryRate) {
        truth.otherSideBefore = TurnCrossingTime(sided, k - 1, -boundaryRate);
        break;
      }
    }
    truths.push_back(truth);
  }
  return truths;
}

}  // namespace qumo::testing
