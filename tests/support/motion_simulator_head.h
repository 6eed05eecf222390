// The head-movement scenario of the motion simulator: a standing subject
// with sensors on the forehead, the sternum and the lumbar spine (feet
// optional) stands still for a reference period, then nods (pitch about the
// lateral axis) or turns the head (yaw about the vertical) in smooth cycles
// about the neck joint centre, then stands still again. The sternum follows
// the head at a share of its angle; both trunk sensors sway sideways (roll
// about the forward axis) during the movement. Every trunk rotation turns
// about the sensor itself, so the trunk sensors' mediolateral specific force
// is exactly g sin(roll). The forehead sensor sits where the joint model
// places it: 14 cm forward of and 22 cm above the neck joint centre, which is
// at the sternum sensor. An optional 180-degree whole-body turn lies in the
// middle of the movement.
//
// The truth comes beside the scenario: the head and sternum angles as the
// head-movement analysis defines them (the Euler angle of the orientation
// relative to the upright start, about the sensor's y axis for a nod, its x
// axis for a turn), the neck angle, the cycles cut from the head angle and
// the sway extremes.
#pragma once

#include <armadillo>
#include <string>
#include <vector>

#include "support/motion_simulator_scenarios.h"

namespace qumo::testing {

struct HeadMotionSettings {
  std::string movement = "nod";  // "nod" or "turn"
  double reference = 5.0;        // s of still standing before the movement
  int cycles = 10;
  double amplitude = 20.0;  // degrees, head relative to the trunk, +- this
  double rate = 0.5;        // Hz
  double trunkShare = 0.1;  // of the head's angle, turned by the sternum in phase
  double stillEnd = 3.0;    // s after the movement
  // Sideways roll of the trunk sensors during the movement (degrees, Hz), in
  // and out over `swayFade` seconds at the movement's ends.
  double sternumSway = 2.0;
  double lumbarSway = 1.0;
  double swayRate = 0.25;
  double swayFade = 2.0;
  // A 180-degree whole-body turn over `bodyTurnDuration` seconds in the
  // middle of the movement.
  bool bodyTurn = false;
  double bodyTurnDuration = 2.0;
  bool lumbar = true;
  bool feet = false;
};

// The settings of one movement: "nod" (+-20 degrees) or "turn" (+-40).
HeadMotionSettings NamedHeadMotion(const std::string& movement);

double HeadMotionDuration(const HeadMotionSettings& settings);

// Named "head-movement".
Scenario HeadMovementScenario(const HeadMotionSettings& settings);

// The named head-movement scenarios: "head-movement" (nodding) and
// "head-turn" (turning), each with the default settings of its movement.
std::vector<std::string> HeadMovementScenarioNames();
Scenario NamedHeadMovementScenario(const std::string& name);

// One head rotation cycle: sample indices of its maxima and minimum.
struct HeadCycleTruth {
  arma::uword start = 0;
  arma::uword minimum = 0;
  arma::uword end = 0;
  double headRange = 0.0;        // degrees
  double sternumRange = 0.0;     // degrees
  double neckRange = 0.0;        // degrees
  double headPeakRate = 0.0;     // degrees per second, |angular rate| about the axis
  double sternumPeakRate = 0.0;  // degrees per second
  double neckPeakRate = 0.0;     // degrees per second
};

// One strict extremum of the mediolateral tilt.
struct SwayExtremeTruth {
  double time = 0.0;   // s
  double angle = 0.0;  // degrees, asin(a_ML / 9.81)
  bool maximum = true;
};

struct HeadMotionTruth {
  arma::vec headAngle;     // degrees per sample
  arma::vec sternumAngle;  // degrees per sample
  arma::vec neckAngle;     // degrees per sample, head relative to the trunk
  // Angular rates about the movement's sensor axis (degrees per second).
  arma::vec headRate;
  arma::vec sternumRate;
  std::vector<HeadCycleTruth> cycles;
  // After the first cycle minimum, per site.
  std::vector<SwayExtremeTruth> sternumSway;
  std::vector<SwayExtremeTruth> lumbarSway;
  // Still reference period's last sample and the body turn (samples;
  // turnFirst > turnLast without a turn).
  arma::uword referenceLast = 0;
  arma::uword turnFirst = 1;
  arma::uword turnLast = 0;
};

// The truth at `sampleRate` over the samples Simulate makes. Cycles follow
// the head-movement rule: maxima and minima with 32 samples on each side,
// those after the reference period and outside (`excludeFirst`,
// `excludeLast`) kept, pairs of maxima 0.25 s to 15 s apart with exactly one
// minimum between them, cycles whose head range lies more than three
// standard deviations from the median dropped.
HeadMotionTruth HeadMotionTruthOf(const HeadMotionSettings& settings, double sampleRate, long excludeFirst = 1,
                                  long excludeLast = 0);

}  // namespace qumo::testing
