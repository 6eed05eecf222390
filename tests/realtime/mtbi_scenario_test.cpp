// The real-time head-movement engine on simulated head-movement trials of
// known motion, nodding and turning, noise-free and noisy: the calibration
// sample and references, and every reported cycle against the cycle rule
// applied in numpy to the simulator's own head and sternum angles and rates
// and against the offline head-movement analysis of the same recording; a
// whole-body turn with and without the engine's turn check; the stillness
// limit under heavier accelerometer noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "balance/head_movement.h"
#include "foundation/units.h"
#include "hdf/hdf_file.h"
#include "hdf/hdf_readers.h"
#include "realtime/mtbi.h"
#include "realtime/mtbi_implementation.h"
#include "recording/monitor_set.h"
#include "support/expect_near.h"
#include "support/motion_simulator_head.h"
#include "support/motion_simulator_output.h"
#include "support/motion_simulator_scenarios.h"
#include "support/motion_simulator_sway.h"
#include "support/realtime_samples.h"
#include "support/reference_matrices.h"
#include "support/seeds.h"
#include "support/sensor_noise.h"
#include "support/temp_directory.h"
#include "turning/lumbar_turns.h"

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
                                          double accelerometerNoise = testing::kEngineAccelerometerNoise) {
  testing::SimulationSettings simulation;
  simulation.seed = seed;
  if (noisy) {
    simulation.errors.accelerometerNoise = accelerometerNoise;
    simulation.errors.gyroscopeNoise = testing::kWalkGyroscopeNoise;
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

  // The cycle rule in numpy over the simulator's own angles and rates
  // (reference/make_mtbi_cycles.py), the same for every seed: later maximum,
  // earlier maximum, head range, head peak rate, trunk range, trunk peak rate.
  const testing::ReferenceMatrices reference("realtime/reference/mtbi_cycles.txt");
  const arma::mat& expected = reference[c.movement];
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
  // The noise-free trial is the same for every seed.
  CheckTrialAgainstTruth({"nod", false, 1});
  for (std::uint64_t seed : testing::Seeds(3)) CheckTrialAgainstTruth({"nod", true, seed});
}

TEST(MtbiScenario, TurningCyclesAgainstTruth) {
  // The noise-free trial is the same for every seed.
  CheckTrialAgainstTruth({"turn", false, 1});
  for (std::uint64_t seed : testing::Seeds(3)) CheckTrialAgainstTruth({"turn", true, seed});
}

// One cycle of the offline head-movement analysis, dated by the later
// maximum of the head angle in the engine's sign (s).
struct OfflineCycle {
  double later = 0.0;
  HeadTurn measures;
};

// The offline analysis of the same recording (without neck angles or turns)
// read back from its output file. Its nodding angle is the engine's
// negated: in the engine's sign its cycles run minimum, maximum, minimum,
// and their one maximum is the minimum they are dated by. Its turning angle
// has the engine's sign: the later maximum is the first maximum of its head
// angle after the cycle's minimum.
std::vector<OfflineCycle> RunOffline(const testing::SimulatedRecording& trial, bool horizontal) {
  testing::TempDirectory folder;
  const std::string input = folder.File("head.h5");
  const std::string output = folder.File("out.h5");
  testing::WriteSimulation(trial, input, testing::TruthPathFor(input));
  std::vector<unsigned int> maxima;
  {
    monitors::MonitorSet set(hdf::H5OpenFile(input, H5F_ACC_RDONLY), hdf::H5OpenFile(output, H5F_ACC_TRUNC), nullptr);
    tbi analyser(set);
    if (horizontal) {
      analyser.CalculateHorizontalAngles({});
    } else {
      analyser.CalculateVerticalAngles({});
    }
  }
  const std::shared_ptr<H5::H5File> file = hdf::H5OpenFile(output, H5F_ACC_RDONLY);
  const auto series = [&](const std::string& name, const std::string& field) {
    return hdf::ReadH5Vector(file, "/Measures/mTBI/" + name + (horizontal ? " Transverse " : " Sagittal ") + field, -1,
                             -1);
  };
  const arma::vec minima = series("Forehead", "ROM/seconds");
  const arma::vec headRange = series("Forehead", "ROM/values");
  const arma::vec headVelocity = series("Forehead", "Maximum Velocity/values");
  const arma::vec trunkRange = series("Sternum", "ROM/values");
  const arma::vec trunkVelocity = series("Sternum", "Maximum Velocity/values");
  const arma::mat angles = hdf::ReadH5Matrix(file, "/Processed/mTBI/Head Orientation", -1, -1);
  if (horizontal) maxima = tbi::DetectMaxima(arma::vec(angles.col(2)), 32);
  std::vector<OfflineCycle> cycles;
  for (arma::uword j = 0; j < minima.n_elem; ++j) {
    OfflineCycle cycle{minima[j], HeadTurn{headRange[j], headVelocity[j], trunkRange[j], trunkVelocity[j]}};
    if (horizontal) {
      const auto after = std::find_if(maxima.begin(), maxima.end(),
                                      [&](unsigned int i) { return static_cast<double>(i) > minima[j] * kTrialRate; });
      cycle.later = after == maxima.end() ? arma::datum::nan : *after / kTrialRate;
    }
    cycles.push_back(cycle);
  }
  return cycles;
}

// Every offline cycle has one engine cycle whose later maximum lies within
// 0.1 s of its own, with the same ranges and peak velocities. The engine's
// cycles left over lie at the ends of the movement: its first, whose earlier
// maximum is the still stance that the offline analysis takes as its
// reference, and its last, which ends in the still end (nodding: no maximum
// follows for the offline analysis; turning: the offline analysis drops it as
// an outlier, its range a hundredth of a degree off the others).
void CheckTrialAgainstOffline(const TrialCase& c) {
  SCOPED_TRACE(c.movement + (c.noisy ? " noisy seed " + std::to_string(c.seed) : " noise-free"));
  const bool horizontal = c.movement == "turn";
  const testing::SimulatedRecording trial = SimulateTrial(testing::NamedHeadMotion(c.movement), c.noisy, c.seed);
  const TrialRun run = RunTrial(trial, horizontal, false);
  const std::vector<OfflineCycle> offline = RunOffline(trial, horizontal);
  ASSERT_GE(offline.size(), 8u);
  std::vector<bool> paired(run.cycles.size(), false);
  for (const OfflineCycle& cycle : offline) {
    SCOPED_TRACE("offline cycle ending at " + std::to_string(cycle.later) + " s");
    std::vector<std::size_t> partners;
    for (std::size_t i = 0; i < run.cycles.size(); ++i) {
      if (std::abs(static_cast<double>(run.cycles[i].later) / kTrialRate - cycle.later) <= 0.1) partners.push_back(i);
    }
    ASSERT_EQ(partners.size(), 1u);
    paired[partners[0]] = true;
    const HeadTurn& got = run.cycles[partners[0]].measures;
    const HeadTurn& want = cycle.measures;
    testing::ExpectNear(got.headRom, want.headRom, 0.5);
    testing::ExpectNear(got.headVelocity, want.headVelocity, 0.02 * want.headVelocity);
    testing::ExpectNear(got.trunkRom, want.trunkRom, 0.5);
    if (horizontal || !c.noisy) {
      testing::ExpectNear(got.trunkVelocity, want.trunkVelocity, 0.02 * want.trunkVelocity);
    } else {
      // A nodding cycle of the engine and its offline partner share only
      // half their samples (the signs differ): under gyroscope noise the
      // trunk's peak, a few degrees per second, is set by where the noise
      // peaks fall. The offline cycle's samples lie within those of its
      // partner and of the engine's next cycle, whose peaks bound its own.
      ASSERT_LT(partners[0] + 1, run.cycles.size());
      const HeadTurn& next = run.cycles[partners[0] + 1].measures;
      EXPECT_LE(want.trunkVelocity, std::max(got.trunkVelocity, next.trunkVelocity) + 1e-6);
      EXPECT_LE(want.headVelocity, std::max(got.headVelocity, next.headVelocity) + 1e-6);
    }
  }
  for (std::size_t i = 0; i < run.cycles.size(); ++i) {
    const double later = static_cast<double>(run.cycles[i].later) / kTrialRate;
    if (!paired[i]) {
      EXPECT_TRUE(later < offline.front().later || later > offline.back().later) << later << " s";
    }
  }
}

TEST(MtbiScenario, NoddingCyclesAgainstOfflineAnalysisAgainstTruth) {
  // The noise-free trial is the same for every seed.
  CheckTrialAgainstOffline({"nod", false, 1});
  for (std::uint64_t seed : testing::Seeds(3)) CheckTrialAgainstOffline({"nod", true, seed});
}

TEST(MtbiScenario, TurningCyclesAgainstOfflineAnalysisAgainstTruth) {
  // The noise-free trial is the same for every seed.
  CheckTrialAgainstOffline({"turn", false, 1});
  for (std::uint64_t seed : testing::Seeds(3)) CheckTrialAgainstOffline({"turn", true, seed});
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
  const TrialRun run = RunTrial(SimulateTrial(settings, true, 1, testing::kWalkAccelerometerNoise), false, false);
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
