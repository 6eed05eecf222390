// The head-movement analyser on simulated head-movement trials of known
// motion, after the joint-angle tracker as the head-movement test runs it:
// cycles, head rotation minima, ranges and peak velocities of head, sternum
// and neck, and the trunk sway extremes against the simulator's truth, for
// nodding and turning, noise-free and noisy, with a whole-body turn and
// without the lumbar sensor.
#include <gtest/gtest.h>

#include <algorithm>
#include <armadillo>
#include <cmath>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "balance/head_movement.h"
#include "hdf/hdf_file.h"
#include "orientation/joint_angles.h"
#include "recording/monitor_set.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_head.h"
#include "support/motion_simulator_output.h"
#include "support/sensor_noise.h"
#include "support/temp_directory.h"
#include "turning/lumbar_turns.h"

namespace qumo {
namespace {

// The rate at which the truth is worked out. Reported times are turned into samples with the
// recording's effective rate instead, which comes from its time stamps and can differ slightly.
constexpr double kScenarioRate = 128.0;

// What one analysis left in the output file, per the names of the metrics.
struct HeadScenarioResult {
  // Effective sample rate of the analysed recording; multiplying a reported time by it gives the
  // sample number.
  double fs = 0.0;
  std::vector<double> count;
  std::vector<double> minima;
  std::vector<double> headRange, sternumRange, neckRange;
  std::vector<double> headVelocity, sternumVelocity, neckVelocity;
  struct Extremes {
    std::vector<double> maxima, maximaTimes, minima, minimaTimes;
  };
  Extremes sternum, lumbar;
  // Whether the lumbar sway signal itself was written, kept apart from its extremes because empty
  // extremes alone would not tell a missing signal from one without any.
  bool lumbarSignal = false;
  std::vector<double> turnStarts, turnDurations;
};

struct HeadScenarioCase {
  testing::HeadMotionSettings settings;
  bool noisy = false;
  std::uint64_t seed = 1;
  bool detectTurns = false;
};

// Takes a missing series as an empty one, so that the size checks report it. The group is asked
// for before the data set in it: for "/Measures/mTBI/Neck Sagittal ROM/values" that is
// "/Measures/mTBI/Neck Sagittal ROM".
std::vector<double> ValuesOrEmpty(const H5::H5File& file, const std::string& path) {
  if (!file.nameExists("/Measures") || !file.nameExists(path.substr(0, path.rfind('/'))) || !file.nameExists(path)) {
    return {};
  }
  return testing::DataSetDoubles(file, path);
}

// Simulates the case, writes it as a recording, runs the analysis steps in their order on that
// file and reads the results back from the output file, so the checks see what was stored and not
// the analyser's own memory.
HeadScenarioResult AnalyseScenario(const HeadScenarioCase& c) {
  testing::TempDirectory folder;
  testing::SimulationSettings simulation;
  simulation.seed = c.seed;
  if (c.noisy) {
    simulation.errors = testing::WalkNoise();
  }
  const testing::SimulatedRecording recording = Simulate(testing::HeadMovementScenario(c.settings), simulation);
  const std::string input = folder.File("head.h5");
  testing::WriteSimulation(recording, input, testing::TruthPathFor(input));
  HeadScenarioResult result;
  {
    // The set and the analyser live only in this block, so they let go of out.h5 before it is
    // opened again for reading below.
    monitors::MonitorSet set(hdf::H5OpenFile(input, H5F_ACC_RDONLY),
                             hdf::H5OpenFile(folder.File("out.h5"), H5F_ACC_TRUNC), nullptr);
    result.fs = set.effectiveSampleRate;
    const bool lumbar = set.IncludesMonitorLocation(monitors::LumbarSpine);
    // Has to run before the cycle step, which takes the neck angles from the output file and
    // writes no neck metric when they are not there.
    Kinovar::CalculateJointAngles(set, Kinovar::SensorOrientations, nullptr, nullptr, false, true, "");
    std::vector<LumbarTurn> turns;
    // The cycle step is handed the turns as an argument, whereas the sway step looks for them in
    // the output file under /Events/Turns. With an empty list no head maximum is left out.
    if (c.detectTurns) turns = DetectTurns(set);
    tbi analyser(set);
    if (c.settings.movement == "nod") {
      analyser.CalculateVerticalAngles(turns);
    } else {
      analyser.CalculateHorizontalAngles(turns);
    }
    // Comes after the cycle step, since its search begins at the first head rotation minimum found
    // in the output file.
    analyser.CalculateSwayExtremes(true, 0, 0, lumbar);
  }
  const H5::H5File out = testing::OpenForReading(folder.File("out.h5"));
  // Nodding is reported under the sagittal plane and turning under the transverse one, while the
  // cycle count and the minima have the same path for both.
  const std::string plane = c.settings.movement == "nod" ? "Sagittal" : "Transverse";
  const std::string m = "/Measures/mTBI/";
  result.count = ValuesOrEmpty(out, m + "Head Number of Turn Cycles/values");
  result.minima = testing::DataSetDoubles(out, "/Events/mTBI/Head Rotation Minima");
  result.headRange = ValuesOrEmpty(out, m + "Forehead " + plane + " ROM/values");
  result.sternumRange = ValuesOrEmpty(out, m + "Sternum " + plane + " ROM/values");
  result.neckRange = ValuesOrEmpty(out, m + "Neck " + plane + " ROM/values");
  result.headVelocity = ValuesOrEmpty(out, m + "Forehead " + plane + " Maximum Velocity/values");
  result.sternumVelocity = ValuesOrEmpty(out, m + "Sternum " + plane + " Maximum Velocity/values");
  result.neckVelocity = ValuesOrEmpty(out, m + "Neck " + plane + " Maximum Velocity/values");
  // The pairs hold pointers, so the loop fills the two members of the result although it copies
  // each pair.
  for (auto [site, extremes] : {std::pair<std::string, HeadScenarioResult::Extremes*>{"Sternum", &result.sternum},
                                {"Lumbar", &result.lumbar}}) {
    extremes->maxima = ValuesOrEmpty(out, m + site + " ML Sway Angle Maxima/values");
    extremes->maximaTimes = ValuesOrEmpty(out, m + site + " ML Sway Angle Maxima/seconds");
    extremes->minima = ValuesOrEmpty(out, m + site + " ML Sway Angle Minima/values");
    extremes->minimaTimes = ValuesOrEmpty(out, m + site + " ML Sway Angle Minima/seconds");
  }
  result.lumbarSignal = out.nameExists("/Processed/mTBI/Lumbar ML Sway Angle");
  if (out.nameExists("/Events") && out.nameExists("/Events/Turns")) {
    result.turnStarts = testing::DataSetDoubles(out, "/Events/Turns/Start/startTimes");
    result.turnDurations = testing::DataSetDoubles(out, "/Events/Turns/Start/durations");
  }
  return result;
}

// Serves as the trace text, the printed parameter and the base of the test's name. Two cases in
// the suite must not give the same text, because GoogleTest needs distinct names.
std::string Describe(const HeadScenarioCase& c) {
  return c.settings.movement + (c.noisy ? " noisy seed " + std::to_string(c.seed) : " noise-free") +
         (c.settings.bodyTurn ? " with a body turn" : "") + (c.settings.lumbar ? "" : " without lumbar");
}

// Cycles, minima and the per-cycle figures against the truth.
void ExpectCyclesAsTruth(const HeadScenarioCase& c, const HeadScenarioResult& r, const testing::HeadMotionTruth& t) {
  const std::size_t cycles = t.cycles.size();
  ASSERT_GT(cycles, 0u);
  // The size checks guard the indexing in the loop below. A failed ASSERT leaves only this
  // function, so the caller still goes on to the sway checks.
  ASSERT_EQ(r.count, std::vector<double>{double(cycles)});
  ASSERT_EQ(r.minima.size(), cycles);
  ASSERT_EQ(r.headRange.size(), cycles);
  ASSERT_EQ(r.sternumRange.size(), cycles);
  ASSERT_EQ(r.headVelocity.size(), cycles);
  ASSERT_EQ(r.sternumVelocity.size(), cycles);
  ASSERT_EQ(r.neckRange.size(), cycles);
  ASSERT_EQ(r.neckVelocity.size(), cycles);
  for (std::size_t j = 0; j < cycles; ++j) {
    SCOPED_TRACE("cycle " + std::to_string(j));
    const testing::HeadCycleTruth& truth = t.cycles[j];
    // The reported time becomes a sample number again and may be one sample off; the extra 1e-6
    // takes up the rounding of that conversion.
    EXPECT_LE(std::abs(r.minima[j] * r.fs - double(truth.minimum)), 1.0 + 1e-6);
    EXPECT_NEAR(r.headRange[j], truth.headRange, 0.05);
    EXPECT_NEAR(r.sternumRange[j], truth.sternumRange, 0.05);
    // With noise the bound is a fixed 3 degrees per second; without it, 0.5 % of the true peak, so
    // a peak of 200 may be off by 1.
    const double headTolerance = c.noisy ? 3.0 : 0.005 * truth.headPeakRate;
    const double sternumTolerance = c.noisy ? 3.0 : 0.005 * truth.sternumPeakRate;
    EXPECT_NEAR(r.headVelocity[j], truth.headPeakRate, headTolerance);
    EXPECT_NEAR(r.sternumVelocity[j], truth.sternumPeakRate, sternumTolerance);
    // The neck figures rest on the joint-angle tracker's series and not on the head angles, and
    // have the same bounds with and without noise.
    EXPECT_NEAR(r.neckRange[j], truth.neckRange, 1.0);
    EXPECT_NEAR(r.neckVelocity[j], truth.neckPeakRate, 0.03 * truth.neckPeakRate);
  }
}

// Noise-free: exactly one reported extreme per true one, of its kind, close
// in time and angle. The causal filter rings after the sway has faded out,
// around a mediolateral acceleration of exactly 0: those strict extremes are
// the rule's too, but they lie after the movement and are far below any
// angle that matters; every other reported extreme is a fault.
void ExpectSwayAsTruth(const HeadScenarioResult::Extremes& r, const std::vector<testing::SwayExtremeTruth>& truth,
                       double movementEnd, const std::string& site) {
  // Without a true extreme the loops below would have nothing to match.
  ASSERT_FALSE(truth.empty());
  for (const bool maximum : {true, false}) {
    const std::vector<double>& values = maximum ? r.maxima : r.minima;
    const std::vector<double>& times = maximum ? r.maximaTimes : r.minimaTimes;
    ASSERT_EQ(values.size(), times.size());
    // Marks the reported extremes that belong to a true one; those left unmarked must pass the
    // ringing checks further down.
    std::vector<bool> matched(values.size(), false);
    for (const testing::SwayExtremeTruth& e : truth) {
      if (e.maximum != maximum) continue;
      int found = 0;
      for (std::size_t k = 0; k < values.size(); ++k) {
        if (std::abs(times[k] - e.time) <= 0.2) {
          ++found;
          matched[k] = true;
          EXPECT_NEAR(values[k], e.angle, 0.05) << (maximum ? "maximum" : "minimum") << " at " << e.time << " s";
        }
      }
      // Zero means the extreme was missed, and two or more that it was reported repeatedly within
      // 0.2 s; both fail.
      EXPECT_EQ(found, 1) << (maximum ? "maximum" : "minimum") << " at " << e.time << " s";
    }
    int ringing = 0;
    double largestRinging = 0.0;
    for (std::size_t k = 0; k < values.size(); ++k) {
      if (matched[k]) continue;
      // An unmatched extreme is accepted only after the movement's end and below 0.001 degrees, so
      // a spurious one during the sway fails here.
      EXPECT_GT(times[k], movementEnd) << "extreme " << values[k] << " at " << times[k] << " s";
      EXPECT_LT(std::abs(values[k]), 1e-3) << "extreme at " << times[k] << " s";
      ++ringing;
      largestRinging = std::max(largestRinging, std::abs(values[k]));
    }
    std::cout << "[ sway     ] " << site << (maximum ? " maxima" : " minima") << ": " << ringing
              << " from the filter's ringing after the movement, the largest " << largestRinging << " degrees\n";
  }
}

// Noisy: within each half cycle of the sway around a true extreme, the
// largest reported maximum (smallest minimum) matches it.
void ExpectNoisySwayAsTruth(const HeadScenarioResult::Extremes& r, const std::vector<testing::SwayExtremeTruth>& truth,
                            double swayRate, const std::string& site) {
  // A quarter of the sway period on either side makes the half cycle: at 0.5 Hz it is 0.5 s each
  // way. Neighbouring extremes of the other kind lie at the window's edges.
  const double half = 0.25 / swayRate;
  for (const testing::SwayExtremeTruth& e : truth) {
    const std::vector<double>& values = e.maximum ? r.maxima : r.minima;
    const std::vector<double>& times = e.maximum ? r.maximaTimes : r.minimaTimes;
    // Stays NaN when nothing was reported in the window, and the comparison below then fails, as
    // NaN is near no number.
    double best = arma::datum::nan;
    for (std::size_t k = 0; k < values.size(); ++k) {
      if (std::abs(times[k] - e.time) > half) continue;
      // Noise can add small local extremes around the true one, so only the outermost value in the
      // window is compared.
      if (std::isnan(best) || (e.maximum ? values[k] > best : values[k] < best)) best = values[k];
    }
    EXPECT_NEAR(best, e.angle, 0.3) << (e.maximum ? "maximum" : "minimum") << " at " << e.time << " s";
  }
  std::cout << "[ sway     ] " << site << ": " << r.maxima.size() << " maxima and " << r.minima.size()
            << " minima reported for " << truth.size() << " true extremes\n";
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HeadScenarioCase.
void PrintTo(const HeadScenarioCase& c, std::ostream* os) { *os << Describe(c); }

class HeadMovementScenario : public ::testing::TestWithParam<HeadScenarioCase> {};

TEST_P(HeadMovementScenario, CyclesRangesVelocitiesAndSwayMatchTheTruth) {
  const HeadScenarioCase& c = GetParam();
  SCOPED_TRACE(Describe(c));
  const HeadScenarioResult r = AnalyseScenario(c);
  const testing::HeadMotionTruth t = testing::HeadMotionTruthOf(c.settings, kScenarioRate);
  ExpectCyclesAsTruth(c, r, t);
  EXPECT_EQ(r.lumbarSignal, c.settings.lumbar);
  if (c.noisy) {
    ExpectNoisySwayAsTruth(r.sternum, t.sternumSway, c.settings.swayRate, "sternum");
    if (c.settings.lumbar) ExpectNoisySwayAsTruth(r.lumbar, t.lumbarSway, c.settings.swayRate, "lumbar");
  } else {
    // Seconds from the start of the recording: the still reference, then all the cycles. A
    // reference of 5 s and 10 cycles at 0.5 Hz would end at 25 s.
    const double movementEnd = c.settings.reference + c.settings.cycles / c.settings.rate;
    ExpectSwayAsTruth(r.sternum, t.sternumSway, movementEnd, "sternum");
    if (c.settings.lumbar) ExpectSwayAsTruth(r.lumbar, t.lumbarSway, movementEnd, "lumbar");
  }
  if (!c.settings.lumbar) {
    EXPECT_TRUE(r.lumbar.maxima.empty());
    EXPECT_TRUE(r.lumbar.minima.empty());
  }
}

// Five cases for each movement, ten in all: one noise-free, three noisy with different seeds, and
// one noise-free without the lumbar sensor.
std::vector<HeadScenarioCase> HeadScenarioCases() {
  std::vector<HeadScenarioCase> cases;
  for (const std::string movement : {"nod", "turn"}) {
    cases.push_back({testing::NamedHeadMotion(movement), false, 1, false});
    for (std::uint64_t seed : {1, 2, 3}) cases.push_back({testing::NamedHeadMotion(movement), true, seed, false});
    HeadScenarioCase noLumbar{testing::NamedHeadMotion(movement), false, 1, false};
    noLumbar.settings.lumbar = false;
    cases.push_back(noLumbar);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Trials, HeadMovementScenario, ::testing::ValuesIn(HeadScenarioCases()),
                         [](const ::testing::TestParamInfo<HeadScenarioCase>& info) {
                           std::string name = Describe(info.param);
                           // Test names may hold only letters, digits and underscores: "nod noisy
                           // seed 2" becomes "nod_noisy_seed_2".
                           std::replace_if(
                               name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                           return name;
                         });

// With the lumbar turns left out: no cycle keeps a maximum, and no sway
// extreme lies, strictly inside a detected turn; the cycles are the truth's
// with the detected turn's maxima removed.
TEST(HeadMovementScenarioTurns, TheWholeBodyTurnIsLeftOut) {
  for (const std::string movement : {"nod", "turn"}) {
    SCOPED_TRACE(movement);
    HeadScenarioCase c{testing::NamedHeadMotion(movement), false, 1, true};
    c.settings.bodyTurn = true;
    const HeadScenarioResult r = AnalyseScenario(c);
    // Exactly one turn is needed, as the bounds below are taken from the first entry alone.
    ASSERT_EQ(r.turnStarts.size(), 1u);
    ASSERT_EQ(r.turnDurations.size(), 1u);
    const long first = std::lround(r.turnStarts[0] * r.fs);
    const long last = std::lround((r.turnStarts[0] + r.turnDurations[0]) * r.fs);
    // The truth is given the detected bounds, not the simulated ones, so that it drops the same
    // maxima as the analyser even where detection places the turn a little differently.
    const testing::HeadMotionTruth t = testing::HeadMotionTruthOf(c.settings, kScenarioRate, first, last);
    // The detected turn covers the simulated one's fast part.
    EXPECT_LT(double(first), double(t.turnLast));
    // With the check above, this says that the two spans overlap: the detected turn begins before
    // the fast part ends and ends after it begins.
    EXPECT_GT(double(last), double(t.turnFirst));
    ASSERT_EQ(r.count, std::vector<double>{double(t.cycles.size())});
    for (const testing::HeadCycleTruth& cycle : t.cycles) {
      // A maximum on a bound may stay. For a turn from sample 1000 to 1200, a cycle may start at
      // 1000 but not at 1001.
      EXPECT_FALSE(long(cycle.start) > first && long(cycle.start) < last);
      EXPECT_FALSE(long(cycle.end) > first && long(cycle.end) < last);
    }
    ASSERT_EQ(r.minima.size(), t.cycles.size());
    for (std::size_t j = 0; j < t.cycles.size(); ++j) {
      EXPECT_LE(std::abs(r.minima[j] * r.fs - double(t.cycles[j].minimum)), 1.0 + 1e-6);
      EXPECT_NEAR(r.headRange[j], t.cycles[j].headRange, 0.05);
    }
    // The sway's turn mask, both ends included.
    const double maskFirst = std::trunc(r.turnStarts[0] * r.fs);
    // Truncated, unlike the rounded bounds used for the cycles: 10.005 s at 128 Hz is 1280.64,
    // which gives sample 1280 here and 1281 there.
    const double maskLast = std::trunc((r.turnStarts[0] + r.turnDurations[0]) * r.fs);
    for (const HeadScenarioResult::Extremes* site : {&r.sternum, &r.lumbar}) {
      // An empty list would let the loops below pass without checking anything.
      ASSERT_FALSE(site->maximaTimes.empty());
      for (const std::vector<double>* times : {&site->maximaTimes, &site->minimaTimes}) {
        for (double time : *times) {
          // Rounding recovers the whole sample number, which the division by the rate may have
          // left slightly off.
          const double sample = std::round(time * r.fs);
          EXPECT_FALSE(sample >= maskFirst && sample <= maskLast) << time;
        }
      }
    }
  }
}

}  // namespace
}  // namespace qumo
