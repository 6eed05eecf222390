/*
 * Joins two separately built scenarios into one recording: the sway stance comes first, and the
 * walk follows on a clock shifted by kSwayAndWalkStance. The motions of each sensor are spliced at
 * that instant by StanceThenWalk. The truth is a copy of the walk's, with its event times moved by
 * the same shift, so motion and truth stay aligned.
 */
#include "support/motion_simulator_sway_and_walk.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "support/motion_simulator_sway.h"
#include "support/motion_simulator_walk_start.h"

namespace qumo::testing {
namespace {

// Rows of `times` before `switchTime` from the first motion, the later ones
// from the second at `switchTime` seconds earlier.
MotionFunction StanceThenWalk(MotionFunction first, MotionFunction second, double switchTime) {
  // Rows come out early part first, so the times must be ascending for row i to belong to
  // times(i). A sample at exactly 32 s is the walk's time 0. Both motions are called even when
  // their share of the times is empty, so they must accept an empty vector.
  return [first, second, switchTime](const arma::vec& times) {
    const arma::uvec early = arma::find(times < switchTime);
    const arma::uvec late = arma::find(times >= switchTime);
    const BodyMotion a = first(times.elem(early));
    const BodyMotion b = second(times.elem(late) - switchTime);
    const auto joined = [](const arma::mat& top, const arma::mat& bottom) { return arma::join_cols(top, bottom); };
    BodyMotion motion;
    motion.orientation = joined(a.orientation, b.orientation);
    motion.angularRate = joined(a.angularRate, b.angularRate);
    motion.angularAcceleration = joined(a.angularAcceleration, b.angularAcceleration);
    motion.position = joined(a.position, b.position);
    motion.velocity = joined(a.velocity, b.velocity);
    motion.acceleration = joined(a.acceleration, b.acceleration);
    return motion;
  };
}

// The pointer refers into the scenario's sensor list, so the scenario must outlive it. Null when
// the site has no sensor.
const SensorTrack* StanceOrWalkTrack(const Scenario& scenario, SensorSite site) {
  for (const SensorTrack& track : scenario.sensors) {
    if (track.site == site) return &track;
  }
  return nullptr;
}

}  // namespace

Scenario SwayAndWalkScenario(std::uint64_t seed) {
  SwaySettings sway = NamedSwaySettings();
  // Set before the scenario is built, so that the fade-out ends at 32 s and the trunk is upright
  // when the walk takes over.
  sway.duration = kSwayAndWalkStance;
  const Scenario stance = SwayScenario(sway);
  WalkingSettings walking = NamedWalkStartSettings("walk-start", seed);
  // The loop below looks up the sternum in both scenarios and throws if either lacks it.
  walking.sternum = true;
  const Scenario walk = WalkingScenario(walking);

  Scenario scenario;
  scenario.name = "sway-and-walk";
  scenario.duration = kSwayAndWalkStance + walk.duration;
  for (const SensorSite site :
       {SensorSite::LeftFoot, SensorSite::RightFoot, SensorSite::LumbarSpine, SensorSite::Sternum}) {
    const SensorTrack* standing = StanceOrWalkTrack(stance, site);
    const SensorTrack* walking = StanceOrWalkTrack(walk, site);
    // The joined track is built from site and motion alone, so a mounting set on either source
    // would be lost; it is refused instead.
    if (standing == nullptr || walking == nullptr || !standing->mounting.is_empty() || !walking->mounting.is_empty()) {
      throw std::logic_error("the stance and the walk must share the sensor's default mounting");
    }
    scenario.sensors.push_back(
        SensorTrack{site, StanceThenWalk(standing->motion, walking->motion, kSwayAndWalkStance)});
  }
  // The walk's events on the recording's time axis; the per-sensor events
  // (foot flats, shank swings, arm swings) are left out.
  GroundTruth truth = walk.truth;
  truth.scenario = scenario.name;
  // Shifts the events onto the joined clock: a contact 6.5 s into the walk is listed at 38.5 s. A
  // time field added to these structs needs the same shift here.
  for (StepTruth& step : truth.steps) {
    step.initialContact += kSwayAndWalkStance;
    step.toeOff += kSwayAndWalkStance;
    step.midSwing += kSwayAndWalkStance;
    step.fastestForward += kSwayAndWalkStance;
  }
  for (StrideTruth& stride : truth.strides) {
    stride.start += kSwayAndWalkStance;
    stride.end += kSwayAndWalkStance;
    stride.toeOff += kSwayAndWalkStance;
    stride.midSwing += kSwayAndWalkStance;
  }
  for (TurnTruth& turn : truth.turns) {
    turn.start += kSwayAndWalkStance;
    turn.end += kSwayAndWalkStance;
  }
  for (StillTruth& still : truth.still) {
    still.start += kSwayAndWalkStance;
    still.end += kSwayAndWalkStance;
  }
  // These lists are not shifted above; if kept, their times would lie 32 s too early.
  truth.shankSwings.clear();
  truth.footFlats.clear();
  truth.armSwings.clear();
  scenario.truth = truth;
  return scenario;
}

}  // namespace qumo::testing
