// Walking scenario of the motion simulator. The walk is planned as a list of
// footprints and contact times; each foot then follows a gait cycle built
// around them (heel rocker after contact, a still foot-flat phase, toe rocker
// up to toe-off, a swing with a few centimetres of toe clearance), the shank
// turns about the ankle, and the pelvis moves between the feet with the usual
// vertical bounce, lateral sway, rotation and obliquity.
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>

#include "numeric/quaternion.h"
#include "support/motion_simulator_scenarios.h"
#include "support/motion_simulator_walk_start.h"

namespace qumo::testing {

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;

// Foot geometry in the foot's walking frame, from the heel's contact point.
constexpr double kToeLength = 0.19;   // heel to the toe pivot
constexpr double kFootCentre = 0.12;  // heel to the footprint's reference point, below the sensor
const arma::vec kFootSensor{0.12, 0.0, 0.06};
const arma::vec kAnkleJoint{0.06, 0.0, 0.08};
constexpr double kShankLength = 0.42;  // ankle to knee
// Share of the stride before heel-off from which the ankle joint rises.
constexpr double kAnkleRise = 0.15;
// Forward speed the push-off adds to the ankle joint at toe-off (m/s).
constexpr double kAnkleToeOffSpeed = 0.5;
// Pelvis centre height and the trunk sensors from it.
constexpr double kWalkingPelvisHeight = 0.95;
const arma::vec kLumbarSensor{-0.12, 0.0, 0.08};
const arma::vec kSternumSensor{0.12, 0.0, 0.40};
const arma::vec kForeheadSensor{0.10, 0.0, 0.75};
// Shoulder joints from the pelvis centre, and the wrist sensors below them
// along the hanging arm.
constexpr double kShoulderWidth = 0.36;
constexpr double kShoulderHeight = 0.50;
const arma::vec kWristFromShoulder{0.0, 0.0, -0.55};
// A forearm hanging with the sensor's x along it to the hand, z to the left:
// sensor x = -up, y = -forward, z = left.
const arma::vec kWristMounting{0.5, -0.5, 0.5, 0.5};
// Grid on which the arm swing truth is found (s).
constexpr double kArmTruthStep = 1.0 / 2560.0;

// Pelvis oscillations.
constexpr double kVerticalBounce = 0.035;  // m peak to peak
constexpr double kLateralSway = 0.2;       // share of the half step width
constexpr double kPelvisYaw = 5.0 * kDegree;
constexpr double kPelvisRoll = 3.0 * kDegree;
// The thorax turns and rolls against the pelvis by these shares of its yaw
// and roll.
constexpr double kThoraxYawShare = -0.6;
constexpr double kThoraxRollShare = -0.5;

// Heel-strike transient.
constexpr double kImpactDuration = 0.04;  // s

// Gait-cycle phases as shares of the stride time, from initial contact.
constexpr double kFootFlat = 0.12;
constexpr double kHeelOff = 0.45;
constexpr double kToeOff = 0.62;
constexpr double kMidSwing = 0.81;

// The shank's inclination through the gait cycle (knee forward positive), as
// knots at the extremes of its rate: phase from the cycle's initial contact,
// angle (degrees), rate (degrees per second at a stride of 1.1 s, scaled to
// the stride) and the rate's slope (degrees per second squared, likewise).
// Each angle is the one at which the rate between two knots is the cubic
// through their rates and slopes, without a bump, and the cycle closes
// (shank_rate_design.py beside the walking tests derives them). The shank
// turns forward fastest in pre-swing, just after toe-off, where the knee
// flexes fastest; it swings back through one peak in mid-swing and reaches
// its rearmost inclination just before contact; loading turns it forward
// again.
struct ShankKnot {
  double phase, angle, rate, slope;
};
constexpr double kShankNominalStride = 1.1;
constexpr ShankKnot kShankStance{0.45, 12.36, 40.0, 0.0};
constexpr ShankKnot kShankPreSwing{0.64, 39.53, 220.0, 0.0};
constexpr ShankKnot kShankSwing{kMidSwing, 20.26, -426.1, 0.0};
constexpr ShankKnot kShankContact{1.0, -18.0, 60.0, 0.0};
constexpr ShankKnot kShankLoading{1.06, -13.38, 80.0, 0.0};

const arma::vec kAxisX{1.0, 0.0, 0.0};
const arma::vec kAxisY{0.0, 1.0, 0.0};
const arma::vec kAxisZ{0.0, 0.0, 1.0};

arma::vec Direction(double heading) { return arma::vec{std::cos(heading), std::sin(heading), 0.0}; }

// The lateral offset of a foot's centre line from the walking line.
arma::vec Lateral(Foot foot, double heading, double stepWidth) {
  const double side = foot == Foot::Left ? 0.5 * stepWidth : -0.5 * stepWidth;
  return arma::vec{-std::sin(heading) * side, std::cos(heading) * side, 0.0};
}

Foot Other(Foot foot) { return foot == Foot::Left ? Foot::Right : Foot::Left; }

struct Step {
  Foot foot = Foot::Left;
  double contact = 0.0;      // initial contact (s)
  double duration = 0.0;     // from the other foot's previous contact (s)
  arma::vec walkPoint;       // point of the walking line between the feet
  double heading = 0.0;      // walking direction
  double footHeading = 0.0;  // the foot's own: the walking direction turned outward by the toe-out
  arma::vec centre;          // footprint reference point
  double toeOffPitch = 0.0;
  double heelStrikePitch = 0.0;
  double clearance = 0.0;
  double standingBefore = 0.0;  // s both feet stand before this step's swing
  // Swing that ends with this contact.
  double cycle = 0.0;  // stride time the swing belongs to
  double heelOff = 0.0, toeOff = 0.0, midSwing = 0.0;
};

struct Plan {
  std::vector<Step> steps;
  arma::vec initialCentre[2];
  double initialFootHeading[2] = {0.0, 0.0};
  double walkStart = 0.0;
  double walkEnd = 0.0;  // everything at rest from here
  double duration = 0.0;
  // First and last step of each turn, and its angle (degrees).
  struct Turn {
    std::size_t first, last;
    double angle;
  };
  std::vector<Turn> turns;
};

Plan PlanWalk(const WalkingSettings& s) {
  if (s.stridesPerPass < 1 || s.stridesPerShortPass < 0 || s.passes < 1 || s.turnSteps < 1 || !(s.strideTime > 0.0) ||
      !(s.strideLength > 0.0) || !(s.variability >= 0.0 && s.variability <= 0.2) || !(s.quietStanding >= 0.0) ||
      !(s.pauseBetweenPasses >= 0.0) || !(s.standingBeforeWalk.value_or(0.0) >= 0.0) ||
      !(s.turnAngle > 0.0 && s.turnAngle <= 360.0) || !(s.leftShankSwingScale > 0.0) || !(s.apaDuration > 0.0) ||
      ((s.apaShift != 0.0 || s.apaForward != 0.0) && s.apaDuration > s.standingBeforeWalk.value_or(s.quietStanding))) {
    throw std::invalid_argument("WalkingScenario: invalid settings");
  }
  std::mt19937_64 rng(s.seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  // Bounded so that no draw makes a step implausible.
  auto vary = [&](double cv) { return 1.0 + cv * std::clamp(normal(rng), -2.5, 2.5); };
  // The toe-out draws come from a generator of their own, so that a walk
  // with toe-out has the same steps as the same walk without.
  std::mt19937_64 toeOutRng(s.seed ^ 0x5DEECE66DULL);
  std::normal_distribution<double> toeOutNormal(0.0, 1.0);
  auto toeOut = [&](Foot f) {
    const double side = f == Foot::Left ? 1.0 : -1.0;
    return side * s.toeOutAngle * kDegree * (1.0 + s.variability * std::clamp(toeOutNormal(toeOutRng), -2.5, 2.5));
  };

  Plan plan;
  arma::vec walk = arma::zeros<arma::vec>(3);
  double heading = 0.0;
  for (Foot f : {Foot::Left, Foot::Right}) {
    plan.initialCentre[static_cast<int>(f)] = walk + Lateral(f, heading, s.stepWidth);
    plan.initialFootHeading[static_cast<int>(f)] = toeOut(f);
  }
  Foot foot = s.rightFootFirst ? Foot::Right : Foot::Left;
  auto add = [&](double duration) {
    Step step;
    step.foot = foot;
    step.duration = duration;
    step.walkPoint = walk;
    step.heading = heading;
    step.footHeading = heading + toeOut(foot);
    step.centre = walk + Lateral(foot, heading, s.stepWidth);
    step.toeOffPitch = 45.0 * kDegree * vary(s.variability);
    step.heelStrikePitch = 20.0 * kDegree * vary(s.variability);
    step.clearance = s.toeClearance * vary(s.variability);
    plan.steps.push_back(step);
    foot = Other(foot);
  };
  const double halfStride = 0.5 * s.strideLength;
  const double halfTime = 0.5 * s.strideTime;
  for (int pass = 0; pass < s.passes; ++pass) {
    const std::size_t passStart = plan.steps.size();
    const int strides = pass % 2 == 1 && s.stridesPerShortPass > 0 ? s.stridesPerShortPass : s.stridesPerPass;
    for (int k = 0; k < 2 * strides; ++k) {
      walk += halfStride * vary(s.variability) * Direction(heading);
      add(halfTime * vary(s.variability));
    }
    if (pass > 0) {
      plan.steps[passStart].standingBefore = s.pauseBetweenPasses;
    }
    if (pass + 1 < s.passes) {
      const double delta = (s.turnLeft ? 1.0 : -1.0) * s.turnAngle * kDegree / s.turnSteps;
      const std::size_t before = plan.steps.size();
      for (int k = 0; k < s.turnSteps; ++k) {
        walk += 0.3 * halfStride * vary(s.variability) * Direction(heading + 0.5 * delta);
        heading += delta;
        add(1.1 * halfTime * vary(s.variability));
      }
      plan.turns.push_back({before, plan.steps.size() - 1, s.turnLeft ? s.turnAngle : -s.turnAngle});
    }
  }
  // The closing step brings the trailing foot beside the other.
  add(halfTime * vary(s.variability));

  // Contact times: the first foot's heel leaves the ground when the quiet
  // standing ends.
  plan.walkStart = s.standingBeforeWalk.value_or(s.quietStanding);
  double contact = plan.walkStart + 0.1 * plan.steps.front().duration;
  for (Step& step : plan.steps) {
    contact += step.standingBefore + step.duration;
    step.contact = contact;
    step.cycle = 2.0 * step.duration;
    const double cycleStart = contact - step.cycle;
    step.heelOff = cycleStart + kHeelOff * step.cycle;
    step.toeOff = cycleStart + kToeOff * step.cycle;
    step.midSwing = cycleStart + kMidSwing * step.cycle;
  }
  plan.walkEnd = plan.steps.back().contact + 0.6;
  plan.duration = plan.walkEnd + s.quietStanding;
  return plan;
}

// Adds a knot unless it would not come after the channel's last knot (a
// stance phase too short for all its knots).
struct KnotAdder {
  SmoothChannel& channel;
  double last = -1e300;
  void operator()(double time, double value) {
    if (time > last) {
      channel.AddKnot(time, value);
      last = time;
    }
  }
  void Rest(double time, double value) { Knot(time, value, 0.0, 0.0); }
  void Knot(double time, double value, double rate, double curvature) {
    if (time > last) {
      channel.AddKnot(time, value, rate, curvature);
      last = time;
    }
  }
};

// Rows of a motion.
BodyMotion Rows(const BodyMotion& m, const arma::uvec& rows) {
  return {m.orientation.rows(rows), m.angularRate.rows(rows), m.angularAcceleration.rows(rows),
          m.position.rows(rows),    m.velocity.rows(rows),    m.acceleration.rows(rows)};
}

SmoothChannel::Values Sum(const SmoothChannel::Values& a, const SmoothChannel::Values& b, double bScale) {
  return {a.value + bScale * b.value, a.rate + bScale * b.rate, a.curvature + bScale * b.curvature};
}

// Position, velocity and acceleration from three channels.
void SetTranslation(BodyMotion& m, const SmoothChannel (&channels)[3], const arma::vec& times) {
  const arma::uword n = times.n_elem;
  m.position.set_size(n, 3);
  m.velocity.set_size(n, 3);
  m.acceleration.set_size(n, 3);
  for (arma::uword c = 0; c < 3; ++c) {
    const SmoothChannel::Values v = channels[c].Evaluate(times);
    m.position.col(c) = v.value;
    m.velocity.col(c) = v.rate;
    m.acceleration.col(c) = v.curvature;
  }
}

// The rows of `times` strictly between `from` and `to`, ascending; found by
// bisection when the times are sorted, so that an hour's walk is not searched
// once per step.
arma::uvec WalkingRowsBetween(const arma::vec& times, bool sorted, double from, double to) {
  if (!sorted) {
    return arma::find(times > from && times < to);
  }
  const auto first = std::upper_bound(times.begin(), times.end(), from);
  const auto last = std::lower_bound(first, times.end(), to);
  if (first == last) {
    return arma::uvec();
  }
  return arma::regspace<arma::uvec>(static_cast<arma::uword>(first - times.begin()),
                                    static_cast<arma::uword>(last - times.begin()) - 1);
}

// One foot with its shank.
struct LegModel {
  SmoothChannel pitch;    // foot, toes up positive
  SmoothChannel heading;  // foot and shank
  SmoothChannel heel[3];  // heel contact point outside the toe rockers
  SmoothChannel shank;    // shank inclination, knee forward positive
  // When the shank does not follow the foot's rockers: the ankle joint's own
  // path outside the swings, and the knee's in each swing (from toe-off to
  // contact), where the shank hangs from the knee (empty otherwise).
  SmoothChannel ankle[3];
  SmoothChannel knee[3];
  struct Swing {
    double from, to;
  };
  std::vector<Swing> swingPhases;
  bool ankleOfItsOwn = false;
  struct Rocker {
    double from, to;
    arma::vec toe;
  };
  std::vector<Rocker> rockers;
  struct Impact {
    double time;
    arma::vec direction;
  };
  std::vector<Impact> impacts;
  double impactAmplitude = 0.0;
  arma::vec shankSensor;  // from the ankle joint, shank frame

  BodyMotion FootRotation(const arma::vec& times) const {
    return ComposeRotations(
        kUpright, {{kAxisZ, heading.Evaluate(times)}, {kAxisY, Scaled(pitch.Evaluate(times), -1.0)}}, times.n_elem);
  }

  // The heel-strike transients added to a point moving with the foot (or
  // the ankle) at `times`.
  void AddImpacts(BodyMotion& m, const arma::vec& times, bool sorted) const {
    const double from = times.min(), to = times.max();
    for (const Impact& impact : impacts) {
      if (impact.time + kImpactDuration <= from || impact.time >= to) {
        continue;
      }
      const arma::uvec rows = WalkingRowsBetween(times, sorted, impact.time, impact.time + kImpactDuration);
      for (arma::uword i : rows) {
        // A compression bump 256 (u (1 - u))^4: its acceleration and jerk
        // start and end at zero, as in soft tissue and shoe sole.
        const double u = (times(i) - impact.time) / kImpactDuration;
        const double g = u - u * u, g1 = 1.0 - 2.0 * u;
        const double b = 256.0 * g * g * g * g;
        const double b1 = 1024.0 * g * g * g * g1 / kImpactDuration;
        const double b2 = 256.0 * (12.0 * g * g * g1 * g1 - 8.0 * g * g * g) / (kImpactDuration * kImpactDuration);
        m.position.row(i) += impactAmplitude * b * impact.direction.t();
        m.velocity.row(i) += impactAmplitude * b1 * impact.direction.t();
        m.acceleration.row(i) += impactAmplitude * b2 * impact.direction.t();
      }
    }
  }

  // The heel contact point, moving with the foot's rotation.
  BodyMotion Heel(const arma::vec& times) const {
    BodyMotion m = FootRotation(times);
    SetTranslation(m, heel, times);
    if (times.is_empty()) {
      return m;
    }
    // Only the rockers and impacts within the times need a search.
    const double from = times.min(), to = times.max();
    const bool sorted = times.is_sorted();
    for (const Rocker& r : rockers) {
      if (r.to <= from || r.from >= to) {
        continue;
      }
      const arma::uvec rows = WalkingRowsBetween(times, sorted, r.from, r.to);
      if (rows.is_empty()) {
        continue;
      }
      BodyMotion toe = Rows(m, rows);
      toe.position.each_row() = r.toe.t();
      toe.velocity.zeros();
      toe.acceleration.zeros();
      const BodyMotion h = AttachPoint(toe, toe, arma::vec{-kToeLength, 0.0, 0.0});
      m.position.rows(rows) = h.position;
      m.velocity.rows(rows) = h.velocity;
      m.acceleration.rows(rows) = h.acceleration;
    }
    AddImpacts(m, times, sorted);
    return m;
  }

  BodyMotion FootSensor(const arma::vec& times) const {
    const BodyMotion h = Heel(times);
    return AttachPoint(h, h, kFootSensor);
  }

  BodyMotion ShankSensor(const arma::vec& times) const {
    const BodyMotion shankRotation =
        ComposeRotations(kUpright, {{kAxisZ, heading.Evaluate(times)}, {kAxisY, shank.Evaluate(times)}}, times.n_elem);
    if (!ankleOfItsOwn) {
      const BodyMotion h = Heel(times);
      return AttachPoint(AttachPoint(h, h, kAnkleJoint), shankRotation, shankSensor);
    }
    BodyMotion joint = shankRotation;
    SetTranslation(joint, ankle, times);
    if (times.is_empty()) {
      return joint;
    }
    const double from = times.min(), to = times.max();
    const bool sorted = times.is_sorted();
    for (const Swing& swing : swingPhases) {
      if (swing.to <= from || swing.from >= to) {
        continue;
      }
      const arma::uvec rows = WalkingRowsBetween(times, sorted, swing.from, swing.to);
      if (rows.is_empty()) {
        continue;
      }
      const arma::vec swingTimes = times.elem(rows);
      BodyMotion k = Rows(shankRotation, rows);
      SetTranslation(k, knee, swingTimes);
      const BodyMotion a = AttachPoint(k, k, arma::vec{0.0, 0.0, -kShankLength});
      joint.position.rows(rows) = a.position;
      joint.velocity.rows(rows) = a.velocity;
      joint.acceleration.rows(rows) = a.acceleration;
    }
    AddImpacts(joint, times, sorted);
    return AttachPoint(joint, shankRotation, shankSensor);
  }
};

std::shared_ptr<LegModel> BuildLeg(const Plan& plan, Foot foot, const WalkingSettings& s) {
  auto leg = std::make_shared<LegModel>();
  leg->shankSensor = s.ankleSensorOffset;
  leg->ankleOfItsOwn = s.physiologicalShank;
  // The bump's largest curvature is 32 / duration^2, at its middle.
  leg->impactAmplitude = s.impactAcceleration * kImpactDuration * kImpactDuration / 32.0;
  double ankleRestUntil = -1e300;
  double ankleLast = -1e300, kneeLast = -1e300;
  std::vector<const Step*> swings;
  for (const Step& step : plan.steps) {
    if (step.foot == foot) {
      swings.push_back(&step);
    }
  }
  KnotAdder pitch{leg->pitch}, heading{leg->heading}, shank{leg->shank};
  const double swingScale = foot == Foot::Left ? s.leftShankSwingScale : 1.0;
  shank.Rest(plan.walkStart, 0.0);
  arma::vec centre = plan.initialCentre[static_cast<int>(foot)];
  double footHeading = plan.initialFootHeading[static_cast<int>(foot)];
  for (std::size_t j = 0; j < swings.size(); ++j) {
    const Step& w = *swings[j];
    const double t0 = w.contact - w.cycle;
    const double T = w.cycle;
    pitch.Rest(w.heelOff, 0.0);
    pitch(w.toeOff, -w.toeOffPitch);
    pitch(t0 + 0.66 * T, -w.toeOffPitch - 5.0 * kDegree);
    pitch(w.midSwing, -10.0 * kDegree);
    pitch(t0 + 0.93 * T, w.heelStrikePitch + 5.0 * kDegree);
    pitch(w.contact, w.heelStrikePitch);
    pitch.Rest(w.contact + kFootFlat * T, 0.0);

    heading.Rest(w.toeOff, footHeading);
    heading.Rest(w.contact, w.footHeading);

    if (!s.physiologicalShank) {
      // The leading foot's first heel-off comes straight out of quiet standing.
      if (j > 0 || w.heelOff > plan.walkStart + 0.25 * T) {
        shank(w.heelOff, 15.0 * swingScale * kDegree);
      }
      shank(w.toeOff, 45.0 * swingScale * kDegree);
      shank(t0 + 0.70 * T, 52.0 * swingScale * kDegree);
      shank(w.midSwing, 20.0 * swingScale * kDegree);
      shank(t0 + 0.95 * T, -22.0 * swingScale * kDegree);
      shank(w.contact, -18.0 * swingScale * kDegree);
      shank(w.contact + kFootFlat * T, -8.0 * swingScale * kDegree);
      if (j + 1 < swings.size()) {
        shank(w.contact + 0.30 * T, 3.0 * swingScale * kDegree);
      }
    } else {
      // Angles, rates and slopes scaled to this stride.
      const double toStride = kShankNominalStride / T;
      const auto knot = [&](double time, const ShankKnot& k) {
        shank.Knot(time, swingScale * k.angle * kDegree, swingScale * k.rate * toStride * kDegree,
                   swingScale * k.slope * toStride * toStride * kDegree);
      };
      const double preSwing = t0 + kShankPreSwing.phase * T;
      if (j > 0) {
        knot(t0 + kShankStance.phase * T, kShankStance);
        knot(preSwing, kShankPreSwing);
      } else {
        // Out of quiet standing: the pre-swing rotation starts from rest, so
        // that the angle it reaches is what its rate gives.
        shank.Rest(t0 + kShankStance.phase * T, 0.0);
        const double h = preSwing - shank.last;
        shank.Knot(preSwing, swingScale * 0.5 * h * kShankPreSwing.rate * toStride * kDegree,
                   swingScale * kShankPreSwing.rate * toStride * kDegree, 0.0);
      }
      knot(w.midSwing, kShankSwing);
      knot(w.contact, kShankContact);
      knot(w.contact + (kShankLoading.phase - 1.0) * T, kShankLoading);
    }

    const arma::vec heelBefore = centre - kFootCentre * Direction(footHeading);
    const arma::vec heelAfter = w.centre - kFootCentre * Direction(w.footHeading);
    leg->rockers.push_back({w.heelOff, w.toeOff, heelBefore + kToeLength * Direction(footHeading)});
    leg->impacts.push_back(
        {w.contact, arma::normalise(arma::vec{-0.3 * std::cos(w.heading), -0.3 * std::sin(w.heading), -1.0})});
    centre = w.centre;
    footHeading = w.footHeading;

    // Heel knots: at rest until heel-off; the toe rocker's state at toe-off;
    // a mid-swing point with the swing's speed; at rest again at contact.
    const BodyMotion rocker = [&] {
      BodyMotion toe = leg->FootRotation(arma::vec{w.toeOff});
      toe.position = leg->rockers.back().toe.t();
      return AttachPoint(toe, toe, arma::vec{-kToeLength, 0.0, 0.0});
    }();
    const arma::vec heelToeOff = rocker.position.row(0).t();
    const double midPitch = leg->pitch.Evaluate(arma::vec{w.midSwing}).value(0);
    arma::vec heelMid = 0.5 * (heelToeOff + heelAfter);
    heelMid(2) = w.clearance - kToeLength * std::sin(midPitch);
    arma::vec midVelocity = 1.5 * (heelAfter - heelToeOff) / (w.contact - w.toeOff);
    midVelocity(2) = 0.0;
    for (int c = 0; c < 3; ++c) {
      leg->heel[c].AddKnot(w.heelOff, heelBefore(c), 0.0, 0.0);
      leg->heel[c].AddKnot(w.toeOff, heelToeOff(c), rocker.velocity(0, c), rocker.acceleration(0, c));
      leg->heel[c].AddKnot(w.midSwing, heelMid(c), midVelocity(c), 0.0);
      leg->heel[c].AddKnot(w.contact, heelAfter(c), 0.0, 0.0);
    }

    if (leg->ankleOfItsOwn) {
      // The ankle joint where the foot puts it at heel-off, toe-off and
      // contact, and at rest once the foot is flat, on a smooth path: the
      // shank does not take the foot's quick pitch changes around the
      // rockers.
      const auto joint = [&](double time, const arma::vec& heelPoint) {
        BodyMotion m = leg->FootRotation(arma::vec{time});
        m.position = heelPoint.t();
        m.velocity.zeros(1, 3);
        m.acceleration.zeros(1, 3);
        return AttachPoint(m, m, kAnkleJoint);
      };
      const BodyMotion before = joint(w.heelOff, heelBefore);
      // The ankle starts rising before the heel leaves the ground, as the
      // heel pad unloads, but not before the walk.
      const double riseFrom = std::max({w.heelOff - kAnkleRise * T, plan.walkStart, ankleRestUntil});
      ankleRestUntil = w.contact + kFootFlat * T;
      BodyMotion toeOff = AttachPoint(rocker, rocker, kAnkleJoint);
      toeOff.acceleration.zeros();
      toeOff.velocity.row(0) += kAnkleToeOffSpeed * Direction(w.heading).t();
      const BodyMotion contact = joint(w.contact, heelAfter);
      const BodyMotion flat = joint(w.contact + kFootFlat * T, heelAfter);
      // A stance too short for all its knots keeps those that come in order.
      for (int c = 0; c < 3; ++c) {
        KnotAdder ankle{leg->ankle[c], ankleLast};
        ankle.Knot(riseFrom, before.position(0, c), 0.0, 0.0);
        ankle.Knot(w.toeOff, toeOff.position(0, c), toeOff.velocity(0, c), 0.0);
        ankle.Knot(w.contact, contact.position(0, c), contact.velocity(0, c), contact.acceleration(0, c));
        ankle.Knot(w.contact + kFootFlat * T, flat.position(0, c), 0.0, 0.0);
        if (c == 2) ankleLast = ankle.last;
      }
      // In the swing the shank hangs from the knee: the knee's path joins
      // the ankle's at toe-off and contact (position, velocity and
      // acceleration) in one smooth arc, so that a sensor up the shank sees
      // the shank's own motion rather than the foot's.
      const auto kneeAbove = [&](const BodyMotion& ankleAt, double time) {
        const BodyMotion rotation = ComposeRotations(
            kUpright,
            {{kAxisZ, leg->heading.Evaluate(arma::vec{time})}, {kAxisY, leg->shank.Evaluate(arma::vec{time})}}, 1);
        return AttachPoint(ankleAt, rotation, arma::vec{0.0, 0.0, kShankLength});
      };
      const BodyMotion kneeToeOff = kneeAbove(toeOff, w.toeOff);
      const BodyMotion kneeContact = kneeAbove(contact, w.contact);
      for (int c = 0; c < 3; ++c) {
        KnotAdder knee{leg->knee[c], kneeLast};
        knee.Knot(w.toeOff, kneeToeOff.position(0, c), kneeToeOff.velocity(0, c), kneeToeOff.acceleration(0, c));
        knee.Knot(w.contact, kneeContact.position(0, c), kneeContact.velocity(0, c), kneeContact.acceleration(0, c));
        if (c == 2) kneeLast = knee.last;
      }
      leg->swingPhases.push_back({w.toeOff, w.contact});
    }
  }
  shank.Rest(plan.walkEnd, 0.0);
  if (swings.empty()) {
    const arma::vec heelPoint = centre - kFootCentre * Direction(footHeading);
    for (int c = 0; c < 3; ++c) {
      leg->heel[c] = SmoothChannel(heelPoint(c));
      leg->ankle[c] =
          SmoothChannel(heelPoint(c) + (c == 2 ? kAnkleJoint(2) : kAnkleJoint(0) * Direction(footHeading)(c)));
    }
  }
  return leg;
}

struct TrunkModel {
  SmoothChannel centre[3];
  SmoothChannel heading;
  SmoothChannel yaw;
  SmoothChannel roll;
  // Forward tilt; without knots the trunk does not pitch at all.
  SmoothChannel pitch;
  // Translations of the whole trunk added to the centre's.
  std::vector<QuinticShift> shifts;

  BodyMotion Sensor(const arma::vec& times, double yawShare, double rollShare, const arma::vec& offset) const {
    const SmoothChannel::Values h = heading.Evaluate(times);
    std::vector<AxisRotation> factors{{kAxisZ, Sum(h, yaw.Evaluate(times), yawShare)}};
    if (pitch.KnotCount() > 0) {
      factors.push_back({kAxisY, pitch.Evaluate(times)});
    }
    factors.push_back({kAxisX, Scaled(roll.Evaluate(times), rollShare)});
    BodyMotion rotation = ComposeRotations(kUpright, factors, times.n_elem);
    BodyMotion base = rotation;
    SetTranslation(base, centre, times);
    ApplyShifts(base, times, shifts);
    return AttachPoint(base, rotation, offset);
  }

  // A point of the thorax (sternum, forehead, shoulders).
  BodyMotion Thorax(const arma::vec& times, const arma::vec& offset) const {
    return Sensor(times, kThoraxYawShare, kThoraxRollShare, offset);
  }
};

std::shared_ptr<TrunkModel> BuildTrunk(const Plan& plan, const WalkingSettings& s) {
  auto trunk = std::make_shared<TrunkModel>();
  KnotAdder x{trunk->centre[0]}, y{trunk->centre[1]}, z{trunk->centre[2]}, heading{trunk->heading}, yaw{trunk->yaw},
      roll{trunk->roll};
  auto rest = [&](double t, const arma::vec& point, double psi) {
    x.Rest(t, point(0));
    y.Rest(t, point(1));
    z.Rest(t, kWalkingPelvisHeight);
    heading.Rest(t, psi);
    yaw.Rest(t, 0.0);
    roll.Rest(t, 0.0);
  };
  rest(plan.walkStart, arma::zeros<arma::vec>(3), 0.0);
  if (s.apaShift != 0.0 || s.apaForward != 0.0) {
    // Toward the stance foot, the one that does not lead; the walk starts
    // facing earth x.
    const Foot stance = s.rightFootFirst ? Foot::Left : Foot::Right;
    const arma::vec sideways = arma::normalise(Lateral(stance, 0.0, 1.0));
    trunk->shifts.push_back(
        {plan.walkStart - s.apaDuration, s.apaDuration, s.apaShift * sideways + s.apaForward * Direction(0.0)});
  }
  KnotAdder pitch{trunk->pitch};
  const double pitchAmplitude = s.trunkPitch * kDegree;
  if (pitchAmplitude != 0.0) {
    pitch.Rest(plan.walkStart, 0.0);
  }
  arma::vec current[2] = {plan.initialCentre[0], plan.initialCentre[1]};
  for (std::size_t k = 0; k < plan.steps.size(); ++k) {
    const Step& step = plan.steps[k];
    current[static_cast<int>(step.foot)] = step.centre;
    // Lowest between the feet at contact, the pelvis turned toward the
    // trailing side.
    const arma::vec between = 0.5 * (current[0] + current[1]);
    x(step.contact, between(0));
    y(step.contact, between(1));
    z(step.contact, kWalkingPelvisHeight - 0.5 * kVerticalBounce);
    heading(step.contact, step.heading);
    yaw(step.contact, step.foot == Foot::Left ? -kPelvisYaw : kPelvisYaw);
    roll(step.contact, 0.0);
    if (pitchAmplitude != 0.0) {
      pitch(step.contact, -pitchAmplitude);
    }
    if (k + 1 < plan.steps.size()) {
      // Highest in mid-stance, shifted over the stance foot.
      const Step& next = plan.steps[k + 1];
      const double t = step.contact + 0.5 * next.duration;
      const arma::vec mid = step.walkPoint + kLateralSway * Lateral(step.foot, step.heading, s.stepWidth);
      x(t, mid(0));
      y(t, mid(1));
      z(t, kWalkingPelvisHeight + 0.5 * kVerticalBounce);
      yaw(t, 0.0);
      roll(t, step.foot == Foot::Left ? kPelvisRoll : -kPelvisRoll);
      if (pitchAmplitude != 0.0) {
        pitch(t, pitchAmplitude);
      }
    }
  }
  rest(plan.walkEnd, plan.steps.back().walkPoint, plan.steps.back().heading);
  if (pitchAmplitude != 0.0) {
    pitch.Rest(plan.walkEnd, 0.0);
  }
  return trunk;
}

// One arm: the forearm hangs from the shoulder, turns with the trunk's
// heading, swings forward by `swing` and sideways by `sideways`. The
// shoulder is a point of the thorax, so the wrist carries the trunk's
// bounce, sway and changes of speed and the thorax's turning against the
// pelvis, as a real wrist does, on top of the arm's own swing.
struct ArmModel {
  std::shared_ptr<const TrunkModel> trunk;
  arma::vec shoulder;  // from the pelvis centre, walking frame
  SmoothChannel swing;
  SmoothChannel sideways;

  BodyMotion Sensor(const arma::vec& times) const {
    const SmoothChannel::Values h = trunk->heading.Evaluate(times);
    const BodyMotion shoulderPoint = trunk->Thorax(times, shoulder);
    // A forward swing turns the hand toward +x: negative about y.
    const BodyMotion forearm = ComposeRotations(
        kUpright, {{kAxisZ, h}, {kAxisY, Scaled(swing.Evaluate(times), -1.0)}, {kAxisX, sideways.Evaluate(times)}},
        times.n_elem);
    return AttachPoint(shoulderPoint, forearm, kWristFromShoulder);
  }
};

// Quarter-period knots of a sinusoid: the swing is furthest forward (value,
// rate and curvature of a cosine) at each contact of the opposite foot,
// furthest back at each contact of its own, and crosses zero half way; the
// sideways swing follows a quarter period later. Each half period is the time
// between two contacts.
std::shared_ptr<ArmModel> BuildArm(const Plan& plan, Foot side, const std::shared_ptr<const TrunkModel>& trunk,
                                   const WalkingSettings& s) {
  auto arm = std::make_shared<ArmModel>();
  arm->trunk = trunk;
  arm->shoulder = arma::vec{0.0, (side == Foot::Left ? 0.5 : -0.5) * kShoulderWidth, kShoulderHeight};
  const double b = s.armSwingOutOfPlane * kDegree;
  const std::vector<Step>& steps = plan.steps;
  // Irregular swings: a new amplitude for every stride (two steps).
  std::mt19937_64 irregularityRng(s.seed ^ (side == Foot::Left ? 0xA5A5ULL : 0x5A5AULL));
  std::uniform_real_distribution<double> irregularity(-s.armSwingIrregularity, s.armSwingIrregularity);
  double a = s.armSwing * kDegree;
  arm->swing.AddKnot(plan.walkStart, 0.0, 0.0, 0.0);
  arm->sideways.AddKnot(plan.walkStart, 0.0, 0.0, 0.0);
  for (std::size_t k = 0; k < steps.size(); ++k) {
    if (k % 2 == 0 && s.armSwingIrregularity > 0.0) {
      a = s.armSwing * kDegree * (1.0 + irregularity(irregularityRng));
    }
    const double sign = steps[k].foot == side ? -1.0 : 1.0;
    const double before = k > 0 ? steps[k].contact - steps[k - 1].contact : steps[k].duration;
    const double after = k + 1 < steps.size() ? steps[k + 1].contact - steps[k].contact : before;
    const double w = arma::datum::pi * 0.5 * (1.0 / before + 1.0 / after);
    arm->swing.AddKnot(steps[k].contact, sign * a, 0.0, -sign * a * w * w);
    arm->sideways.AddKnot(steps[k].contact, 0.0, sign * b * w, 0.0);
    if (k + 1 < steps.size()) {
      const double wm = arma::datum::pi / after;
      const double middle = steps[k].contact + 0.5 * after;
      arm->swing.AddKnot(middle, 0.0, -sign * a * wm, 0.0);
      arm->sideways.AddKnot(middle, sign * b, 0.0, -sign * b * wm * wm);
    }
  }
  arm->swing.AddKnot(plan.walkEnd, 0.0, 0.0, 0.0);
  arm->sideways.AddKnot(plan.walkEnd, 0.0, 0.0, 0.0);
  return arm;
}

// The arm swing of a wrist over each stride of the opposite foot.
void AddArmSwings(const ArmModel& arm, Foot side, GroundTruth& truth) {
  for (const StrideTruth& stride : truth.strides) {
    if (stride.foot == side) {
      continue;
    }
    const arma::vec times = arma::regspace(stride.start, kArmTruthStep, stride.end);
    const arma::vec swing = arm.swing.Evaluate(times).value;
    const BodyMotion m = arm.Sensor(times);
    const double peakRate = arma::sqrt(arma::sum(arma::square(m.angularRate), 1)).max();
    truth.armSwings.push_back({side, stride.start, stride.end, swing.max() - swing.min(), peakRate});
  }
}

// The foot is flat, and its sensor at rest, from the end of the heel rocker
// and of the contact's impact to the next heel-off.
double FlatFrom(const Step& step) { return step.contact + std::max(kFootFlat * step.cycle, kImpactDuration); }

// The flat phases of one foot: the standing before its first heel-off, and
// one after each of its contacts up to the next heel-off or the end.
void AddFootFlats(const Plan& plan, Foot foot, GroundTruth& truth) {
  const int f = static_cast<int>(foot);
  double start = 0.0;
  arma::vec centre = plan.initialCentre[f];
  double heading = plan.initialFootHeading[f];
  for (const Step& step : plan.steps) {
    if (step.foot != foot) {
      continue;
    }
    // A stance too short for a flat foot has none.
    if (step.heelOff > start) {
      truth.footFlats.push_back({foot, start, step.heelOff, centre(0), centre(1), heading});
    }
    start = FlatFrom(step);
    centre = step.centre;
    heading = step.footHeading;
  }
  truth.footFlats.push_back({foot, start, plan.duration, centre(0), centre(1), heading});
}

// Grid on which the foot sensor's swing is searched (s).
constexpr double kSwingStep = 1.0 / 6400.0;

// The foot sensor's height and forward speed in the swing that ends with
// `step`, which left the footprint at `centreBefore`.
void SetSwingTruth(const LegModel& leg, const Step& step, const arma::vec& centreBefore, StepTruth& truth) {
  const arma::vec times = arma::regspace(step.heelOff, kSwingStep, FlatFrom(step));
  const BodyMotion m = leg.FootSensor(times);
  const double flatHeight = m.position(0, 2);
  truth.swingHeight = m.position.col(2).max() - flatHeight;
  truth.midSwingHeight = leg.FootSensor(arma::vec{step.midSwing}).position(0, 2) - flatHeight;
  arma::vec direction = step.centre - centreBefore;
  direction(2) = 0.0;
  direction = arma::normalise(direction);
  const arma::vec forward = m.velocity * direction;
  const arma::uword fastest = forward.index_max();
  truth.fastestForward = times(fastest);
  truth.fastestForwardHeight = m.position(fastest, 2) - flatHeight;
  const arma::vec late = times.elem(arma::find(times >= step.midSwing));
  truth.contactToeUp = late.is_empty() ? 0.0 : leg.pitch.Evaluate(late).value.max();
}

// Grid on which the shank's swing events are located (s).
constexpr double kShankEventStep = 1.0 / 1152.0;

// The swing events of each swing of a leg, from its shank inclination rate.
void AddShankSwings(const LegModel& leg, Foot foot, const Plan& plan, GroundTruth& truth) {
  const double end = plan.duration;
  const arma::vec times = arma::regspace(0.0, kShankEventStep, end);
  const arma::vec rate = -leg.shank.Evaluate(times).rate;  // the swing positive
  const auto index = [&](double t) {
    return static_cast<arma::uword>(std::clamp(std::round(t / kShankEventStep), 0.0, double(times.n_elem - 1)));
  };
  for (const Step& step : plan.steps) {
    if (step.foot != foot) {
      continue;
    }
    const arma::uword from = index(step.toeOff);
    const arma::uword to = index(step.contact);
    const arma::uword peak = from + rate.subvec(from, to).index_max();
    arma::uword before = peak;
    while (before > 0 && rate(before) > 0.0) {
      --before;
    }
    arma::uword after = peak;
    while (after + 1 < rate.n_elem && rate(after) > 0.0) {
      ++after;
    }
    arma::uword minimum = before;
    while (minimum > 0 && rate(minimum - 1) <= rate(minimum)) {
      --minimum;
    }
    truth.shankSwings.push_back({foot, times(before), times(peak), rate(peak), times(after), times(minimum)});
  }
}

}  // namespace

double WalkingDuration(const WalkingSettings& settings) { return PlanWalk(settings).duration; }

WalkingSettings WalkingSettingsForDuration(WalkingSettings settings, double duration) {
  settings.passes = 1;
  const double one = PlanWalk(settings).duration;
  settings.passes = 3;
  // Two passes, two turns and their standing: short and long sides alike.
  const double perTwoPasses = PlanWalk(settings).duration - one;
  settings.passes = 1 + 2 * static_cast<int>(std::max(0.0, duration - one) / perTwoPasses);
  while (PlanWalk(settings).duration + 0.5 * perTwoPasses < duration) {
    ++settings.passes;
  }
  return settings;
}

Scenario AnkleWalkingScenario(const WalkingSettings& settings) {
  Scenario walk = WalkingScenario(settings);
  Scenario scenario;
  scenario.name = "ankle-walking";
  scenario.duration = walk.duration;
  for (const SensorTrack& track : walk.sensors) {
    if (track.site == SensorSite::LeftAnkle || track.site == SensorSite::RightAnkle) {
      scenario.sensors.push_back(track);
    }
  }
  scenario.truth = walk.truth;
  scenario.truth.scenario = scenario.name;
  return scenario;
}

Scenario WalkingScenario(const WalkingSettings& settings) {
  const Plan plan = PlanWalk(settings);
  Scenario scenario;
  scenario.name = "walking";
  scenario.duration = plan.duration;
  const auto left = BuildLeg(plan, Foot::Left, settings);
  const auto right = BuildLeg(plan, Foot::Right, settings);
  const auto trunk = BuildTrunk(plan, settings);
  // A reversed sensor points to the heel: its mounting turned half a turn
  // about its own z axis.
  const auto footMounting = [&](Foot foot, SensorSite site) {
    arma::vec mounting = SensorMounting(site);
    if (settings.reversedFootSensor == foot) {
      mounting = QuaternionMultiply(mounting, arma::vec{0.0, 0.0, 0.0, 1.0});
    }
    if (settings.footSensorPitch == 0.0 && settings.footSensorRoll == 0.0) {
      return settings.reversedFootSensor == foot ? mounting : arma::vec();
    }
    // Pitched down: a positive turn about the sensor's y axis lowers its x.
    const double pitch = 0.5 * settings.footSensorPitch * kDegree;
    const double roll = 0.5 * settings.footSensorRoll * kDegree;
    mounting = QuaternionMultiply(mounting, arma::vec{std::cos(pitch), 0.0, std::sin(pitch), 0.0});
    return QuaternionMultiply(mounting, arma::vec{std::cos(roll), std::sin(roll), 0.0, 0.0});
  };
  scenario.sensors.push_back({SensorSite::LeftFoot, [left](const arma::vec& t) { return left->FootSensor(t); },
                              footMounting(Foot::Left, SensorSite::LeftFoot)});
  scenario.sensors.push_back({SensorSite::RightFoot, [right](const arma::vec& t) { return right->FootSensor(t); },
                              footMounting(Foot::Right, SensorSite::RightFoot)});
  scenario.sensors.push_back({SensorSite::LeftAnkle, [left](const arma::vec& t) { return left->ShankSensor(t); }});
  scenario.sensors.push_back({SensorSite::RightAnkle, [right](const arma::vec& t) { return right->ShankSensor(t); }});
  scenario.sensors.push_back(
      {SensorSite::LumbarSpine, [trunk](const arma::vec& t) { return trunk->Sensor(t, 1.0, 1.0, kLumbarSensor); }});
  if (settings.sternum) {
    scenario.sensors.push_back(
        {SensorSite::Sternum, [trunk](const arma::vec& t) { return trunk->Thorax(t, kSternumSensor); }});
  }
  if (settings.forehead) {
    scenario.sensors.push_back(
        {SensorSite::Forehead, [trunk](const arma::vec& t) { return trunk->Thorax(t, kForeheadSensor); }});
  }
  std::shared_ptr<ArmModel> arms[2];
  if (settings.wrists) {
    arms[0] = BuildArm(plan, Foot::Left, trunk, settings);
    arms[1] = BuildArm(plan, Foot::Right, trunk, settings);
    const std::shared_ptr<ArmModel> leftArm = arms[0], rightArm = arms[1];
    scenario.sensors.push_back(
        {SensorSite::LeftWrist, [leftArm](const arma::vec& t) { return leftArm->Sensor(t); }, kWristMounting});
    scenario.sensors.push_back(
        {SensorSite::RightWrist, [rightArm](const arma::vec& t) { return rightArm->Sensor(t); }, kWristMounting});
  }

  GroundTruth& truth = scenario.truth;
  truth.scenario = scenario.name;
  arma::vec current[2] = {plan.initialCentre[0], plan.initialCentre[1]};
  const Step* previous[2] = {nullptr, nullptr};
  for (const Step& step : plan.steps) {
    const int f = static_cast<int>(step.foot);
    const arma::vec& other = current[1 - f];
    truth.steps.push_back(
        {step.foot, step.contact, step.toeOff, step.midSwing, arma::dot(step.centre - other, Direction(step.heading))});
    SetSwingTruth(step.foot == Foot::Left ? *left : *right, step, current[f], truth.steps.back());
    if (previous[f] != nullptr) {
      truth.strides.push_back({step.foot, previous[f]->contact, step.contact, step.toeOff, step.midSwing,
                               arma::norm(step.centre - previous[f]->centre), step.contact - previous[f]->contact});
    }
    current[f] = step.centre;
    previous[f] = &step;
  }
  // A turn lasts from the contact before its first step to its last contact:
  // the trunk's heading changes in between.
  for (const Plan::Turn& turn : plan.turns) {
    truth.turns.push_back({plan.steps[turn.first - 1].contact, plan.steps[turn.last].contact, turn.angle});
  }
  AddShankSwings(*left, Foot::Left, plan, truth);
  AddShankSwings(*right, Foot::Right, plan, truth);
  AddFootFlats(plan, Foot::Left, truth);
  AddFootFlats(plan, Foot::Right, truth);
  std::stable_sort(truth.footFlats.begin(), truth.footFlats.end(),
                   [](const FootFlatTruth& a, const FootFlatTruth& b) { return a.start < b.start; });
  if (settings.wrists) {
    AddArmSwings(*arms[0], Foot::Left, truth);
    AddArmSwings(*arms[1], Foot::Right, truth);
  }
  truth.still.push_back({0.0, plan.walkStart});
  truth.still.push_back({plan.walkEnd, plan.duration});
  return scenario;
}

}  // namespace qumo::testing
