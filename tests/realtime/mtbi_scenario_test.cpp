// The real-time head-movement engine on simulated head-movement trials of
// known motion, nodding and turning, noise-free and noisy: the calibration
// sample and references, and every reported cycle against the cycle rule
// applied in numpy to the simulator's own head and sternum angles and rates;
// a whole-body turn with and without the engine's turn check; the stillness
// limit under heavier accelerometer noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/units.h"
#include "realtime/mtbi.h"
#include "realtime/mtbi_implementation.h"
#include "support/expect_near.h"
#include "support/motion_simulator_head.h"
#include "support/motion_simulator_scenarios.h"
#include "support/motion_simulator_sway.h"
#include "support/realtime_samples.h"
#include "support/reference_matrices.h"
#include "support/seeds.h"

namespace qumo::realtime::mtbi {
namespace {

constexpr double kTrialRate = 128.0;
constexpr long long kTrialNeighbours = 32;

struct TrialCycle {
  long long later = 0;  // sample index of the later maximum
  HeadTurn measures;
};

struct TrialRun {
  int calibratedAt = 0;  // the call (1 = first) that completed the calibration
  arma::vec qTiltHead, qRefHead;
  std::vector<TrialCycle> cycles;
};

// The cycles of the engine's feedback, drained after every call: the four
// measures of a cycle share the time of the call that completed it.
TrialRun RunTrial(const testing::SimulatedRecording& trial, bool horizontal, bool turns) {
  MTBI engine;
  engine.InitializeState(kTrialRate, 0, 1, 2, horizontal, turns, 60.0);
  TrialRun run;
  int call = 0;
  for (const auto& samples : testing::RealtimeSamples(
           trial, {testing::SensorSite::Forehead, testing::SensorSite::Sternum, testing::SensorSite::LumbarSpine})) {
    engine.ProcessSample(samples);
    call += 1;
    const MTBIImplementation& state = engine.Implementation();
    if (run.calibratedAt == 0 && state.calibrated) {
      run.calibratedAt = call;
      run.qTiltHead = state.qTiltHead;
      run.qRefHead = state.qRefHead;
    }
    const Feedback feedback = engine.GetFeedback();
    std::vector<double> values[4];
    for (const Metric& metric : feedback.Metrics) {
      if (metric.id >= HEAD_ROM && metric.id <= TRUNK_VELOCITY) values[metric.id - HEAD_ROM] = metric.values;
    }
    for (std::size_t i = 0; i < values[0].size(); ++i) {
      // The call's sample index is call - 1; the later maximum has 32 newer.
      run.cycles.push_back(
          {call - 1 - kTrialNeighbours, HeadTurn{values[0][i], values[1][i], values[2][i], values[3][i]}});
    }
  }
  return run;
}

struct TrialCase {
  std::string movement;
  bool noisy = false;
  std::uint64_t seed = 1;
};

testing::SimulatedRecording SimulateTrial(const testing::HeadMotionSettings& settings, bool noisy, std::uint64_t seed,
                                          double accelerometerNoise = 0.02) {
  testing::SimulationSettings simulation;
  simulation.seed = seed;
  if (noisy) {
    simulation.errors.accelerometerNoise = accelerometerNoise;
    simulation.errors.gyroscopeNoise = 0.01;
  }
  return testing::Simulate(testing::HeadMovementScenario(settings), simulation);
}

void CheckTrialAgainstTruth(const TrialCase& c) {
  SCOPED_TRACE(c.movement + (c.noisy ? " noisy seed " + std::to_string(c.seed) : " noise-free"));
  const testing::HeadMotionSettings settings = testing::NamedHeadMotion(c.movement);
  const bool horizontal = c.movement == "turn";
  const TrialRun run = RunTrial(SimulateTrial(settings, c.noisy, c.seed), horizontal, false);

  // Calibrated at the end of the first full window of the still start, with
  // the upright reference of the window.
  EXPECT_EQ(run.calibratedAt, 384);
  testing::ExpectNear(arma::abs(run.qTiltHead), arma::vec{1.0, 0.0, 0.0, 0.0}, 1e-9);

  // The cycle rule in numpy over the simulator's own angles and rates of the
  // same recording (reference/make_mtbi_cycles.py): later maximum, earlier
  // maximum, head range, head peak rate, trunk range, trunk peak rate.
  const testing::ReferenceMatrices reference("realtime/reference/mtbi_cycles.txt");
  const arma::mat& expected =
      reference[c.movement + "_seed" + std::to_string(c.seed) + (c.noisy ? "_noisy" : "_clean")];
  // The still end after the last nod is a flat maximum: its cycle is
  // reported once per flat sample, by the engine and by the rule alike.
  ASSERT_EQ(run.cycles.size(), expected.n_rows);
  EXPECT_GE(expected.n_rows, 8u);
  const double range = c.noisy ? 0.3 : 0.1;
  for (std::size_t i = 0; i < run.cycles.size(); ++i) {
    SCOPED_TRACE("cycle " + std::to_string(i));
    const HeadTurn& got = run.cycles[i].measures;
    EXPECT_LE(std::abs(static_cast<double>(run.cycles[i].later) - expected(i, 0)), 1.0);
    testing::ExpectNear(got.headRom, expected(i, 2), range);
    testing::ExpectNear(got.headVelocity, expected(i, 3), c.noisy ? 3.0 : 0.005 * expected(i, 3));
    testing::ExpectNear(got.trunkRom, expected(i, 4), range);
    testing::ExpectNear(got.trunkVelocity, expected(i, 5), c.noisy ? 3.0 : 0.005 * expected(i, 5));
  }
}

TEST(MtbiScenario, NoddingCyclesAgainstTruth) {
  for (std::uint64_t seed : testing::Seeds(3)) {
    CheckTrialAgainstTruth({"nod", false, seed});
    CheckTrialAgainstTruth({"nod", true, seed});
  }
}

TEST(MtbiScenario, TurningCyclesAgainstTruth) {
  for (std::uint64_t seed : testing::Seeds(3)) {
    CheckTrialAgainstTruth({"turn", false, seed});
    CheckTrialAgainstTruth({"turn", true, seed});
  }
}

// With the turn check no reported cycle spans the whole-body turn; without
// it the cycles across the turn are reported too.
TEST(MtbiScenario, CyclesAcrossAWholeBodyTurnAgainstTruth) {
  testing::HeadMotionSettings settings = testing::NamedHeadMotion("turn");
  settings.bodyTurn = true;
  const testing::SimulatedRecording trial = SimulateTrial(settings, false, 1);
  const testing::HeadMotionTruth truth = testing::HeadMotionTruthOf(settings, kTrialRate);
  const auto across = [&](long long later) {
    // The engine's angles unwrap through the turn: a cycle spans it when
    // its later maximum lies within one movement period after the turn.
    return later > static_cast<long long>(truth.turnFirst) &&
           later < static_cast<long long>(truth.turnLast) + static_cast<long long>(kTrialRate / settings.rate);
  };
  const TrialRun checked = RunTrial(trial, true, true);
  const TrialRun unchecked = RunTrial(trial, true, false);
  int acrossChecked = 0, acrossUnchecked = 0;
  for (const TrialCycle& cycle : checked.cycles) acrossChecked += across(cycle.later) ? 1 : 0;
  for (const TrialCycle& cycle : unchecked.cycles) acrossUnchecked += across(cycle.later) ? 1 : 0;
  EXPECT_EQ(acrossChecked, 0);
  EXPECT_GE(acrossUnchecked, 1);
  EXPECT_EQ(unchecked.cycles.size(), checked.cycles.size() + static_cast<std::size_t>(acrossUnchecked));
}

// 0.05 m/s2 of accelerometer noise is the stillness limit itself: the root
// of three variances of 0.0025 is 0.087.
TEST(MtbiScenario, HeavierAccelerometerNoiseKeepsTheEngineCalibrating) {
  testing::HeadMotionSettings settings = testing::NamedHeadMotion("nod");
  settings.cycles = 2;
  const TrialRun run = RunTrial(SimulateTrial(settings, true, 1, 0.05), false, false);
  EXPECT_EQ(run.calibratedAt, 0);
  EXPECT_TRUE(run.cycles.empty());
}

// 150 s of coronal lumbar tilt of 1 degree at 0.25 Hz about the sensor, with
// the forehead and sternum standing still for the calibration: once the
// 60 s window holds only full sway, the detrended RMS of the filtered
// mediolateral acceleration is that of g sin(1 deg) sin(wt).
TEST(MtbiScenario, CoronalSwayAgainstTruth) {
  testing::SwaySettings sway;
  sway.duration = 150.0;
  sway.coronal = {{1.0, 0.25, 0.0}};
  sway.sagittal.clear();
  testing::Scenario scenario = testing::SwayScenario(sway);
  std::vector<testing::SensorTrack> kept;
  for (const testing::SensorTrack& track : scenario.sensors) {
    if (track.site == testing::SensorSite::LumbarSpine) kept.push_back(track);
  }
  for (const testing::SensorTrack& track :
       testing::StandingStillScenario(sway.duration, {testing::SensorSite::Forehead, testing::SensorSite::Sternum})
           .sensors) {
    kept.push_back(track);
  }
  scenario.sensors = kept;
  const testing::SimulatedRecording trial = testing::Simulate(scenario, testing::SimulationSettings());

  MTBI engine;
  engine.InitializeState(kTrialRate, 0, 1, 2, false, false, 60.0);
  std::vector<double> values, times;
  for (const auto& samples : testing::RealtimeSamples(
           trial, {testing::SensorSite::Forehead, testing::SensorSite::Sternum, testing::SensorSite::LumbarSpine})) {
    engine.ProcessSample(samples);
    for (const Metric& metric : engine.GetFeedback().Metrics) {
      if (metric.id != CORONAL_RMS_SWAY) continue;
      values.insert(values.end(), metric.values.begin(), metric.values.end());
      times.insert(times.end(), metric.times.begin(), metric.times.end());
    }
  }
  EXPECT_EQ(engine.Implementation().state, DetectingCycles);
  const double expected = kGravity * std::sin(kRadiansPerDegree) / std::sqrt(2.0);
  std::size_t checked = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // A value's time is its window's centre: the window lies clear of the
    // fades at both ends.
    if (times[i] < sway.fade + 30.5 || times[i] > sway.duration - sway.fade - 30.5) continue;
    testing::ExpectNear(values[i], expected, 0.005 * expected);
    checked += 1;
  }
  EXPECT_GT(checked, 80u * 128u);
}

}  // namespace
}  // namespace qumo::realtime::mtbi
