// Daily-life walking for the gait bout detector: straight walks separated by
// quiet standing long enough that each walk is a bout of its own, with both
// feet, both ankles and the lumbar spine. Sampled without oversampling so
// that long recordings stay cheap.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/motion_simulator_scenarios.h"

namespace qumo::testing {

struct DailyLifeWalks {
  int walks = 3;                  // bouts
  int stridesPerWalk = 12;        // strides of each foot per walk
  double standingBetween = 20.0;  // s of quiet standing after each walk's turn
  double standingAtEnds = 8.0;    // s before the first and after the last walk
  std::uint64_t seed = 1;         // step variation and sensor noise
  bool noisy = false;             // 0.05 m/s2 and 0.005 rad/s per axis
};

// The scenario: the walks as passes of the walking model, a 180-degree turn
// and the standing after each.
Scenario DailyLifeWalksScenario(const DailyLifeWalks& settings);

// The scenario sampled at 128 Hz with the settings' noise and seed.
SimulatedRecording SimulateDailyLifeWalks(const DailyLifeWalks& settings);

// Each walk's contacts: [first, last] initial contact (s) of the steps on the
// straight part of each walk, in time order, from the truth's steps and turns.
struct WalkContacts {
  double first = 0.0;
  double last = 0.0;
};
std::vector<WalkContacts> StraightWalkContacts(const GroundTruth& truth);

// A day of daily life as a timeline of segments, each starting where the
// one before ends: walking bouts of the walking model (straight passes with
// 180-degree turns between them), shuffles (a few alternating steps in
// place, short and slow), worn standing (every sensor holds the upright
// pose, still but for the signal noise) and non-wear (the sensors lie as
// still as in standing, for hours). Each walking segment and shuffle
// carries a short quiet standing at both ends. A rest tremor is worn
// standing in which one wrist trembles as the tremor scenario's forearm does
// (a rotation about the forearm and a lateral shift at one frequency, faded
// in and out), the hanging arm's forearm being its axis. Sitting and lying
// are worn and still but for their transitions: each starts and ends in the
// upright pose, every segment turning there over a few seconds with the
// rates its orientation implies. Seated, the trunk leans back 20 degrees and
// drops 0.45 m, shanks and feet keep their upright pose, the forearms rest
// horizontal on the thighs, palms down. Lying on the back, every segment is
// turned back by 90 degrees so that gravity lies along its front-back axis,
// the trunk and wrists lowered to a bed and the legs raised onto it. Sensors:
// both feet, both ankles and, when asked, the lumbar spine and both wrists
// (the walking model's, swinging while walking).
enum class DailyLifeActivity { Walking, Shuffling, Standing, NonWear, Tremor, Sitting, Lying };

struct DailyLifeSegment {
  DailyLifeActivity activity = DailyLifeActivity::Standing;
  double duration = 0.0;   // s; standing, non-wear and tremor (walks last as long as their steps)
  int stridesPerPass = 0;  // walking and shuffling
  int passes = 1;          // walking
  // Rest tremor: its frequency (Hz), rotation amplitude (rad), lateral
  // amplitude (m) and the trembling wrist.
  double frequency = 0.0;
  double rotation = 0.0;
  double displacement = 0.001;
  Foot wrist = Foot::Left;
  // Lying: the turn (rad) of the whole body about its long axis through the
  // middle third of the segment (positive: onto the left side); needs a
  // segment of at least kShortestLyingWithTurn.
  double sideTurn = 0.0;
};

// The shortest sitting and lying (s): both transitions; and the shortest
// lying with a turn onto the side.
constexpr double kShortestSitting = 5.0;
constexpr double kShortestLying = 6.0;
constexpr double kShortestLyingWithTurn = 30.0;

struct DailyLifeSettings {
  std::vector<DailyLifeSegment> timeline;
  std::uint64_t seed = 1;  // step variation and sensor noise
  bool noisy = false;      // 0.05 m/s2 and 0.005 rad/s per axis
  bool lumbar = false;
  bool wrists = false;  // needed by a tremor segment
};

// One rest-tremor segment as it truly was (s from the recording's start).
struct DailyLifeTremor {
  Foot wrist = Foot::Left;
  double start = 0.0;
  double end = 0.0;
  double frequency = 0.0;
};

// One walking segment as it truly was: its first toe-off and last initial
// contact (s from the recording's start) and its strides (of the left foot,
// turns included).
struct DailyLifeBout {
  double start = 0.0;
  double end = 0.0;
  int strides = 0;
};

struct SimulatedDailyLife {
  SimulatedRecording simulation;
  std::vector<DailyLifeBout> bouts;  // the walking segments, in time order
  // Start and end (s from the recording's start) of each non-wear segment.
  std::vector<std::pair<double, double>> nonWear;
  // Start and end of each stretch of worn standing in which every sensor is
  // at rest: standing segments with the quiet standing of the walks and
  // shuffles beside them, joined where they meet.
  std::vector<std::pair<double, double>> standing;
  std::vector<DailyLifeTremor> tremors;  // in time order
  // Start and end of each sitting and each lying segment, transitions
  // included.
  std::vector<std::pair<double, double>> sitting;
  std::vector<std::pair<double, double>> lying;
};

// The timeline's scenario (the steps, strides and turns of every segment in
// its truth) and, when asked, its bouts, non-wear segments, worn standing
// tremors, sitting and lying. A tremor segment without wrists, or a sitting
// or lying segment shorter than its shortest, throws std::invalid_argument.
Scenario DailyLifeScenario(const DailyLifeSettings& settings, std::vector<DailyLifeBout>* bouts = nullptr,
                           std::vector<std::pair<double, double>>* nonWear = nullptr,
                           std::vector<std::pair<double, double>>* standing = nullptr,
                           std::vector<DailyLifeTremor>* tremors = nullptr,
                           std::vector<std::pair<double, double>>* sitting = nullptr,
                           std::vector<std::pair<double, double>>* lying = nullptr);

// The intervals sorted by start, those that meet or overlap joined.
std::vector<std::pair<double, double>> JoinedIntervals(std::vector<std::pair<double, double>> intervals);

// The duration (s) of the timeline's scenario, without building it.
double DailyLifeDuration(const DailyLifeSettings& settings);

// Sampled at 128 Hz without oversampling, with the settings' noise and seed.
SimulatedDailyLife SimulateDailyLife(const DailyLifeSettings& settings);

// Adds the timeline's truth to an existing truth file: "/Bouts/Start",
// "/Bouts/End" and "/Bouts/Strides" of the walking segments (as
// DailyLifeBout), "/NonWear/Start" and "/NonWear/End", "/Standing/Start"
// and "/Standing/End" (s); an empty list is written as an empty data set.
// With tremor, "/Tremor/" + the wrist's label ("Left Wrist") + "/Start",
// "/End" (s) and "/Frequency" (Hz), one value per tremor segment of that
// wrist. With sitting or lying in the timeline, "/Sitting/Start", "/End"
// and "/Lying/Start", "/End" (s), transitions included (both, when either
// is there); worn standing never holds them.
void WriteDailyLifeTruth(const std::string& truthPath, const DailyLifeSettings& settings);

// "daily-life": 40 minutes with the lumbar sensor and both wrists, eight
// walking bouts of 15 to 60 strides, one to five minutes apart, two
// shuffles, a bout of three alternations and two bouts six seconds apart,
// and near the end three minutes of a left-wrist rest tremor (5.5 Hz, 2
// degrees, 1 mm). "daily-life-day": 24 hours with the lumbar sensor and both
// wrists: sixteen waking hours of standing (2 to 10 minutes) before each
// walk, sitting for 10 to 60 minutes before about one walk in four, a
// shuffle before every fourth walk, walks of 10 s to 10 min (log-uniform) in
// an odd number of passes of at most about 40 strides, then the night: worn
// lying on the back, on the left side through its middle third, and the
// sensors taken off for its last eighth. "daily-life-short": three minutes
// with the lumbar sensor, two walks, a shuffle, standing and non-wear.
DailyLifeSettings NamedDailyLifeSettings(const std::string& name, std::uint64_t seed);
// The "daily-life-day" of `hours` (24 gives it): whole waking cycles
// (standing, perhaps sitting, perhaps a shuffle, a walk) while they end in
// the first two thirds, then the night's lying and non-wear. A shorter day's
// waking cycles are the first of the longer day's, from the same draws.
DailyLifeSettings DailyLifeDaySettings(std::uint64_t seed, double hours);
std::vector<std::string> DailyLifeScenarioNames();
// The day-long scenarios ("daily-life-day"), kept apart from the short ones:
// building one takes seconds, and writing it is done hour by hour.
std::vector<std::string> DayScenarioNames();
// The named daily-life scenario; an unknown name throws std::invalid_argument.
Scenario NamedDailyLifeScenario(const std::string& name, std::uint64_t seed);

}  // namespace qumo::testing
