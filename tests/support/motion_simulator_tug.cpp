#include "support/motion_simulator_tug.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <utility>

#include "foundation/units.h"

namespace qumo::testing {

namespace {

constexpr double kTugStrideLength = 1.35;  // m, the walking scenario's default
constexpr double kTugStandingGap = 0.3;    // s standing between the rise, the walk, the turn and the descent
constexpr double kTugWalkStanding = 0.5;   // s of standing the walk begins and ends with
constexpr double kTugVariability = 0.05;   // coefficient of variation of the transitions
const arma::vec kTugAxisZ{0.0, 0.0, 1.0};

// How the pieces of the trial follow each other (times in s).
struct TugPlan {
  SitToStandSettings transitions;  // one rise and one descent, the standing between them holding the rest
  WalkingSettings walking;
  Scenario walk;
  double riseEnd = 0.0;
  double walkStart = 0.0;
  double turnStart = 0.0;
  double turnEnd = 0.0;
  double duration = 0.0;
};

TugPlan MakeTugPlan(const TimedUpAndGoSettings& s) {
  if (!(s.seated > 0.0) || !(s.walkDistance > 0.0) || !(s.turnInPlace > 0.0) || s.turnSteps < 1) {
    throw std::invalid_argument("TimedUpAndGoScenario: durations, distance and turn steps must be positive");
  }
  TugPlan plan;
  plan.walking.seed = s.seed;
  plan.walking.passes = 2;
  plan.walking.turnSteps = s.turnSteps;
  plan.walking.stridesPerPass = std::max(1, static_cast<int>(std::lround(s.walkDistance / kTugStrideLength)));
  plan.walking.standingBeforeWalk = kTugWalkStanding;
  plan.walking.quietStanding = kTugWalkStanding;
  plan.walking.sternum = true;
  plan.walk = WalkingScenario(plan.walking);

  // The transitions vary with the seed here, so that the standing between
  // them can be made exactly as long as the walk and the turn need.
  std::mt19937_64 random(s.seed ^ 0x7467ULL);
  std::normal_distribution<double> normal(0.0, 1.0);
  const auto vary = [&](double value) { return value * std::clamp(1.0 + kTugVariability * normal(random), 0.8, 1.2); };
  SitToStandSettings& t = plan.transitions;
  t.variability = 0.0;
  t.repetitions = 1;
  t.leadSitting = s.seated;
  t.trailSitting = s.seated;
  t.riseTime = vary(t.riseTime);
  t.sitTime = vary(t.sitTime);
  t.rise = vary(t.rise);
  t.trunkLean = vary(t.trunkLean);
  t.pelvisPitch = vary(t.pelvisPitch);
  t.standPause = 2.0 * kTugStandingGap + plan.walk.duration + s.turnInPlace;
  t.seed = s.seed;
  plan.riseEnd = t.leadSitting + t.riseTime;
  plan.walkStart = plan.riseEnd + kTugStandingGap;
  plan.turnStart = plan.walkStart + plan.walk.duration;
  plan.turnEnd = plan.turnStart + s.turnInPlace;
  plan.duration = s.endWhileWalking ? plan.walkStart + 0.75 * plan.walk.duration
                                    : plan.turnEnd + kTugStandingGap + t.sitTime + t.trailSitting;
  return plan;
}

// The walk's last orientation turned about earth up back to heading 0 over
// the turn's duration; the body stays where the walk left it.
MotionFunction TurnInPlace(const MotionFunction& walk, double walkDuration, double turnDuration) {
  const BodyMotion last = walk(arma::vec{walkDuration});
  const arma::vec start = last.orientation.row(0).t();
  const arma::vec position = last.position.row(0).t();
  const double heading = 2.0 * std::atan2(start(3), start(0));
  SmoothChannel angle;
  angle.AddKnot(0.0, 0.0, 0.0, 0.0);
  angle.AddKnot(turnDuration, -heading, 0.0, 0.0);
  return [start, position, angle](const arma::vec& times) {
    BodyMotion m = ComposeRotations(start, {{kTugAxisZ, angle.Evaluate(times)}}, times.n_elem);
    m.position = arma::repmat(position.t(), times.n_elem, 1);
    return m;
  };
}

// One motion from pieces, each used from its start time (s) to the next
// piece's (the first one from any time); a piece's function is evaluated at the times less its `shift`.
struct MotionPiece {
  double from = 0.0;
  double shift = 0.0;
  MotionFunction motion;
};

BodyMotion Joined(const std::vector<MotionPiece>& pieces, const arma::vec& times) {
  BodyMotion joined;
  const arma::uword n = times.n_elem;
  for (arma::mat* m : {&joined.orientation}) m->set_size(n, 4);
  for (arma::mat* m :
       {&joined.angularRate, &joined.angularAcceleration, &joined.position, &joined.velocity, &joined.acceleration}) {
    m->set_size(n, 3);
  }
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    const double until = p + 1 < pieces.size() ? pieces[p + 1].from : std::numeric_limits<double>::infinity();
    // The first piece also takes the times before it (the sensor's anti-alias
    // window reaches before the first sample).
    const double from = p == 0 ? -std::numeric_limits<double>::infinity() : pieces[p].from;
    const arma::uvec rows = arma::find(times >= from && times < until);
    if (rows.is_empty()) continue;
    const BodyMotion m = pieces[p].motion(arma::vec(times.elem(rows)) - pieces[p].shift);
    joined.orientation.rows(rows) = m.orientation;
    joined.angularRate.rows(rows) = m.angularRate;
    joined.angularAcceleration.rows(rows) = m.angularAcceleration;
    joined.position.rows(rows) = m.position;
    joined.velocity.rows(rows) = m.velocity;
    joined.acceleration.rows(rows) = m.acceleration;
  }
  return joined;
}

const MotionFunction& TrackOf(const Scenario& scenario, SensorSite site) {
  for (const SensorTrack& track : scenario.sensors) {
    if (track.site == site) return track.motion;
  }
  throw std::invalid_argument("TimedUpAndGoScenario: the scenario lacks a sensor");
}

}  // namespace

Scenario TimedUpAndGoScenario(const TimedUpAndGoSettings& settings) {
  const TugPlan plan = MakeTugPlan(settings);
  const Scenario seatedPart = SitToStandScenario(plan.transitions);
  Scenario scenario;
  scenario.name = "timed-up-and-go";
  scenario.duration = plan.duration;
  for (const SensorSite site : {SensorSite::LumbarSpine, SensorSite::Sternum}) {
    const MotionFunction& chair = TrackOf(seatedPart, site);
    const MotionFunction& walk = TrackOf(plan.walk, site);
    const std::vector<MotionPiece> pieces{
        {0.0, 0.0, chair},
        {plan.walkStart, plan.walkStart, walk},
        {plan.turnStart, plan.turnStart, TurnInPlace(walk, plan.walk.duration, settings.turnInPlace)},
        {plan.turnEnd, 0.0, chair}};
    scenario.sensors.push_back({site, [pieces](const arma::vec& times) { return Joined(pieces, times); }});
  }
  scenario.truth.scenario = scenario.name;
  scenario.truth.seed = settings.seed;
  scenario.truth.turns = TimedUpAndGoTruthOf(settings).turns;
  return scenario;
}

TimedUpAndGoTruth TimedUpAndGoTruthOf(const TimedUpAndGoSettings& settings) {
  const TugPlan plan = MakeTugPlan(settings);
  const std::vector<TransitionTruth> transitions = SitToStandTruthOf(plan.transitions);
  TimedUpAndGoTruth truth;
  truth.walkStart = plan.walkStart;
  truth.standUp = transitions.front();
  truth.duration = std::numeric_limits<double>::quiet_NaN();
  for (const TurnTruth& turn : plan.walk.truth.turns) {
    if (plan.walkStart + turn.end <= plan.duration) {
      truth.turns.push_back({plan.walkStart + turn.start, plan.walkStart + turn.end, turn.angle, turn.peakRate});
    }
  }
  if (!settings.endWhileWalking) {
    truth.sitDown.push_back(transitions.back());
    truth.duration = transitions.back().end95 - truth.standUp.start5;
    const BodyMotion last = TrackOf(plan.walk, SensorSite::LumbarSpine)(arma::vec{plan.walk.duration});
    const double heading = 2.0 * std::atan2(last.orientation(0, 3), last.orientation(0, 0));
    truth.turns.push_back(
        {plan.turnStart, plan.turnEnd, -heading * kDegreesPerRadian, std::numeric_limits<double>::quiet_NaN()});
  }
  return truth;
}

}  // namespace qumo::testing
