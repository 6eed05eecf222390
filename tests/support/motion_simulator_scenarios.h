// Scenarios of the motion simulator: prescribed motion of the body segments
// that carry sensors, with the ground truth built into it, and the step that
// turns a scenario into sampled sensor signals. Every scenario starts with
// the subject upright and facing earth x.
#pragma once

#include <armadillo>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/motion_simulator.h"
#include "support/motion_simulator_truth.h"

namespace qumo::testing {

// One sensor of a scenario: where it is worn and how its segment moves (the
// segment's walking frame, x forward, y left, z up, at the sensor's position).
struct SensorTrack {
  SensorSite site = SensorSite::LumbarSpine;
  MotionFunction motion;
  // Walking frame to sensor; empty: the site's mounting convention.
  arma::vec mounting = {};
};

struct Scenario {
  std::string name;
  double duration = 0.0;  // s
  std::vector<SensorTrack> sensors;
  GroundTruth truth;
};

struct SimulationSettings {
  SamplingSettings sampling;
  SensorErrors errors;
  // Each sensor's noise comes from its own generator, seeded from this seed
  // and the sensor's position in the scenario.
  std::uint64_t seed = 1;
};

struct SimulatedRecording {
  std::vector<SimulatedSensor> sensors;
  GroundTruth truth;
};

// Samples every sensor of the scenario over its duration (the sample count is
// the duration times the rate, rounded up).
SimulatedRecording Simulate(const Scenario& scenario, const SimulationSettings& settings);

// The pieces of Simulate for a recording too long to hold whole: its sample
// count, one sampler per sensor (seeded as Simulate seeds it, so that the
// joined pieces are Simulate's signals) and its truth.
std::size_t ScenarioSamples(const Scenario& scenario, const SimulationSettings& settings);
std::vector<SensorSampler> ScenarioSamplers(const Scenario& scenario, const SimulationSettings& settings);
GroundTruth SimulatedTruth(const Scenario& scenario, const SimulationSettings& settings);

// The subject stands still for `duration` seconds with sensors at `sites`.
Scenario StandingStillScenario(double duration, const std::vector<SensorSite>& sites);

// One rotation of the sensor about an axis of its own frame: `rate` (rad/s)
// is held for `duration` seconds, reached and left by smooth ramps.
struct RotationPhase {
  arma::vec axis = arma::vec{0.0, 0.0, 1.0};
  double rate = 1.0;
  double duration = 2.0;
};

// A single sensor at `site`, still for `stillTime` seconds before, between and
// after the phases; each ramp lasts `rampTime` seconds. The truth lists each
// phase as a turn (ramps included) with its angle about its axis.
Scenario RotationScenario(SensorSite site, const std::vector<RotationPhase>& phases, double stillTime = 2.0,
                          double rampTime = 0.5);

// Straight walking with 180-degree turns between passes, with quiet standing
// at the start and the end. Steps vary from one to the next by the given
// coefficient of variation (step time, step length, foot angles, toe-out,
// clearance). Other walks come from the settings alone: many turns, for
// instance, from short passes with turns between them (passes 6,
// stridesPerPass 1: most strides turn), a ten-minute walk from many long
// passes (passes 20, stridesPerPass 25).
struct WalkingSettings {
  double quietStanding = 5.0;       // s, at the start and at the end
  int stridesPerPass = 5;           // full strides of each foot per straight pass
  int passes = 1;                   // straight passes; a turn between passes
  int turnSteps = 4;                // steps per turn
  double pauseBetweenPasses = 0.0;  // s of standing after each turn
  bool turnLeft = true;
  // Degrees of each turn between passes: 180 walks back and forth, 90 walks
  // around a rectangle with corners.
  double turnAngle = 180.0;
  // Strides of every second pass (the second, fourth, ...); stridesPerPass
  // when 0. With 90-degree turns the rectangle's short sides.
  int stridesPerShortPass = 0;
  // Quiet standing before the walk when set (s); quietStanding otherwise.
  std::optional<double> standingBeforeWalk;
  bool rightFootFirst = true;
  double strideTime = 1.1;           // s
  double strideLength = 1.35;        // m
  double variability = 0.03;         // coefficient of variation, at most 0.2
  double stepWidth = 0.2;            // m between the feet's centre lines
  double toeClearance = 0.025;       // m, height of the toes in mid-swing
  double impactAcceleration = 40.0;  // m/s2, peak of the heel-strike transient
  double toeOutAngle = 0.0;          // degrees each foot is turned outward from the walking direction
  // The foot whose sensor is worn turned by 180 degrees about its z axis
  // (pointing to the heel); none when empty.
  std::optional<Foot> reversedFootSensor;
  bool sternum = false;
  // A forehead sensor moving with the thorax.
  bool forehead = false;
  // Forward tilt of pelvis and thorax (degrees): -amplitude at each contact,
  // +amplitude in each mid-stance.
  double trunkPitch = 0.0;
  // Wrist sensors (x along the forearm, pointing to the hand, z to the
  // subject's left), 0.55 m down the arm from shoulders that move with the
  // thorax. Each forearm swings forward by +-armSwing degrees about
  // the lateral axis at the stride frequency, in phase with the opposite leg
  // (furthest forward at the opposite foot's contact), and sideways by
  // +-armSwingOutOfPlane degrees a quarter period later.
  bool wrists = false;
  double armSwing = 20.0;
  double armSwingOutOfPlane = 0.0;
  // Each stride's swing amplitude scaled by 1 + u, u uniform in
  // [-armSwingIrregularity, +armSwingIrregularity] (0.25: 25 %).
  double armSwingIrregularity = 0.0;
  std::uint64_t seed = 1;
  // Where the ankle (shank) sensors sit, from the ankle joint in the shank's
  // frame (m); at {0, 0, 0} they are at rest while the foot is flat.
  arma::vec ankleSensorOffset = arma::vec{0.04, 0.0, 0.14};
  // The left shank's inclination through the gait cycle scaled by this
  // factor (the right one's unchanged): a walker whose swings differ.
  double leftShankSwingScale = 1.0;
  // A shank that moves as real shanks do: its rate is lowest just after
  // toe-off and peaks once in mid-swing, the ankle joint moves on one smooth
  // path and, in the swing, the shank hangs from a knee that moves smoothly,
  // so that a sensor up the shank sees the shank's own acceleration. Off:
  // the shank turns fastest well before toe-off and swings through two rate
  // peaks, and its sensor rides on the foot's rockers (acceleration peaks of
  // 25-45 m/s2 at heel rise, toe-off and contact); ankle gait then finds
  // toe-off about 0.09 s early. Not the default yet: ankle gait's orientation
  // tracker trusts the accelerometer wherever its magnitude is steady, and
  // this shank's smooth accelerations (the ankle rising before heel-off, the
  // swing) tilt it 7 to 23 degrees RMS off on the bundled example's walk,
  // against 0.1 to 0.8 on the rocker-borne shank; the step integration then
  // loses height and length (at 0.06 m up the shank every step fails the
  // height check). With the sensors at 0.06 m or below, the event polarity
  // also turns over on some legs.
  bool physiologicalShank = false;
  // Foot sensors worn on the instep: x pitched this many degrees below the
  // horizontal at rest, then rolled about their own x axis (degrees, the
  // right-hand rule).
  double footSensorPitch = 0.0;
  double footSensorRoll = 0.0;
  // An anticipatory postural adjustment before the first step: pelvis and
  // trunk move apaShift (m) sideways toward the stance foot and apaForward
  // (m) forward, each with a quintic (minimum-jerk) profile over apaDuration
  // (s) ending at the leading foot's heel-off, and stay there.
  double apaShift = 0.0;
  double apaForward = 0.0;
  double apaDuration = 0.5;
};

// The duration (s) of the walking scenario of these settings, without
// building it.
double WalkingDuration(const WalkingSettings& settings);

// The settings with as many passes as fill `duration` seconds (at least one):
// a long walk of straight passes, turns and the settings' standing between
// passes. The walk's own duration stays within one pass of `duration`.
WalkingSettings WalkingSettingsForDuration(WalkingSettings settings, double duration);

// Sensors: both feet, both ankles, the lumbar spine and, when asked, the
// sternum, the forehead and both wrists (whose truth holds one arm swing per
// stride of the opposite foot).
Scenario WalkingScenario(const WalkingSettings& settings);

// The walking scenario with the ankle sensors only, named "ankle-walking".
Scenario AnkleWalkingScenario(const WalkingSettings& settings);

}  // namespace qumo::testing
