/*
 * Draws a list of taps from a seeded generator and derives both the sensor motions and the truth
 * from it. Scenario and truth each rebuild the list instead of sharing it, so they agree only when
 * given equal settings, seed included. The motion functions carry their own copy of the list and
 * evaluate lift, velocity, acceleration and pitch in closed form at the times asked for. Writing
 * the truth is a separate step on a file that already exists.
 */
#include "support/motion_simulator_heel_tapping.h"

#include <H5Cpp.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>

#include "foundation/units.h"
#include "hdf/hdf_datasets.h"

namespace qumo::testing {

namespace {

constexpr double kAnkleHeight = 0.05;        // m, the foot sensor resting on the ground
constexpr double kHalfStance = 0.1;          // m, each foot's distance from the midline
constexpr double kLargestVariability = 0.2;  // draws are kept within +-20 %

// Toes up is a negative turn about the walking frame's left axis.
const arma::vec kHeelTapPitchAxis{0.0, -1.0, 0.0};

// One tap of a foot's train; a resting one keeps the foot down.
struct Tap {
  Foot foot = Foot::Left;
  double start = 0.0;
  double period = 0.0;
  double height = 0.0;
  bool resting = false;
};

struct HeelTapSchedule {
  std::vector<Tap> taps;
  double duration = 0.0;
};

HeelTapSchedule MakeHeelTapSchedule(const HeelTappingSettings& s) {
  // The negated comparisons also reject NaN, which a plain `tapRate <= 0.0` would let through.
  if (s.taps < 2 || !(s.tapRate > 0.0) || !(s.tapHeight > 0.0) || !(s.quiet > 0.0) || !(s.variability >= 0.0) ||
      !(s.variability <= kLargestVariability)) {
    throw std::invalid_argument(
        "HeelTappingScenario: at least two taps, positive rate, height and quiet time, "
        "a variability within [0, 0.2]");
  }
  std::mt19937_64 random(s.seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  // The factor is cut to [0.8, 1.2], so a period or height stays positive however far out the
  // normal draw lies. With variability 0 the factor is exactly 1.
  const auto vary = [&](double value) {
    return value *
           std::clamp(1.0 + s.variability * normal(random), 1.0 - kLargestVariability, 1.0 + kLargestVariability);
  };
  HeelTapSchedule schedule;
  double t = s.quiet;
  for (const Foot foot : {Foot::Left, Foot::Right}) {
    for (int k = 0; k < s.taps; ++k) {
      Tap tap;
      tap.foot = foot;
      tap.start = t;
      // Period and height are drawn in this order for a resting tap too: it uses up its draws and
      // its time, so leaving it out changes no other tap.
      tap.period = vary(1.0 / s.tapRate);
      tap.height = vary(s.tapHeight);
      tap.resting = k == s.restingTap;
      schedule.taps.push_back(tap);
      t += tap.period;
    }
    t += s.quiet;
  }
  // t already includes the quiet time after the right foot's train. The default settings without
  // variation give 3 + 6 + 3 + 6 + 3 = 21 s.
  schedule.duration = t;
  return schedule;
}

// The lift of one foot as a share of each tap's height (0 at rest, 1 at the
// top) and, separately, in metres.
struct Lift {
  SmoothChannel::Values share;
  SmoothChannel::Values metres;
};

Lift LiftOf(const HeelTapSchedule& schedule, Foot foot, const arma::vec& t) {
  const arma::uword n = t.n_elem;
  Lift lift;
  for (SmoothChannel::Values* v : {&lift.share, &lift.metres}) {
    *v = {arma::zeros<arma::vec>(n), arma::zeros<arma::vec>(n), arma::zeros<arma::vec>(n)};
  }
  for (const Tap& tap : schedule.taps) {
    if (tap.foot != foot || tap.resting) {
      continue;
    }
    const double w = 2.0 * kPi / tap.period;
    for (arma::uword i = 0; i < n; ++i) {
      // The interval is half-open, so a sample on the border of two taps belongs to the later one
      // only.
      if (t(i) < tap.start || t(i) >= tap.start + tap.period) {
        continue;
      }
      const double phase = w * (t(i) - tap.start);
      const double share = 0.5 * (1.0 - std::cos(phase));
      const double rate = 0.5 * w * std::sin(phase);
      // Unlike value and rate, the curvature is not zero at a tap's ends, so the acceleration
      // jumps where a tap starts from rest: T = 0.5 s and h = 0.1 m give 0.5 * 0.1 * (4 pi)^2,
      // about 7.9 m/s^2.
      const double curvature = 0.5 * w * w * std::cos(phase);
      lift.share.value(i) = share;
      lift.share.rate(i) = rate;
      lift.share.curvature(i) = curvature;
      lift.metres.value(i) = tap.height * share;
      lift.metres.rate(i) = tap.height * rate;
      lift.metres.curvature(i) = tap.height * curvature;
    }
  }
  return lift;
}

MotionFunction TappingFootMotion(const HeelTapSchedule& schedule, Foot foot, double heelPivot) {
  return [schedule, foot, heelPivot](const arma::vec& t) {
    const Lift lift = LiftOf(schedule, foot, t);
    // The pitch follows the share, not the metres, so a low tap reaches the full heelPivot just as
    // a high one does.
    BodyMotion m =
        ComposeRotations(kUpright, {{kHeelTapPitchAxis, Scaled(lift.share, heelPivot * kRadiansPerDegree)}}, t.n_elem);
    m.position.col(1).fill(foot == Foot::Left ? kHalfStance : -kHalfStance);
    m.position.col(2) = kAnkleHeight + lift.metres.value;
    m.velocity.col(2) = lift.metres.rate;
    m.acceleration.col(2) = lift.metres.curvature;
    return m;
  };
}

}  // namespace

Scenario HeelTappingScenario(const HeelTappingSettings& settings) {
  const HeelTapSchedule schedule = MakeHeelTapSchedule(settings);
  Scenario scenario;
  scenario.name = "heel-tapping";
  scenario.duration = schedule.duration;
  scenario.sensors.push_back({SensorSite::LeftFoot, TappingFootMotion(schedule, Foot::Left, settings.heelPivot)});
  scenario.sensors.push_back({SensorSite::RightFoot, TappingFootMotion(schedule, Foot::Right, settings.heelPivot)});
  scenario.truth.scenario = scenario.name;
  return scenario;
}

std::vector<HeelTapTruth> HeelTapTruthOf(const HeelTappingSettings& settings) {
  std::vector<HeelTapTruth> truth;
  for (const Tap& tap : MakeHeelTapSchedule(settings).taps) {
    if (!tap.resting) {
      // The cosine is -1 half a period after the start, which makes the share 1 there.
      truth.push_back({tap.foot, tap.start + 0.5 * tap.period, tap.height, tap.period});
    }
  }
  return truth;
}

void WriteHeelTapTruth(const std::string& truthPath, const std::vector<HeelTapTruth>& truth) {
  const auto file = std::make_shared<H5::H5File>(truthPath, H5F_ACC_RDWR);
  arma::vec foot(truth.size());
  arma::vec peak(truth.size());
  arma::vec height(truth.size());
  arma::vec period(truth.size());
  for (std::size_t k = 0; k < truth.size(); ++k) {
    foot(k) = truth[k].foot == Foot::Left ? 0.0 : 1.0;
    peak(k) = truth[k].peak;
    height(k) = truth[k].height;
    period(k) = truth[k].period;
  }
  hdf::WriteH5DataSet(file, "/Taps/Foot", foot);
  hdf::WriteH5DataSet(file, "/Taps/Peak", peak);
  hdf::WriteH5DataSet(file, "/Taps/Height", height);
  hdf::WriteH5DataSet(file, "/Taps/Period", period);
}

HeelTappingSettings NamedHeelTappingSettings(std::uint64_t seed) {
  HeelTappingSettings settings;
  settings.seed = seed;
  return settings;
}

}  // namespace qumo::testing
