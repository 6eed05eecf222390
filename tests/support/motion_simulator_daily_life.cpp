#include "support/motion_simulator_daily_life.h"

#include <H5Cpp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

#include "foundation/units.h"
#include "hdf/hdf_datasets.h"
#include "support/motion_simulator_tremor.h"
#include "support/sensor_noise.h"

namespace qumo::testing {

Scenario DailyLifeWalksScenario(const DailyLifeWalks& settings) {
  WalkingSettings walking;
  walking.quietStanding = settings.standingAtEnds;
  walking.passes = settings.walks;
  walking.stridesPerPass = settings.stridesPerWalk;
  walking.pauseBetweenPasses = settings.standingBetween;
  walking.seed = settings.seed;
  Scenario scenario = WalkingScenario(walking);
  scenario.name = "daily-life-walks";
  return scenario;
}

namespace {

// 128 Hz without oversampling, so that hours stay cheap; the daily-life noise.
SimulationSettings DailyLifeSimulation(std::uint64_t seed, bool noisy) {
  SimulationSettings simulation;
  simulation.sampling.minimumInternalRate = 128.0;
  simulation.seed = seed;
  if (noisy) {
    simulation.errors = DayNoise();
  }
  return simulation;
}

}  // namespace

SimulatedRecording SimulateDailyLifeWalks(const DailyLifeWalks& settings) {
  return Simulate(DailyLifeWalksScenario(settings), DailyLifeSimulation(settings.seed, settings.noisy));
}

std::vector<WalkContacts> StraightWalkContacts(const GroundTruth& truth) {
  // A walk ends with its turn; the next walk starts after the turn.
  std::vector<WalkContacts> walks;
  std::vector<double> boundaries;
  for (const TurnTruth& turn : truth.turns) {
    boundaries.push_back(turn.start);
  }
  boundaries.push_back(std::numeric_limits<double>::infinity());
  double previousTurnEnd = -std::numeric_limits<double>::infinity();
  for (std::size_t w = 0; w < boundaries.size(); ++w) {
    WalkContacts contacts{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const StepTruth& step : truth.steps) {
      if (step.initialContact > previousTurnEnd && step.initialContact < boundaries[w]) {
        contacts.first = std::min(contacts.first, step.initialContact);
        contacts.last = std::max(contacts.last, step.initialContact);
      }
    }
    if (contacts.first <= contacts.last) {
      walks.push_back(contacts);
    }
    if (w < truth.turns.size()) {
      previousTurnEnd = truth.turns[w].end;
    }
  }
  return walks;
}

namespace {

constexpr double kDailyLifeQuietEnds = 1.0;  // s of standing at both ends of a walk or shuffle

// A stretch of the timeline: [start, end) s, moving as `motion` does at the
// time since `start` (or held at its first pose).
struct TimelinePiece {
  double start = 0.0;
  double end = 0.0;
  MotionFunction motion;
  bool held = false;
};

// One sensor's motion over the whole timeline.
MotionFunction PiecewiseMotion(std::vector<TimelinePiece> pieces) {
  return [pieces = std::move(pieces)](const arma::vec& times) {
    BodyMotion whole;
    // An hour of a day meets few of the day's pieces: the others are passed
    // over without a search.
    const double earliest = times.is_empty() ? 0.0 : times.min();
    const double latest = times.is_empty() ? 0.0 : times.max();
    for (std::size_t p = 0; p < pieces.size(); ++p) {
      const TimelinePiece& piece = pieces[p];
      const double start = p == 0 ? -std::numeric_limits<double>::infinity() : piece.start;
      const double end = p + 1 == pieces.size() ? std::numeric_limits<double>::infinity() : piece.end;
      if (end <= earliest || start > latest) {
        continue;
      }
      const arma::uvec rows = arma::find(times >= start && times < end);
      if (rows.is_empty()) {
        continue;
      }
      const arma::vec local =
          piece.held ? arma::vec(rows.n_elem, arma::fill::zeros) : arma::vec(times(rows) - piece.start);
      BodyMotion part = piece.motion(local);
      if (piece.held) {
        part.angularRate.zeros();
        part.angularAcceleration.zeros();
        part.velocity.zeros();
        part.acceleration.zeros();
      }
      if (whole.orientation.is_empty()) {
        whole.orientation.zeros(times.n_elem, part.orientation.n_cols);
        whole.angularRate.zeros(times.n_elem, 3);
        whole.angularAcceleration.zeros(times.n_elem, 3);
        whole.position.zeros(times.n_elem, 3);
        whole.velocity.zeros(times.n_elem, 3);
        whole.acceleration.zeros(times.n_elem, 3);
      }
      whole.orientation.rows(rows) = part.orientation;
      whole.angularRate.rows(rows) = part.angularRate;
      whole.angularAcceleration.rows(rows) = part.angularAcceleration;
      whole.position.rows(rows) = part.position;
      whole.velocity.rows(rows) = part.velocity;
      whole.acceleration.rows(rows) = part.acceleration;
    }
    return whole;
  };
}

// The walking model's settings of a walk or a shuffle.
WalkingSettings SegmentWalking(const DailyLifeSegment& segment, std::uint64_t seed, bool wrists = false) {
  WalkingSettings walking;
  walking.wrists = wrists;
  walking.quietStanding = kDailyLifeQuietEnds;
  walking.seed = seed;
  walking.passes = segment.activity == DailyLifeActivity::Walking ? segment.passes : 1;
  walking.stridesPerPass = segment.stridesPerPass;
  if (segment.activity == DailyLifeActivity::Shuffling) {
    // Short, slow steps almost in place.
    walking.strideLength = 0.25;
    walking.strideTime = 1.4;
  }
  return walking;
}

bool PostureSegment(const DailyLifeSegment& segment) {
  return segment.activity == DailyLifeActivity::Sitting || segment.activity == DailyLifeActivity::Lying;
}

// Segments that last their own duration: all but walks and shuffles.
bool TimedSegment(const DailyLifeSegment& segment) {
  return segment.activity == DailyLifeActivity::Standing || segment.activity == DailyLifeActivity::NonWear ||
         segment.activity == DailyLifeActivity::Tremor || PostureSegment(segment);
}

// The seed of the walk of the timeline's segment k.
std::uint64_t SegmentSeed(const DailyLifeSettings& settings, std::size_t k) { return settings.seed * 1000 + k; }

// How long the segment lasts as the timeline's segment k.
double SegmentDuration(const DailyLifeSettings& settings, const DailyLifeSegment& segment, std::size_t k) {
  return TimedSegment(segment) ? segment.duration : WalkingDuration(SegmentWalking(segment, SegmentSeed(settings, k)));
}

Scenario SegmentWalk(const DailyLifeSegment& segment, std::uint64_t seed, bool lumbar, bool wrists) {
  Scenario scenario = WalkingScenario(SegmentWalking(segment, seed, wrists));
  if (!lumbar) {
    scenario.sensors.erase(
        std::remove_if(scenario.sensors.begin(), scenario.sensors.end(),
                       [](const SensorTrack& track) { return track.site == SensorSite::LumbarSpine; }),
        scenario.sensors.end());
  }
  return scenario;
}

void AppendShiftedTruth(GroundTruth& truth, const GroundTruth& segment, double shift) {
  for (StepTruth step : segment.steps) {
    step.initialContact += shift;
    step.toeOff += shift;
    step.midSwing += shift;
    truth.steps.push_back(step);
  }
  for (StrideTruth stride : segment.strides) {
    stride.start += shift;
    stride.end += shift;
    stride.toeOff += shift;
    stride.midSwing += shift;
    truth.strides.push_back(stride);
  }
  for (TurnTruth turn : segment.turns) {
    turn.start += shift;
    turn.end += shift;
    truth.turns.push_back(turn);
  }
}

DailyLifeBout BoutOf(const GroundTruth& segment, double shift) {
  DailyLifeBout bout{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 0};
  for (const StepTruth& step : segment.steps) {
    bout.start = std::min(bout.start, step.toeOff + shift);
    bout.end = std::max(bout.end, step.initialContact + shift);
  }
  for (const StrideTruth& stride : segment.strides) {
    bout.strides += stride.foot == Foot::Left ? 1 : 0;
  }
  return bout;
}

// The sensor's first pose at rest trembling as the segment says: the hanging
// forearm (the walking frame's z) is the axis, the shift lateral.
MotionFunction TremblingWrist(const MotionFunction& motion, const DailyLifeSegment& segment) {
  BodyMotion pose = motion(arma::zeros<arma::vec>(1));
  const arma::vec q = pose.orientation.row(0).t();
  // The pose's y axis in the earth frame.
  const arma::vec lateral{2.0 * (q[1] * q[2] - q[0] * q[3]), 1.0 - 2.0 * (q[1] * q[1] + q[3] * q[3]),
                          2.0 * (q[2] * q[3] + q[0] * q[1])};
  return RestTremorOnPose(pose, arma::vec{0.0, 0.0, 1.0}, lateral, segment.frequency, segment.rotation,
                          segment.displacement, segment.duration);
}

SensorSite WristSite(Foot wrist) { return wrist == Foot::Left ? SensorSite::LeftWrist : SensorSite::RightWrist; }

// Seconds to sit down or stand up, to lie down or get up, to turn in bed.
constexpr double kSeatTransition = 0.5 * kShortestSitting;
constexpr double kBedTransition = 0.5 * kShortestLying;
constexpr double kBedTurn = 3.0;

// A segment's pose from the upright one: turned by `pitch` about its y
// (left) axis, leaning back negative, then by `roll` about its own long axis
// (z), and moved up by `lift` (m).
struct PoseChange {
  double pitch = 0.0;
  double roll = 0.0;
  double lift = 0.0;
};

PoseChange SeatedPose(SensorSite site) {
  if (site == SensorSite::LumbarSpine) {
    return {-20.0 * kRadiansPerDegree, 0.0, -0.45};
  }
  if (IsWrist(site)) {
    // The hanging forearm tips forward onto the thigh (its elbow-ward z
    // backward) and pronates: the lateral side of the wrist faces up.
    const double pronation = site == SensorSite::LeftWrist ? -90.0 : 90.0;
    return {-90.0 * kRadiansPerDegree, pronation * kRadiansPerDegree, -0.25};
  }
  // Thighs horizontal: the shanks stay upright and the feet flat.
  return {};
}

PoseChange LyingPose(SensorSite site) {
  PoseChange pose{-90.0 * kRadiansPerDegree, 0.0, 0.45};
  if (site == SensorSite::LumbarSpine) {
    pose.lift = -0.45;
  } else if (IsWrist(site)) {
    pose.lift = -0.3;
  }
  return pose;
}

// Knots at which a channel holds each value, reaching it smoothly (zero rate
// and curvature at every knot).
SmoothChannel HeldLevels(const std::vector<std::pair<double, double>>& knots) {
  SmoothChannel channel;
  for (const auto& [time, value] : knots) {
    channel.AddKnot(time, value, 0.0, 0.0);
  }
  // Resolved now, so that evaluating a copy changes nothing shared.
  channel.Evaluate(arma::zeros<arma::vec>(1));
  return channel;
}

// The sensor sitting or lying for the segment's duration: from the upright
// `standing` pose into the posture's and back, each change a quintic ease
// of every angle and of the height, so rates and accelerations are those the
// pose implies. In bed, the turn onto the side eases in after the first
// third and back before the last.
MotionFunction PostureMotion(const MotionFunction& standing, SensorSite site, const DailyLifeSegment& segment) {
  const bool sitting = segment.activity == DailyLifeActivity::Sitting;
  const PoseChange pose = sitting ? SeatedPose(site) : LyingPose(site);
  const double ease = sitting ? kSeatTransition : kBedTransition;
  const double d = segment.duration;
  const auto eased = [&](double level) { return HeldLevels({{0.0, 0.0}, {ease, level}, {d - ease, level}, {d, 0.0}}); };
  const SmoothChannel pitch = eased(pose.pitch);
  const SmoothChannel lift = eased(pose.lift);
  SmoothChannel roll = eased(pose.roll);
  if (segment.sideTurn != 0.0) {
    const double turn = pose.roll + segment.sideTurn;
    roll = HeldLevels({{0.0, 0.0},
                       {ease, pose.roll},
                       {d / 3.0, pose.roll},
                       {d / 3.0 + kBedTurn, turn},
                       {2.0 * d / 3.0, turn},
                       {2.0 * d / 3.0 + kBedTurn, pose.roll},
                       {d - ease, pose.roll},
                       {d, 0.0}});
  }
  const BodyMotion upright = standing(arma::zeros<arma::vec>(1));
  const arma::vec start = upright.orientation.row(0).t();
  const arma::rowvec origin = upright.position.row(0);
  return [start, origin, pitch, roll, lift](const arma::vec& times) {
    const arma::uword n = times.n_elem;
    BodyMotion motion = ComposeRotations(
        start, {{arma::vec{0.0, 1.0, 0.0}, pitch.Evaluate(times)}, {arma::vec{0.0, 0.0, 1.0}, roll.Evaluate(times)}},
        n);
    const SmoothChannel::Values height = lift.Evaluate(times);
    motion.position = arma::repmat(origin, n, 1);
    motion.position.col(2) += height.value;
    motion.velocity.col(2) = height.rate;
    motion.acceleration.col(2) = height.curvature;
    return motion;
  };
}

// Throws for a sitting or lying segment too short for its transitions.
void CheckPosture(const DailyLifeSegment& segment) {
  const bool sitting = segment.activity == DailyLifeActivity::Sitting;
  const double shortest = sitting                   ? kShortestSitting
                          : segment.sideTurn != 0.0 ? kShortestLyingWithTurn
                                                    : kShortestLying;
  if (!(segment.duration >= shortest)) {
    throw std::invalid_argument(std::string(sitting ? "sitting" : "lying") + " needs at least " +
                                std::to_string(shortest) + " s");
  }
}

}  // namespace

std::vector<std::pair<double, double>> JoinedIntervals(std::vector<std::pair<double, double>> intervals) {
  std::sort(intervals.begin(), intervals.end());
  std::vector<std::pair<double, double>> joined;
  for (const auto& interval : intervals) {
    if (!joined.empty() && interval.first <= joined.back().second + 1e-9) {
      joined.back().second = std::max(joined.back().second, interval.second);
    } else {
      joined.push_back(interval);
    }
  }
  return joined;
}

Scenario DailyLifeScenario(const DailyLifeSettings& settings, std::vector<DailyLifeBout>* bouts,
                           std::vector<std::pair<double, double>>* nonWear,
                           std::vector<std::pair<double, double>>* standing, std::vector<DailyLifeTremor>* tremors,
                           std::vector<std::pair<double, double>>* sitting,
                           std::vector<std::pair<double, double>>* lying) {
  Scenario scenario;
  scenario.name = "daily-life";
  scenario.truth.scenario = scenario.name;
  scenario.truth.seed = settings.seed;
  std::vector<Scenario> walks;
  std::vector<double> starts;
  std::vector<std::pair<double, double>> still;
  double t = 0.0;
  for (std::size_t k = 0; k < settings.timeline.size(); ++k) {
    const DailyLifeSegment& segment = settings.timeline[k];
    starts.push_back(t);
    if (TimedSegment(segment)) {
      if (nonWear != nullptr && segment.activity == DailyLifeActivity::NonWear) {
        nonWear->emplace_back(t, t + segment.duration);
      }
      if (segment.activity == DailyLifeActivity::Standing) {
        still.emplace_back(t, t + segment.duration);
      }
      if (PostureSegment(segment)) {
        CheckPosture(segment);
        auto* intervals = segment.activity == DailyLifeActivity::Sitting ? sitting : lying;
        if (intervals != nullptr) {
          intervals->emplace_back(t, t + segment.duration);
        }
      }
      if (segment.activity == DailyLifeActivity::Tremor) {
        if (!settings.wrists) {
          throw std::invalid_argument("a tremor segment needs the wrist sensors");
        }
        if (tremors != nullptr) {
          tremors->push_back({segment.wrist, t, t + segment.duration, segment.frequency});
        }
      }
      walks.emplace_back();
      t += segment.duration;
      continue;
    }
    walks.push_back(SegmentWalk(segment, SegmentSeed(settings, k), settings.lumbar, settings.wrists));
    AppendShiftedTruth(scenario.truth, walks.back().truth, t);
    for (const StillTruth& quiet : walks.back().truth.still) {
      still.emplace_back(quiet.start + t, quiet.end + t);
    }
    if (bouts != nullptr && segment.activity == DailyLifeActivity::Walking) {
      bouts->push_back(BoutOf(walks.back().truth, t));
    }
    t += walks.back().duration;
  }
  if (standing != nullptr) {
    *standing = JoinedIntervals(still);
  }
  scenario.duration = t;
  // The standing pose is that of a walk before its first step.
  const auto firstWalk =
      std::find_if(walks.begin(), walks.end(), [](const Scenario& walk) { return !walk.sensors.empty(); });
  if (firstWalk == walks.end()) {
    throw std::invalid_argument("a daily-life timeline needs a walk or a shuffle");
  }
  for (std::size_t s = 0; s < firstWalk->sensors.size(); ++s) {
    std::vector<TimelinePiece> pieces;
    for (std::size_t k = 0; k < walks.size(); ++k) {
      const double end = k + 1 < starts.size() ? starts[k + 1] : t;
      const DailyLifeSegment& segment = settings.timeline[k];
      if (segment.activity == DailyLifeActivity::Tremor && firstWalk->sensors[s].site == WristSite(segment.wrist)) {
        pieces.push_back({starts[k], end, TremblingWrist(firstWalk->sensors[s].motion, segment), false});
      } else if (PostureSegment(segment)) {
        pieces.push_back(
            {starts[k], end, PostureMotion(firstWalk->sensors[s].motion, firstWalk->sensors[s].site, segment), false});
      } else if (walks[k].sensors.empty()) {
        pieces.push_back({starts[k], end, firstWalk->sensors[s].motion, true});
      } else {
        pieces.push_back({starts[k], end, walks[k].sensors[s].motion, false});
      }
    }
    SensorTrack track = firstWalk->sensors[s];
    track.motion = PiecewiseMotion(std::move(pieces));
    scenario.sensors.push_back(std::move(track));
  }
  return scenario;
}

double DailyLifeDuration(const DailyLifeSettings& settings) {
  double t = 0.0;
  for (std::size_t k = 0; k < settings.timeline.size(); ++k) {
    t += SegmentDuration(settings, settings.timeline[k], k);
  }
  return t;
}

SimulatedDailyLife SimulateDailyLife(const DailyLifeSettings& settings) {
  SimulatedDailyLife day;
  day.simulation = Simulate(
      DailyLifeScenario(settings, &day.bouts, &day.nonWear, &day.standing, &day.tremors, &day.sitting, &day.lying),
      DailyLifeSimulation(settings.seed, settings.noisy));
  return day;
}

void WriteDailyLifeTruth(const std::string& truthPath, const DailyLifeSettings& settings) {
  std::vector<DailyLifeBout> bouts;
  std::vector<std::pair<double, double>> nonWear;
  std::vector<std::pair<double, double>> standing;
  std::vector<DailyLifeTremor> tremors;
  std::vector<std::pair<double, double>> sitting;
  std::vector<std::pair<double, double>> lying;
  DailyLifeScenario(settings, &bouts, &nonWear, &standing, &tremors, &sitting, &lying);
  arma::vec boutStart(bouts.size());
  arma::vec boutEnd(bouts.size());
  arma::vec boutStrides(bouts.size());
  for (std::size_t b = 0; b < bouts.size(); ++b) {
    boutStart[b] = bouts[b].start;
    boutEnd[b] = bouts[b].end;
    boutStrides[b] = bouts[b].strides;
  }
  const auto starts = [](const std::vector<std::pair<double, double>>& intervals) {
    arma::vec values(intervals.size());
    for (std::size_t k = 0; k < intervals.size(); ++k) values[k] = intervals[k].first;
    return values;
  };
  const auto ends = [](const std::vector<std::pair<double, double>>& intervals) {
    arma::vec values(intervals.size());
    for (std::size_t k = 0; k < intervals.size(); ++k) values[k] = intervals[k].second;
    return values;
  };
  const arma::vec nonWearStart = starts(nonWear);
  const arma::vec nonWearEnd = ends(nonWear);
  const auto file = std::make_shared<H5::H5File>(truthPath, H5F_ACC_RDWR);
  hdf::WriteH5DataSet(file, "/Standing/Start", starts(standing));
  hdf::WriteH5DataSet(file, "/Standing/End", ends(standing));
  for (const Foot wrist : {Foot::Left, Foot::Right}) {
    std::vector<std::pair<double, double>> intervals;
    std::vector<double> frequencies;
    for (const DailyLifeTremor& tremor : tremors) {
      if (tremor.wrist == wrist) {
        intervals.emplace_back(tremor.start, tremor.end);
        frequencies.push_back(tremor.frequency);
      }
    }
    if (!intervals.empty()) {
      const std::string group = "/Tremor/" + SensorSiteLabel(WristSite(wrist));
      hdf::WriteH5DataSet(file, group + "/Start", starts(intervals));
      hdf::WriteH5DataSet(file, group + "/End", ends(intervals));
      hdf::WriteH5DataSet(file, group + "/Frequency", arma::vec(frequencies));
    }
  }
  hdf::WriteH5DataSet(file, "/Bouts/Start", boutStart);
  hdf::WriteH5DataSet(file, "/Bouts/End", boutEnd);
  hdf::WriteH5DataSet(file, "/Bouts/Strides", boutStrides);
  hdf::WriteH5DataSet(file, "/NonWear/Start", nonWearStart);
  hdf::WriteH5DataSet(file, "/NonWear/End", nonWearEnd);
  // Only where the timeline has them: the truth of the shorter scenarios
  // stays as it was.
  if (!sitting.empty() || !lying.empty()) {
    hdf::WriteH5DataSet(file, "/Sitting/Start", starts(sitting));
    hdf::WriteH5DataSet(file, "/Sitting/End", ends(sitting));
    hdf::WriteH5DataSet(file, "/Lying/Start", starts(lying));
    hdf::WriteH5DataSet(file, "/Lying/End", ends(lying));
  }
}

namespace {

// A walk of about `seconds`: straight passes of at most about 40 strides
// (a corridor or a street block), an odd number of them so that the walker
// ends facing as it started, with a turn between each two.
DailyLifeSegment WalkLasting(double seconds) {
  DailyLifeSegment walk{DailyLifeActivity::Walking, 0.0, 1, 1};
  const double strideTime = SegmentWalking(walk, 0).strideTime;
  const double turnTime = 2.0 * strideTime;
  walk.passes = 1 + 2 * static_cast<int>(seconds / (2.0 * 40.0 * strideTime));
  const double straight = seconds - 2.0 * kDailyLifeQuietEnds - (walk.passes - 1) * turnTime;
  walk.stridesPerPass = std::max(6, static_cast<int>(std::lround(straight / (walk.passes * strideTime))));
  return walk;
}

}  // namespace

DailyLifeSettings DailyLifeDaySettings(std::uint64_t seed, double hours) {
  const double daySeconds = hours * 3600.0;
  const double wakingSeconds = daySeconds * 2.0 / 3.0;
  using A = DailyLifeActivity;
  DailyLifeSettings settings;
  settings.seed = seed;
  settings.lumbar = true;
  settings.wrists = true;
  std::mt19937_64 draws(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_real_distribution<double> standing(120.0, 600.0);
  std::uniform_real_distribution<double> seated(600.0, 3600.0);
  std::uniform_real_distribution<double> risen(30.0, 120.0);
  // The day's clock, summed as DailyLifeScenario sums it.
  double t = 0.0;
  const auto append = [&](const DailyLifeSegment& segment) {
    t += SegmentDuration(settings, segment, settings.timeline.size());
    settings.timeline.push_back(segment);
  };
  // Waking cycles, each kept whole and only while it ends in the waking
  // hours: a shorter day is the longer one's first cycles, and the night
  // always has its third of the day.
  for (int walk = 0;; ++walk) {
    std::vector<DailyLifeSegment> cycle{{A::Standing, standing(draws)}};
    // A sitting stretch before about one walk in four, not before the
    // day's first walk.
    const bool sits = unit(draws) < 0.25 && walk > 0;
    const double sitting = seated(draws);
    const double afterSitting = risen(draws);
    if (sits) {
      cycle.push_back({A::Sitting, sitting});
      cycle.push_back({A::Standing, afterSitting});
    }
    if (walk % 4 == 3) {
      cycle.push_back({A::Shuffling, 0.0, 2});
      cycle.push_back({A::Standing, 30.0});
    }
    // 10 s to 10 min, as many short walks as long ones on a log scale.
    cycle.push_back(WalkLasting(10.0 * std::pow(60.0, unit(draws))));
    double length = 0.0;
    for (std::size_t j = 0; j < cycle.size(); ++j) {
      length += SegmentDuration(settings, cycle[j], settings.timeline.size() + j);
    }
    if (walk > 0 && t + length > wakingSeconds) {
      break;
    }
    for (const DailyLifeSegment& segment : cycle) append(segment);
  }
  // The night: asleep in the sensors, turned onto the left side through its
  // middle third, then the sensors taken off for the last eighth of it.
  const double night = std::max(0.0, daySeconds - t);
  const double offBody = night / 8.0;
  DailyLifeSegment sleep{A::Lying, night - offBody};
  if (sleep.duration >= kShortestLyingWithTurn) {
    sleep.sideTurn = 90.0 * kRadiansPerDegree;
  }
  if (sleep.duration >= kShortestLying) {
    append(sleep);
    append({A::NonWear, offBody});
  } else {
    append({A::NonWear, night});
  }
  return settings;
}

DailyLifeSettings NamedDailyLifeSettings(const std::string& name, std::uint64_t seed) {
  if (name == "daily-life-day") {
    return DailyLifeDaySettings(seed, 24.0);
  }
  using A = DailyLifeActivity;
  if (name == "daily-life-short") {
    // Three minutes of every still and moving kind, small enough for a
    // reference computed outside the project.
    DailyLifeSettings settings;
    settings.seed = seed;
    settings.lumbar = true;
    settings.timeline = {{A::Standing, 30.0}, {A::Walking, 0.0, 10, 1}, {A::Standing, 25.0},     {A::Shuffling, 0.0, 1},
                         {A::Standing, 20.0}, {A::NonWear, 40.0},       {A::Walking, 0.0, 8, 2}, {A::Standing, 30.0}};
    return settings;
  }
  if (name != "daily-life") {
    throw std::invalid_argument("unknown scenario '" + name + "'");
  }
  DailyLifeSettings settings;
  settings.seed = seed;
  settings.lumbar = true;
  settings.wrists = true;
  settings.timeline = {{A::Standing, 60.0},  {A::Walking, 0.0, 15, 1}, {A::Standing, 90.0},  {A::Shuffling, 0.0, 1},
                       {A::Standing, 120.0}, {A::Walking, 0.0, 12, 2}, {A::Standing, 180.0}, {A::Shuffling, 0.0, 2},
                       {A::Standing, 100.0}, {A::Walking, 0.0, 20, 1}, {A::Standing, 4.0},   {A::Walking, 0.0, 15, 1},
                       {A::Standing, 240.0}, {A::Walking, 0.0, 15, 2}, {A::Standing, 150.0}, {A::Shuffling, 0.0, 1},
                       {A::Standing, 200.0}, {A::Walking, 0.0, 60, 1}, {A::Standing, 280.0}, {A::Walking, 0.0, 20, 2},
                       {A::Standing, 300.0}, {A::Walking, 0.0, 40, 1}, {A::Standing, 0.0}};
  // The standing after the last walk fills the 40 minutes with the tremor
  // and the minute after it.
  const std::size_t fill = settings.timeline.size() - 1;
  DailyLifeSegment tremor{A::Tremor, 180.0};
  tremor.frequency = 5.5;
  tremor.rotation = 2.0 * arma::datum::pi / 180.0;
  settings.timeline.push_back(tremor);
  settings.timeline.push_back({A::Standing, 60.0});
  settings.timeline[fill].duration = std::max(60.0, 2400.0 - DailyLifeDuration(settings));
  return settings;
}

std::vector<std::string> DailyLifeScenarioNames() { return {"daily-life", "daily-life-short"}; }

std::vector<std::string> DayScenarioNames() { return {"daily-life-day"}; }

Scenario NamedDailyLifeScenario(const std::string& name, std::uint64_t seed) {
  Scenario scenario = DailyLifeScenario(NamedDailyLifeSettings(name, seed));
  scenario.name = name;
  scenario.truth.scenario = name;
  return scenario;
}

}  // namespace qumo::testing
