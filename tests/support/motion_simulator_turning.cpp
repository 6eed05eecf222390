/*
 * Builds scenarios of a subject turning on the spot about a vertical axis. The list of turns is
 * first laid out as one yaw channel, and the true turns, still intervals and, with feet, the
 * alternating contact times are collected on the way. The trunk sensors follow that yaw directly,
 * while each foot stays planted between its swings and takes over the trunk's heading at contact.
 * The yaw must be complete before the feet are built, since they sample it.
 */
#include "support/motion_simulator_turning.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "foundation/units.h"

namespace qumo::testing {

namespace {

constexpr double kLumbarHeight = 1.05;       // m
constexpr double kSternumHeight = 1.35;      // m
constexpr double kFootHeight = 0.06;         // m, sensor above the ground while the foot is flat
constexpr double kTurningFootLateral = 0.1;  // m, each foot from the body's axis
constexpr double kSwingHeight = 0.05;        // m, foot lift in place

const arma::vec kUp{0.0, 0.0, 1.0};

// A trunk sensor `depth` behind the vertical axis the trunk turns about, at
// `height`: it moves on a circle while the trunk turns.
MotionFunction TrunkMotion(const SmoothChannel& yaw, double height, double depth) {
  // The channel is captured by copy, so the motion stays valid after TurningScenario returns and
  // its local channels are gone.
  return [yaw, height, depth](const arma::vec& times) {
    BodyMotion axis = ComposeRotations(kUpright, {{kUp, yaw.Evaluate(times)}}, times.n_elem);
    axis.position.each_row() = arma::rowvec{0.0, 0.0, height};
    return AttachPoint(axis, axis, arma::vec{-depth, 0.0, 0.0});
  };
}

// A foot whose heading and lift follow its channels, `lateral` metres to the
// left of the body's axis (negative: right).
MotionFunction FootMotion(const SmoothChannel& heading, const SmoothChannel& lift, double lateral) {
  return [heading, lift, lateral](const arma::vec& times) {
    const SmoothChannel::Values h = heading.Evaluate(times);
    const SmoothChannel::Values z = lift.Evaluate(times);
    BodyMotion m = ComposeRotations(kUpright, {{kUp, h}}, times.n_elem);
    const arma::vec s = arma::sin(h.value);
    const arma::vec c = arma::cos(h.value);
    const arma::vec w2 = arma::square(h.rate);
    // (x, y) = lateral * (-sin h, cos h) and its derivatives.
    m.position.col(0) = -lateral * s;
    m.position.col(1) = lateral * c;
    m.position.col(2) = kFootHeight + z.value;
    m.velocity.col(0) = -lateral * c % h.rate;
    m.velocity.col(1) = -lateral * s % h.rate;
    m.velocity.col(2) = z.rate;
    // In this second derivative of the circle the squared rate gives the pull towards the axis and
    // the curvature the part along the path. At h = 0 a foot at y = lateral gets -lateral * rate^2
    // in y.
    m.acceleration.col(0) = lateral * (s % w2 - c % h.curvature);
    m.acceleration.col(1) = -lateral * (c % w2 + s % h.curvature);
    m.acceleration.col(2) = z.curvature;
    return m;
  };
}

double ValueAt(const SmoothChannel& channel, double time) { return channel.Evaluate(arma::vec{time}).value(0); }

}  // namespace

Scenario TurningScenario(const TurningSettings& settings) {
  // The comparisons are negated so that NaN is rejected too. Within a turn one foot's contacts are
  // two step times apart, so a step time above half the swing time puts its next toe-off after its
  // last contact and keeps the knots in time order.
  if (!(settings.standing >= 0.0) || !(settings.stepTime > settings.swingTime / 2.0) || !(settings.swingTime > 0.0)) {
    throw std::invalid_argument("TurningScenario: standing must not be negative, and steps need time to swing");
  }
  Scenario scenario;
  scenario.name = settings.name;
  scenario.truth.scenario = settings.name;
  SmoothChannel yaw;
  yaw.AddKnot(0.0, 0.0, 0.0, 0.0);
  double t = settings.standing;
  double heading = 0.0;  // rad
  double stillFrom = 0.0;
  std::vector<double> contacts;
  std::vector<Foot> contactFeet;
  for (std::size_t k = 0; k < settings.turns.size(); ++k) {
    const TurnPhase& turn = settings.turns[k];
    const double rate = std::copysign(std::abs(turn.peakRate), turn.angle) * qumo::kRadiansPerDegree;
    const double angle = turn.angle * qumo::kRadiansPerDegree;
    // The two ramps together turn through rate * ramp, and the hold covers the rest. For 90
    // degrees at 60 degrees per second with 0.5 s ramps it is 1.5 - 0.5 = 1 s, so the turn lasts 2
    // s and covers 15 + 60 + 15 degrees.
    const double hold = angle / rate - turn.ramp;
    if (turn.angle == 0.0 || turn.peakRate == 0.0 || !(turn.ramp > 0.0) || !(hold >= 0.0) ||
        !(turn.pauseBefore >= 0.0)) {
      throw std::invalid_argument("TurningScenario: turn " + std::to_string(k) +
                                  " needs an angle that its ramps do not exceed and no negative pause");
    }
    t += turn.pauseBefore;
    // The rate follows 3 s^2 - 2 s^3 on each ramp, which turns through half
    // the peak rate times the ramp and reaches the peak exactly.
    yaw.AddKnot(t, heading, 0.0, 0.0);
    yaw.AddKnot(t + turn.ramp, heading + 0.5 * rate * turn.ramp, rate, 0.0);
    // Without a hold this knot would fall on the same time as the one before.
    if (hold > 0.0) {
      yaw.AddKnot(t + turn.ramp + hold, heading + 0.5 * rate * turn.ramp + rate * hold, rate, 0.0);
    }
    const double end = t + 2.0 * turn.ramp + hold;
    // The heading is not wrapped: a full turn ends at 2 pi, where a wrapped value would make the
    // channel turn back.
    heading += angle;
    yaw.AddKnot(end, heading, 0.0, 0.0);
    scenario.truth.turns.push_back({t, end, turn.angle, std::copysign(std::abs(turn.peakRate), turn.angle)});
    scenario.truth.still.push_back({stillFrom, t});
    stillFrom = end;
    if (settings.feet) {
      // The foot on the inside of the turn leads.
      Foot foot = angle > 0.0 ? Foot::Left : Foot::Right;
      // Contacts run on until one step time past the end of the turn, so the last one comes after
      // the trunk has stopped. With 0.5 s steps a 4.5 s turn gets 10 of them. The 1e-9 keeps a
      // contact that falls on the limit in spite of rounding in the sum.
      for (double contact = t + settings.stepTime; contact <= end + settings.stepTime + 1e-9;
           contact += settings.stepTime) {
        contacts.push_back(contact);
        contactFeet.push_back(foot);
        foot = foot == Foot::Left ? Foot::Right : Foot::Left;
      }
      // With feet, the next still interval starts only once the last foot is down, not when the
      // trunk stops.
      stillFrom = std::max(stillFrom, contacts.back());
    }
    t = end;
  }
  scenario.duration = t + settings.standing;
  scenario.truth.still.push_back({stillFrom, scenario.duration});

  scenario.sensors.push_back({SensorSite::LumbarSpine, TrunkMotion(yaw, kLumbarHeight, settings.trunkDepth)});
  scenario.sensors.push_back({SensorSite::Sternum, TrunkMotion(yaw, kSternumHeight, settings.trunkDepth)});
  if (settings.feet) {
    for (Foot side : {Foot::Left, Foot::Right}) {
      SmoothChannel heading;
      SmoothChannel lift;
      double footHeading = 0.0;
      heading.AddKnot(0.0, 0.0, 0.0, 0.0);
      lift.AddKnot(0.0, 0.0, 0.0, 0.0);
      for (std::size_t i = 0; i < contacts.size(); ++i) {
        if (contactFeet[i] != side) continue;
        const double contact = contacts[i];
        const double toeOff = contact - settings.swingTime;
        // This knot holds the old heading up to toe-off, so it must be added before footHeading
        // takes the new value; the knot after it lands the foot along the trunk's heading at
        // contact.
        heading.AddKnot(toeOff, footHeading, 0.0, 0.0);
        footHeading = ValueAt(yaw, contact);
        heading.AddKnot(contact, footHeading, 0.0, 0.0);
        lift.AddKnot(toeOff, 0.0, 0.0, 0.0);
        lift.AddKnot(toeOff + settings.swingTime / 2.0, kSwingHeight, 0.0, 0.0);
        lift.AddKnot(contact, 0.0, 0.0, 0.0);
        const double midSwing = toeOff + settings.swingTime / 2.0;
        scenario.truth.steps.push_back({side, contact, toeOff, midSwing, 0.0, kSwingHeight, kSwingHeight, midSwing});
      }
      const double lateral = side == Foot::Left ? kTurningFootLateral : -kTurningFootLateral;
      scenario.sensors.push_back(
          {side == Foot::Left ? SensorSite::LeftFoot : SensorSite::RightFoot, FootMotion(heading, lift, lateral)});
    }
    // The loop above added all left steps before the right ones.
    std::sort(scenario.truth.steps.begin(), scenario.truth.steps.end(),
              [](const StepTruth& a, const StepTruth& b) { return a.initialContact < b.initialContact; });
  }
  return scenario;
}

std::vector<std::string> TurningScenarioNames() { return {"turns", "turn-360"}; }

Scenario NamedTurningScenario(const std::string& name) {
  TurningSettings settings;
  settings.name = name;
  if (name == "turns") {
    const double apart = 8.0;
    // Each entry gives angle, peak rate, ramp and pause before the turn. The 35 degree turn has
    // the shortest hold, 35 / 40 - 0.5 = 0.375 s.
    settings.turns = {{90.0, 60.0, 0.5, 0.0},   {-90.0, 90.0, 0.5, apart}, {180.0, 120.0, 0.5, apart},
                      {35.0, 40.0, 0.5, apart}, {90.0, 60.0, 0.5, apart},  {90.0, 60.0, 0.5, 2.0},
                      {90.0, 60.0, 0.5, apart}, {90.0, 60.0, 0.5, 7.0},    {90.0, 60.0, 0.5, apart},
                      {-90.0, 60.0, 0.5, 1.0}};
    return TurningScenario(settings);
  }
  if (name == "turn-360") {
    settings.turns = {{360.0, 90.0, 0.5, 0.0}};
    settings.feet = true;
    return TurningScenario(settings);
  }
  throw std::invalid_argument("unknown turning scenario '" + name + "'");
}

}  // namespace qumo::testing
