/*
 * Simulates repeated rising from a seat and sitting down, with a lumbar and a sternum sensor, and
 * derives the truth of each transition. Settings become a schedule of moves with randomly varied
 * times and sizes, and the schedule becomes smooth channels of height, forward travel, pelvis
 * pitch and trunk lean, from which the sensor motions are evaluated. Scenario and truth each
 * rebuild schedule and channels from the settings, and they agree because the random draws depend
 * on nothing else. The truth is written separately, into a truth file that must already exist.
 */
#include "support/motion_simulator_sit_to_stand.h"

#include <H5Cpp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>

#include "foundation/units.h"
#include "hdf/hdf_datasets.h"

namespace qumo::testing {

namespace {

constexpr double kSeatedLumbarHeight = 0.6;  // m
constexpr double kSternumAboveLumbar = 0.3;  // m along the trunk
constexpr double kAttemptDuration = 0.8;     // s, up and back
constexpr double kAttemptGap = 0.3;          // s between the attempt and the rise
constexpr double kAttemptSettle = 1.0;       // s seated between the sitting down and the attempt
constexpr double kSmallestFactor = 0.8;      // variability is kept within +-20 %
constexpr double kLargestFactor = 1.2;

const arma::vec kSitToStandLateral{0.0, 1.0, 0.0};

// One transition of the schedule with its own height, pitch and lean.
struct Move {
  int kind = 1;
  double start = 0.0;
  double end = 0.0;
  double height = 0.0;   // m, of the pelvis after the move
  double forward = 0.0;  // m
  double pitch = 0.0;    // degrees, peak
  double lean = 0.0;     // degrees, peak
};

// With no attempt, attemptBefore stays -1, which matches no index in `moves`, and attemptOnset
// stays NaN.
struct Schedule {
  std::vector<Move> moves;
  double attemptOnset = std::numeric_limits<double>::quiet_NaN();
  int attemptBefore = -1;  // index of the rise in `moves`
  double duration = 0.0;
};

// The negated test also catches NaN.
void RequirePositive(double value, const char* name) {
  if (!(value > 0.0)) {
    throw std::invalid_argument(std::string("SitToStandScenario: ") + name + " must be positive");
  }
}

// Draws all variation from one generator in a fixed order. Adding, removing or moving a call of
// `vary` changes the values drawn after it, and so the recordings that existing seeds give.
Schedule MakeSchedule(const SitToStandSettings& s) {
  if (s.repetitions < 0) {
    throw std::invalid_argument("SitToStandScenario: negative repetitions");
  }
  RequirePositive(s.riseTime, "riseTime");
  RequirePositive(s.sitTime, "sitTime");
  RequirePositive(s.leadSitting, "leadSitting");
  RequirePositive(s.trailSitting, "trailSitting");
  std::mt19937_64 random(s.seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  const auto vary = [&](double value) {
    return value * std::clamp(1.0 + s.variability * normal(random), kSmallestFactor, kLargestFactor);
  };
  Schedule schedule;
  double t = s.leadSitting;
  for (int r = 0; r < s.repetitions; ++r) {
    // Pushes the rise back to make room for the attempt. If the rise was due at 5 s, the attempt
    // runs from 6.0 s to 6.8 s after 1 s of sitting, and the rise starts at 7.1 s.
    if (r == s.falseStartBefore) {
      t += kAttemptSettle + kAttemptDuration + kAttemptGap;
      schedule.attemptOnset = t - kAttemptDuration - kAttemptGap;
      schedule.attemptBefore = static_cast<int>(schedule.moves.size());
    }
    Move up;
    up.kind = 1;
    up.start = t;
    up.end = t + vary(s.riseTime);
    up.height = kSeatedLumbarHeight + vary(s.rise);
    up.forward = vary(s.forwardTravel);
    up.pitch = vary(s.pelvisPitch);
    up.lean = vary(s.trunkLean);
    schedule.moves.push_back(up);
    t = up.end + vary(s.standPause);
    // Leaves out the last sitting down. The pause drawn above still counts, and trailSitting is
    // then spent standing.
    if (s.endStanding && r + 1 == s.repetitions) {
      break;
    }
    Move down;
    down.kind = -1;
    down.start = t;
    down.end = t + vary(s.sitTime);
    // Back to the exact seat height and position, so the variation of one repetition does not
    // carry over into the next.
    down.height = kSeatedLumbarHeight;
    down.forward = 0.0;
    down.pitch = vary(s.pelvisPitch);
    down.lean = vary(s.trunkLean);
    schedule.moves.push_back(down);
    // After the last repetition trailSitting takes the place of the pause, and no value is drawn.
    t = down.end + (r + 1 == s.repetitions ? 0.0 : vary(s.sitPause));
  }
  schedule.duration = t + s.trailSitting;
  return schedule;
}

// Height, forward travel and the two bumps as channels of the schedule.
struct Channels {
  SmoothChannel height;
  SmoothChannel forward;
  SmoothChannel pitch;  // degrees
  SmoothChannel lean;   // degrees
};

// Every knot has zero rate and zero curvature, so each channel rests at its knots and moves
// smoothly between them; two successive knots of equal value hold a pause. Knots are added in time
// order.
Channels MakeChannels(const Schedule& schedule, double attemptHeight) {
  Channels c;
  c.height.AddKnot(0.0, kSeatedLumbarHeight, 0.0, 0.0);
  c.forward.AddKnot(0.0, 0.0, 0.0, 0.0);
  c.pitch.AddKnot(0.0, 0.0, 0.0, 0.0);
  c.lean.AddKnot(0.0, 0.0, 0.0, 0.0);
  double heightBefore = kSeatedLumbarHeight;
  double forwardBefore = 0.0;
  for (std::size_t k = 0; k < schedule.moves.size(); ++k) {
    const Move& m = schedule.moves[k];
    // The attempt raises the height by attemptHeight and lowers it again, without pitch, lean or
    // forward travel. Its knots must come before the start knot of the rise it precedes.
    if (static_cast<int>(k) == schedule.attemptBefore) {
      const double onset = schedule.attemptOnset;
      c.height.AddKnot(onset, heightBefore, 0.0, 0.0);
      c.height.AddKnot(onset + 0.5 * kAttemptDuration, heightBefore + attemptHeight, 0.0, 0.0);
      c.height.AddKnot(onset + kAttemptDuration, heightBefore, 0.0, 0.0);
    }
    c.height.AddKnot(m.start, heightBefore, 0.0, 0.0);
    c.height.AddKnot(m.end, m.height, 0.0, 0.0);
    c.forward.AddKnot(m.start, forwardBefore, 0.0, 0.0);
    c.forward.AddKnot(m.end, m.forward, 0.0, 0.0);
    const double mid = 0.5 * (m.start + m.end);
    // Pitch and lean peak halfway through a move and return to zero at its end, with the same sign
    // for rising and sitting down.
    for (auto [channel, peak] : {std::pair{&c.pitch, m.pitch}, std::pair{&c.lean, m.lean}}) {
      channel->AddKnot(m.start, 0.0, 0.0, 0.0);
      channel->AddKnot(mid, peak, 0.0, 0.0);
      channel->AddKnot(m.end, 0.0, 0.0, 0.0);
    }
    heightBefore = m.height;
    forwardBefore = m.forward;
  }
  return c;
}

// The pelvis: its translation and its pitch about the lateral axis.
BodyMotion PelvisMotion(const Channels& c, const arma::vec& times) {
  const SmoothChannel::Values height = c.height.Evaluate(times);
  const SmoothChannel::Values forward = c.forward.Evaluate(times);
  // Pitch is kept in degrees up to this point and converted for the rotation.
  BodyMotion m = ComposeRotations(kUpright, {{kSitToStandLateral, Scaled(c.pitch.Evaluate(times), kRadiansPerDegree)}},
                                  times.n_elem);
  m.position.col(0) = forward.value;
  m.velocity.col(0) = forward.rate;
  m.acceleration.col(0) = forward.curvature;
  m.position.col(2) = height.value;
  m.velocity.col(2) = height.rate;
  m.acceleration.col(2) = height.curvature;
  return m;
}

// Where the smooth step s(u) = 10u^3 - 15u^4 + 6u^5 reaches `share`.
double SmoothStepAt(double share) {
  double low = 0.0;
  double high = 1.0;
  // The step rises steadily from 0 to 1, so bisection finds the one crossing; 60 halvings exhaust
  // double precision. A share of 0.05 is reached at u of about 0.189 and, by symmetry, 0.95 at
  // about 0.811.
  for (int i = 0; i < 60; ++i) {
    const double u = 0.5 * (low + high);
    const double s = u * u * u * (10.0 + u * (-15.0 + 6.0 * u));
    (s < share ? low : high) = u;
  }
  return 0.5 * (low + high);
}

}  // namespace

// Shortens the two movements and the two pauses in a copy; amplitudes, seed and the other settings
// stay as the caller gave them.
SitToStandSettings BriskSitToStand(SitToStandSettings settings) {
  settings.riseTime = 0.8;
  settings.standPause = 0.2;
  settings.sitTime = 1.0;
  settings.sitPause = 0.2;
  return settings;
}

Scenario SitToStandScenario(const SitToStandSettings& settings) {
  const Schedule schedule = MakeSchedule(settings);
  const Channels channels = MakeChannels(schedule, settings.falseStartHeight);
  Scenario scenario;
  scenario.name = "sit-to-stand";
  scenario.duration = schedule.duration;
  scenario.sensors.push_back(
      {SensorSite::LumbarSpine, [channels](const arma::vec& times) { return PelvisMotion(channels, times); }});
  scenario.sensors.push_back(
      {SensorSite::Sternum, [channels](const arma::vec& times) {
         const BodyMotion pelvis = PelvisMotion(channels, times);
         // The lean starts from upright and not from the pelvis's orientation, so it is the
         // trunk's whole tilt and the pelvis pitch does not add to it. The pelvis supplies the
         // moving base to which the sternum point is attached.
         const BodyMotion trunk = ComposeRotations(
             kUpright, {{kSitToStandLateral, Scaled(channels.lean.Evaluate(times), kRadiansPerDegree)}}, times.n_elem);
         return AttachPoint(pelvis, trunk, arma::vec{0.0, 0.0, kSternumAboveLumbar});
       }});
  scenario.truth.scenario = scenario.name;
  return scenario;
}

std::vector<TransitionTruth> SitToStandTruthOf(const SitToStandSettings& settings) {
  const Schedule schedule = MakeSchedule(settings);
  const Channels channels = MakeChannels(schedule, settings.falseStartHeight);
  const double u5 = SmoothStepAt(0.05);
  const double u95 = SmoothStepAt(0.95);
  std::vector<TransitionTruth> truth;
  double heightBefore = kSeatedLumbarHeight;
  for (std::size_t k = 0; k < schedule.moves.size(); ++k) {
    const Move& m = schedule.moves[k];
    TransitionTruth t;
    t.kind = m.kind;
    t.start = m.start;
    t.end = m.end;
    // Times at which the height has covered 5 % and 95 % of its change. A rise of 0.8 s starting
    // at 5 s gives about 5.15 s and 5.65 s.
    t.start5 = m.start + u5 * (m.end - m.start);
    t.end95 = m.start + u95 * (m.end - m.start);
    // Signed: rising from 0.6 m to 1.0 m gives +0.4, and sitting down again gives -0.4.
    t.displacement = m.height - heightBefore;
    // The two times lie symmetrically about the middle of the move, so the odd number of points
    // puts one on the peak of the lean.
    t.leanAngle = channels.lean.Evaluate(arma::linspace<arma::vec>(t.start5, t.end95, 2001)).value.max();
    // The attempt is credited to the rise that follows it and gets no entry of its own.
    t.falseStarts = static_cast<int>(k) == schedule.attemptBefore ? 1 : 0;
    t.attemptOnset = t.falseStarts > 0 ? schedule.attemptOnset : std::numeric_limits<double>::quiet_NaN();
    heightBefore = m.height;
    truth.push_back(t);
  }
  return truth;
}

void WriteSitToStandTruth(const std::string& truthPath, const std::vector<TransitionTruth>& truth) {
  // Opened for reading and writing without being created, so the file has to be written before
  // this call.
  const auto file = std::make_shared<H5::H5File>(truthPath, H5F_ACC_RDWR);
  // Copies one member of every transition, integer or not, into a dataset of doubles. The same
  // index in all columns means the same transition.
  const auto column = [&](const std::string& name, auto field) {
    arma::vec values(truth.size());
    for (std::size_t i = 0; i < truth.size(); ++i) values(i) = static_cast<double>(truth[i].*field);
    hdf::WriteH5DataSet(file, "/Transitions/" + name, values);
  };
  column("Kind", &TransitionTruth::kind);
  column("Start", &TransitionTruth::start);
  column("End", &TransitionTruth::end);
  column("Start5", &TransitionTruth::start5);
  column("End95", &TransitionTruth::end95);
  column("Displacement", &TransitionTruth::displacement);
  column("LeanAngle", &TransitionTruth::leanAngle);
  column("FalseStarts", &TransitionTruth::falseStarts);
  column("AttemptOnset", &TransitionTruth::attemptOnset);
}

}  // namespace qumo::testing
