// Turn detection on yaw rates of known shape: bounds at the boundary
// crossings of the turn's own side, the sequence's ends, pause records, the
// duplicate, merge and validity passes on injected records, the final
// values, the details tables, skipped sequences and the dispatcher.
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "foundation/units.h"
#include "passive/lumbar_passive.h"
#include "passive/lumbar_runs.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/reference_matrices.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

constexpr double kTurnTestRate = 128.0;  // Hz
const std::string kTurnsRoot = "/DetectTurnsMobiliseD";

// A yaw rate (rad/s, left positive) of `seconds` at 128 Hz: `baseline` deg/s
// plus raised-cosine turns.
struct TurnYawPulse {
  double centre = 0.0;    // s
  double duration = 2.0;  // s
  double angle = 90.0;    // degrees
};

arma::vec TurnYawRate(double seconds, const std::vector<TurnYawPulse>& pulses, double baseline = 0.0,
                      double sampleRate = kTurnTestRate) {
  const arma::uword n = static_cast<arma::uword>(seconds * sampleRate);
  arma::vec rate(n);
  rate.fill(baseline);
  for (arma::uword i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / sampleRate;
    for (const TurnYawPulse& pulse : pulses) {
      const double u = (t - pulse.centre) / pulse.duration + 0.5;
      if (u > 0.0 && u < 1.0) rate(i) += pulse.angle / pulse.duration * (1.0 - std::cos(2.0 * kPi * u));
    }
  }
  return rate * kRadiansPerDegree;
}

// An upright, still lumbar sensor whose trunk turns at `yawRate` (rad/s).
std::unique_ptr<testing::LumbarRun> OpenYawRecording(const arma::vec& yawRate, bool details = true,
                                                     double sampleRate = kTurnTestRate) {
  testing::LumbarDaySettings settings;
  testing::LumbarDay day;
  day.sampleRate = sampleRate;
  day.accelerometer.zeros(yawRate.n_elem, 3);
  day.accelerometer.col(0).fill(-kGravity);
  day.gyroscope.zeros(yawRate.n_elem, 3);
  day.gyroscope.col(0) = -yawRate;
  return testing::OpenLumbarRecording(testing::LumbarDayRecording(day, settings), details);
}

LumbarPassive::Turn InjectedTurn(double start, double duration, double angle, arma::vec angularVelocity = {0.1, 0.2}) {
  LumbarPassive::Turn turn;
  turn.start = start;
  turn.end = start + duration;
  turn.duration = duration;
  turn.angle = angle;
  turn.angularVelocity = std::move(angularVelocity);
  return turn;
}

// The index of the last sample k < peak with (w(k) - level)(w(k + 1) - level)
// <= 0, and of the first k > peak, as the details' filtered rate shows them.
std::pair<arma::uword, arma::uword> TurnCrossingsAround(const std::vector<double>& w, arma::uword peak, double level) {
  const auto crosses = [&](arma::uword k) { return (w[k] - level) * (w[k + 1] - level) <= 0.0; };
  arma::uword before = peak - 1;
  while (!crosses(before)) --before;
  arma::uword after = peak + 1;
  while (!crosses(after)) ++after;
  return {before, after};
}

TEST(LumbarPassiveTurns, ATurnSpansTheBoundaryCrossingsAroundItsPeak) {
  const auto run = OpenYawRecording(TurnYawRate(30.0, {{15.0, 2.0, 90.0}}));
  LumbarPassive lumbar(*run->set);
  lumbar.SetGaitSequences(testing::Sequences({{5.0, 25.0}}));
  lumbar.DetectTurns(LumbarPassive::MobiliseD);
  EXPECT_TRUE(lumbar.turnsDetected);
  ASSERT_EQ(lumbar.turns.size(), 1u);
  const LumbarPassive::Turn turn = lumbar.turns[0];
  run->Close();
  const H5::H5File details = testing::OpenForReading(run->DetailsPath());
  const std::vector<double> w = testing::DataSetDoubles(details, kTurnsRoot + "/wFilt/GS001");
  const std::vector<double> yaw = testing::DataSetDoubles(details, kTurnsRoot + "/yawAngle/GS001");
  // Samples 640 (5 s) to 3199 (floor(128 * 25) - 1).
  ASSERT_EQ(w.size(), 2560u);
  ASSERT_EQ(yaw.size(), 2560u);
  EXPECT_EQ(yaw[0], 0.0);
  const arma::uword peak = 15 * 128 - 640;
  const auto [first, last] = TurnCrossingsAround(w, peak, 5.0 * kRadiansPerDegree);
  EXPECT_DOUBLE_EQ(turn.start, (640.0 + first + 2.0) / 128.0);
  EXPECT_DOUBLE_EQ(turn.end, (640.0 + last + 2.0) / 128.0);
  EXPECT_DOUBLE_EQ(turn.duration, turn.end - turn.start);
  EXPECT_NEAR(turn.angle, (yaw[last] - yaw[first]) * kDegreesPerRadian, 1e-9);
  // The raised cosine keeps under a degree below 5 deg/s at its two ends.
  EXPECT_NEAR(turn.angle, 90.0, 1.0);
  EXPECT_LT(turn.angle, 90.0);
  // Unfiltered samples in rad/s; the peak of the pulse is 90 deg/s.
  ASSERT_EQ(turn.angularVelocity.n_elem, last - first + 1);
  EXPECT_NEAR(turn.peakAngularVelocity, 90.0, 0.01);
  EXPECT_NEAR(turn.meanAngularVelocity, arma::mean(turn.angularVelocity) * kDegreesPerRadian, 1e-12);
  EXPECT_NEAR(turn.meanAngularVelocity, turn.angle / turn.duration, 2.0);
  // The final tables hold the record, angle in degrees.
  EXPECT_EQ(testing::DataSetDoubles(details, kTurnsRoot + "/tStart"), std::vector<double>{turn.start});
  EXPECT_EQ(testing::DataSetDoubles(details, kTurnsRoot + "/angle"), std::vector<double>{turn.angle});
  EXPECT_EQ(testing::DataSetDoubles(details, kTurnsRoot + "/valid"), std::vector<double>{1.0});
  EXPECT_EQ(testing::DataSetDoubles(details, kTurnsRoot + "/peakAngularVelocity"),
            std::vector<double>{turn.peakAngularVelocity});
  EXPECT_EQ(testing::DataSetDoubles(details, kTurnsRoot + "/T001AngularVelocity").size(), last - first + 1);
  // The earlier tables hold the angle in radians.
  testing::ExpectNear(testing::DataSetDoubles(details, kTurnsRoot + "/initial/angle"),
                      std::vector<double>{turn.angle * kRadiansPerDegree}, 1e-12);
}

TEST(LumbarPassiveTurns, ARightTurnIsTheMirrorImageOfALeftTurn) {
  const arma::vec left = TurnYawRate(30.0, {{12.0, 2.5, 90.0}, {20.0, 1.5, 180.0}});
  std::vector<std::vector<LumbarPassive::Turn>> found;
  for (const arma::vec& rate : {left, arma::vec(-left)}) {
    const auto run = OpenYawRecording(rate, false);
    LumbarPassive lumbar(*run->set);
    lumbar.SetGaitSequences(testing::Sequences({{4.0, 28.0}}));
    lumbar.DetectTurnsMobiliseD();
    found.push_back(lumbar.turns);
  }
  ASSERT_EQ(found[0].size(), 2u);
  ASSERT_EQ(found[1].size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(found[1][k].start, found[0][k].start) << k;
    EXPECT_EQ(found[1][k].end, found[0][k].end) << k;
    EXPECT_EQ(found[1][k].angle, -found[0][k].angle) << k;
    EXPECT_EQ(found[1][k].peakAngularVelocity, -found[0][k].peakAngularVelocity) << k;
  }
  EXPECT_NEAR(found[1][0].angle, -90.0, 1.0);
  EXPECT_NEAR(found[1][1].angle, -180.0, 1.0);
}

TEST(LumbarPassiveTurns, APeakWithoutACrossingRunsToTheSequenceEnd) {
  // The first sequence starts inside a turn, the second ends inside one.
  const auto run = OpenYawRecording(TurnYawRate(40.0, {{10.0, 2.0, 180.0}, {30.0, 2.0, -180.0}}));
  LumbarPassive lumbar(*run->set);
  lumbar.SetGaitSequences(testing::Sequences({{9.75, 20.0}, {22.0, 30.25}}));
  lumbar.DetectTurnsMobiliseD();
  ASSERT_EQ(lumbar.turns.size(), 2u);
  EXPECT_DOUBLE_EQ(lumbar.turns[0].start, (9.75 * 128.0 + 2.0) / 128.0);
  EXPECT_GT(lumbar.turns[0].angle, 90.0);
  EXPECT_LT(lumbar.turns[0].angle, 180.0);
  // The last sample of the second sequence is floor(128 * 30.25) - 1.
  EXPECT_DOUBLE_EQ(lumbar.turns[1].end, (30.25 * 128.0 - 1.0 + 2.0) / 128.0);
  EXPECT_LT(lumbar.turns[1].angle, -90.0);
  EXPECT_GT(lumbar.turns[1].angle, -180.0);
}

TEST(LumbarPassiveTurns, TwoPeaksOfOneExcursionGiveOneTurn) {
  // Between the two peaks the rate falls to about 10 deg/s: below the peak
  // rate, above the boundary.
  const auto run = OpenYawRecording(TurnYawRate(30.0, {{14.0, 2.0, 90.0}, {15.7, 2.0, 90.0}}));
  LumbarPassive lumbar(*run->set);
  lumbar.SetGaitSequences(testing::Sequences({{5.0, 25.0}}));
  lumbar.DetectTurnsMobiliseD();
  ASSERT_EQ(lumbar.turns.size(), 1u);
  EXPECT_NEAR(lumbar.turns[0].angle, 180.0, 1.0);
  run->Close();
  const H5::H5File details = testing::OpenForReading(run->DetailsPath());
  // The second record was dropped as a duplicate before the merge.
  EXPECT_EQ(testing::DataSetDoubles(details, kTurnsRoot + "/initial/tStart").size(), 1u);
}

TEST(LumbarPassiveTurns, APauseRecordSpansTheGapBetweenTwoTurns) {
  // A steady 4 deg/s between the turns, under the boundary: the pause of
  // about 9.6 s turns through more than the 30 degrees asked for here and is
  // kept as a turn.
  const auto run = OpenYawRecording(TurnYawRate(30.0, {{4.0, 2.0, 90.0}, {15.6, 2.0, 90.0}}, 4.0));
  LumbarPassiveSettings settings;
  settings.turnSmallestAngle = 30.0;
  LumbarPassive lumbar(*run->set, settings);
  lumbar.SetGaitSequences(testing::Sequences({{1.0, 25.0}}));
  lumbar.DetectTurnsMobiliseD();
  ASSERT_EQ(lumbar.turns.size(), 3u);
  const LumbarPassive::Turn& pause = lumbar.turns[1];
  EXPECT_EQ(pause.start, lumbar.turns[0].end);
  EXPECT_EQ(pause.end, lumbar.turns[2].start);
  EXPECT_GT(pause.duration, 9.0);
  EXPECT_LT(pause.duration, 10.0);
  EXPECT_NEAR(pause.angle, 4.0 * pause.duration, 0.5);
  EXPECT_NEAR(pause.meanAngularVelocity, 4.0, 0.05);
  // Its samples start two before the sample its angle starts at; a turn's
  // samples are its own.
  for (const LumbarPassive::Turn& turn : lumbar.turns) {
    EXPECT_EQ(static_cast<double>(turn.angularVelocity.n_elem), 128.0 * turn.duration + 1.0);
  }
}

TEST(LumbarPassiveTurns, APauseWithoutTurningIsDroppedByTheAngleTest) {
  const auto run = OpenYawRecording(TurnYawRate(30.0, {{8.0, 2.0, 90.0}, {16.0, 2.0, -90.0}}));
  LumbarPassive lumbar(*run->set);
  lumbar.SetGaitSequences(testing::Sequences({{1.0, 25.0}}));
  lumbar.DetectTurnsMobiliseD();
  ASSERT_EQ(lumbar.turns.size(), 2u);
  run->Close();
  const H5::H5File details = testing::OpenForReading(run->DetailsPath());
  const std::vector<double> starts = testing::DataSetDoubles(details, kTurnsRoot + "/initial/tStart");
  const std::vector<double> ends = testing::DataSetDoubles(details, kTurnsRoot + "/initial/tEnd");
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(starts[1], ends[0]);
  EXPECT_EQ(ends[1], starts[2]);
  EXPECT_EQ(testing::DataSetDoubles(details, kTurnsRoot + "/initial/valid"), std::vector<double>(3, 1.0));
  EXPECT_EQ(testing::DataSetDoubles(details, kTurnsRoot + "/unfiltered/valid"), (std::vector<double>{1.0, 0.0, 1.0}));
  EXPECT_NEAR(testing::DataSetDoubles(details, kTurnsRoot + "/unfiltered/angle")[1], 0.0, 1e-3);
}

TEST(LumbarPassiveTurns, EverySequenceIsNumberedAndTooShortOnesAreSkipped) {
  const auto run = OpenYawRecording(TurnYawRate(20.0, {{10.0, 2.0, 90.0}}));
  LumbarPassive lumbar(*run->set);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Quiet; clamped at both ends; beyond the signal; one sample; no start.
  lumbar.SetGaitSequences(
      testing::Sequences({{1.0, 6.0}, {-3.0, 1e4}, {100.0, 110.0}, {5.0, 5.0 + 1.0 / 128.0}, {nan, 8.0}}));
  testing::LogCapture log(4);
  lumbar.DetectTurnsMobiliseD();
  EXPECT_EQ(log.Count("fewer than two gyroscope samples"), 3);
  EXPECT_TRUE(log.Contains("Gait sequence 3 "));
  ASSERT_EQ(lumbar.turns.size(), 1u);
  EXPECT_NEAR(lumbar.turns[0].angle, 90.0, 1.0);
  run->Close();
  const H5::H5File details = testing::OpenForReading(run->DetailsPath());
  EXPECT_EQ(testing::GroupMembers(details, kTurnsRoot + "/wFilt"), (std::vector<std::string>{"GS001", "GS002"}));
  EXPECT_EQ(testing::DataSetDoubles(details, kTurnsRoot + "/wFilt/GS001").size(), 640u);
  EXPECT_EQ(testing::DataSetDoubles(details, kTurnsRoot + "/yawAngle/GS002").size(), 20u * 128u);
}

TEST(LumbarPassiveTurns, WithoutSequencesTheTablesAreWrittenEmpty) {
  const auto run = OpenYawRecording(TurnYawRate(10.0, {}));
  LumbarPassive lumbar(*run->set);
  lumbar.DetectTurnsMobiliseD();
  EXPECT_TRUE(lumbar.turns.empty());
  run->Close();
  const H5::H5File details = testing::OpenForReading(run->DetailsPath());
  const std::vector<std::string> members = testing::GroupMembers(details, kTurnsRoot);
  EXPECT_EQ(members, (std::vector<std::string>{"angle", "duration", "initial", "meanAngularVelocity",
                                               "peakAngularVelocity", "tEnd", "tStart", "unfiltered", "valid"}));
  for (const std::string group : {"/initial", "/unfiltered", ""}) {
    for (const std::string name : {"/tStart", "/tEnd", "/angle", "/duration", "/valid"}) {
      EXPECT_TRUE(testing::DataSetDoubles(details, kTurnsRoot + group + name).empty()) << group << name;
    }
  }
}

TEST(LumbarPassiveTurns, A100HzRecordingIsTakenTo128Hz) {
  const std::vector<TurnYawPulse> pulses = {{12.0, 2.0, 90.0}, {20.0, 2.5, -180.0}};
  std::vector<std::vector<LumbarPassive::Turn>> found;
  std::vector<std::size_t> samples;
  for (const double rate : {128.0, 100.0}) {
    const auto run = OpenYawRecording(TurnYawRate(30.0, pulses, 0.0, rate), true, rate);
    LumbarPassive lumbar(*run->set);
    lumbar.SetGaitSequences(testing::Sequences({{5.0, 25.0}}));
    lumbar.DetectTurnsMobiliseD();
    found.push_back(lumbar.turns);
    run->Close();
    samples.push_back(
        testing::DataSetDoubles(testing::OpenForReading(run->DetailsPath()), kTurnsRoot + "/wFilt/GS001").size());
  }
  // Samples 640 to 3199 of the 128 Hz signal either way.
  EXPECT_EQ(samples, (std::vector<std::size_t>{2560, 2560}));
  ASSERT_EQ(found[0].size(), 2u);
  ASSERT_EQ(found[1].size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_NEAR(found[1][k].start, found[0][k].start, 1.0 / 128.0) << k;
    EXPECT_NEAR(found[1][k].end, found[0][k].end, 1.0 / 128.0) << k;
    EXPECT_NEAR(found[1][k].angle, found[0][k].angle, 0.5) << k;
    // Times stay on the 128 Hz grid.
    EXPECT_EQ(found[1][k].start * 128.0, std::round(found[1][k].start * 128.0)) << k;
  }
}

// The passes over injected records, which take part like detected ones.
struct TurnPassCase {
  std::string name;
  std::vector<LumbarPassive::Turn> injected;
  // The surviving records: start, duration and angle (degrees).
  std::vector<std::vector<double>> expected;
};

class LumbarPassiveTurnPasses : public ::testing::TestWithParam<TurnPassCase> {};

TEST_P(LumbarPassiveTurnPasses, KeepTheRecordsThatPass) {
  const auto run = OpenYawRecording(TurnYawRate(10.0, {}), false);
  LumbarPassive lumbar(*run->set);
  lumbar.SetTurns(GetParam().injected);
  lumbar.DetectTurnsMobiliseD();
  std::vector<std::vector<double>> kept;
  for (const LumbarPassive::Turn& turn : lumbar.turns) {
    kept.push_back({turn.start, turn.duration, turn.angle});
    EXPECT_TRUE(turn.valid);
  }
  ASSERT_EQ(kept.size(), GetParam().expected.size());
  for (std::size_t k = 0; k < kept.size(); ++k) testing::ExpectNear(kept[k], GetParam().expected[k], 1e-12);
}

const double kSmallestTurnAngle = kPi / 4.0;  // rad, the smallest angle kept

INSTANTIATE_TEST_SUITE_P(
    Injected, LumbarPassiveTurnPasses,
    ::testing::Values(
        TurnPassCase{
            "DurationAndAngleBoundsIncluded",
            {InjectedTurn(1.0, 0.5, 1.0), InjectedTurn(2.0, 10.0, -1.0), InjectedTurn(3.0, 1.0, kSmallestTurnAngle),
             InjectedTurn(4.0, 1.0, -kSmallestTurnAngle), InjectedTurn(5.0, 0.49, 1.0), InjectedTurn(6.0, 10.01, 1.0),
             InjectedTurn(7.0, 1.0, 0.78), InjectedTurn(8.0, 1.0, -0.78),
             InjectedTurn(9.0, std::numeric_limits<double>::quiet_NaN(), 1.0),
             InjectedTurn(10.0, 1.0, std::numeric_limits<double>::quiet_NaN())},
            {{1.0, 0.5, kDegreesPerRadian}, {2.0, 10.0, -kDegreesPerRadian}, {3.0, 1.0, 45.0}, {4.0, 1.0, -45.0}}},
        // A record starting where the one before it starts goes, also when
        // that one is marked invalid; invalid records go too.
        TurnPassCase{"DuplicatesGo",
                     {InjectedTurn(1.0, 1.0, 1.0), InjectedTurn(1.0, 2.0, 2.0),
                      [] {
                        LumbarPassive::Turn t = InjectedTurn(3.0, 1.0, 1.0);
                        t.valid = false;
                        return t;
                      }(),
                      InjectedTurn(3.0, 1.5, 1.0), InjectedTurn(5.0, 1.0, 1.0)},
                     {{1.0, 1.0, kDegreesPerRadian}, {5.0, 1.0, kDegreesPerRadian}}},
        // w absorbs v: v's end, duration and angle less v's first sample / 128.
        TurnPassCase{"AShortRecordAbsorbsTheNextTurningTheSameWay",
                     {InjectedTurn(1.0, 0.03, 0.1, {0.5, 0.6}), InjectedTurn(1.03, 1.0, 0.9, {1.28, 2.0})},
                     {{1.0, 1.03, (0.1 + 0.9 - 0.01) * kDegreesPerRadian}}},
        TurnPassCase{"NotTurningTheOtherWay",
                     {InjectedTurn(1.0, 0.03, -0.1), InjectedTurn(1.03, 1.0, 0.9)},
                     {{1.03, 1.0, 0.9 * kDegreesPerRadian}}},
        // The test is on the earlier record's own duration, not the gap.
        TurnPassCase{"NotAfterALongRecord",
                     {InjectedTurn(1.0, 0.6, 0.9), InjectedTurn(1.6001, 1.0, 0.9)},
                     {{1.0, 0.6, 0.9 * kDegreesPerRadian}, {1.6001, 1.0, 0.9 * kDegreesPerRadian}}},
        // v, absorbed by w, cannot absorb u; w + v is too short to stay.
        TurnPassCase{"AnAbsorbedRecordAbsorbsNothing",
                     {InjectedTurn(1.0, 0.03, 0.1), InjectedTurn(1.03, 0.02, 0.1), InjectedTurn(1.05, 1.0, 0.9)},
                     {{1.05, 1.0, 0.9 * kDegreesPerRadian}}}),
    [](const ::testing::TestParamInfo<TurnPassCase>& info) { return info.param.name; });

TEST(LumbarPassiveTurns, MergedSamplesAndFinalRatesFollowTheRecords) {
  const auto run = OpenYawRecording(TurnYawRate(10.0, {}), false);
  LumbarPassive lumbar(*run->set);
  lumbar.SetTurns({InjectedTurn(1.0, 0.03, 0.1, {0.5, 0.6}), InjectedTurn(1.03, 1.0, 0.9, {-1.28, 2.0, -2.0}),
                   InjectedTurn(3.0, 1.0, 1.0, {}), InjectedTurn(5.0, 1.0, -1.0, {0.1, -0.3, 0.3, 0.2})});
  lumbar.DetectTurnsMobiliseD();
  ASSERT_EQ(lumbar.turns.size(), 3u);
  // The merged record's samples lose their own last one.
  testing::ExpectNear(lumbar.turns[0].angularVelocity, arma::vec{0.5, -1.28, 2.0, -2.0}, 0.0);
  EXPECT_DOUBLE_EQ(lumbar.turns[0].end, 2.03);
  EXPECT_DOUBLE_EQ(lumbar.turns[0].angle, (1.0 + 0.01) * kDegreesPerRadian);
  // The first sample of largest magnitude, with its sign.
  EXPECT_DOUBLE_EQ(lumbar.turns[0].peakAngularVelocity, 2.0 * kDegreesPerRadian);
  EXPECT_DOUBLE_EQ(lumbar.turns[0].meanAngularVelocity, -0.78 / 4.0 * kDegreesPerRadian);
  // A record without samples has no rates.
  EXPECT_TRUE(std::isnan(lumbar.turns[1].meanAngularVelocity));
  EXPECT_TRUE(std::isnan(lumbar.turns[1].peakAngularVelocity));
  EXPECT_DOUBLE_EQ(lumbar.turns[2].peakAngularVelocity, -0.3 * kDegreesPerRadian);
  EXPECT_DOUBLE_EQ(lumbar.turns[2].meanAngularVelocity, 0.075 * kDegreesPerRadian);
  // Rates stay in rad/s.
  testing::ExpectNear(lumbar.turns[2].angularVelocity, arma::vec{0.1, -0.3, 0.3, 0.2}, 0.0);
}

TEST(LumbarPassiveTurns, TheDispatcherRunsTheChosenDetectorOrNone) {
  const auto run = OpenYawRecording(TurnYawRate(30.0, {{15.0, 2.0, 90.0}}));
  LumbarPassive lumbar(*run->set);
  lumbar.SetGaitSequences(testing::Sequences({{5.0, 25.0}}));
  const Message refused =
      testing::ThrownMessage([&] { lumbar.DetectTurns(static_cast<LumbarPassive::TurnDetectionAlgorithm>(2)); });
  EXPECT_EQ(refused.code, INVALID_ARGUMENT);
  EXPECT_FALSE(lumbar.turnsDetected);
  EXPECT_TRUE(lumbar.turns.empty());
  // None: an injected list stays as it is, radians and all.
  lumbar.SetTurns({InjectedTurn(1.0, 0.2, 0.1)});
  lumbar.DetectTurns(LumbarPassive::NoTurnDetection);
  EXPECT_TRUE(lumbar.turnsDetected);
  ASSERT_EQ(lumbar.turns.size(), 1u);
  EXPECT_EQ(lumbar.turns[0].angle, 0.1);
  // The detector appends to the list and cleans it whole: the short
  // injected record goes, the detected turn stays.
  lumbar.DetectTurns(LumbarPassive::MobiliseD);
  ASSERT_EQ(lumbar.turns.size(), 1u);
  EXPECT_NEAR(lumbar.turns[0].angle, 90.0, 1.0);
}

TEST(LumbarPassiveTurns, RefusesTurnSettingsOutOfRangeByName) {
  const auto run = OpenYawRecording(TurnYawRate(10.0, {}), false);
  const std::vector<std::pair<std::string, void (*)(LumbarPassiveSettings&)>> cases = {
      {"turnPeakRate", [](LumbarPassiveSettings& s) { s.turnPeakRate = 0.0; }},
      {"turnBoundaryRate", [](LumbarPassiveSettings& s) { s.turnBoundaryRate = 20.0; }},
      {"turnMergeDuration", [](LumbarPassiveSettings& s) { s.turnMergeDuration = -0.1; }},
      {"turnShortestDuration", [](LumbarPassiveSettings& s) { s.turnShortestDuration = -1.0; }},
      {"turnLongestDuration", [](LumbarPassiveSettings& s) { s.turnLongestDuration = 0.4; }},
      {"turnSmallestAngle", [](LumbarPassiveSettings& s) { s.turnSmallestAngle = std::nan(""); }},
  };
  for (const auto& [name, spoil] : cases) {
    LumbarPassiveSettings settings;
    spoil(settings);
    const Message message = testing::ThrownMessage([&] { LumbarPassive lumbar(*run->set, settings); });
    EXPECT_EQ(message.code, INVALID_ARGUMENT) << name;
    EXPECT_NE(message.specificMessage.find(name), std::string::npos) << name;
  }
}

TEST(LumbarPassiveTurns, AgreesWithTheNumpyReferenceRecordByRecord) {
  // Swaying yaw rate with turns of both signs; see make_lumbar_turns.py.
  const testing::ReferenceMatrices reference("passive/reference/lumbar_turns.txt");
  const auto run = OpenYawRecording(arma::vec(reference["yaw_rate"]));
  LumbarPassive lumbar(*run->set);
  const arma::mat& spans = reference["sequences"];
  std::vector<std::pair<double, double>> sequences;
  for (arma::uword r = 0; r < spans.n_rows; ++r) sequences.emplace_back(spans(r, 0), spans(r, 1));
  lumbar.SetGaitSequences(testing::Sequences(sequences));
  lumbar.DetectTurnsMobiliseD();
  const arma::mat& expected = reference["turns"];
  ASSERT_EQ(lumbar.turns.size(), expected.n_rows);
  arma::mat found(lumbar.turns.size(), 6);
  for (std::size_t k = 0; k < lumbar.turns.size(); ++k) {
    const LumbarPassive::Turn& t = lumbar.turns[k];
    found.row(k) = arma::rowvec{t.start, t.end, t.angle, t.duration, t.meanAngularVelocity, t.peakAngularVelocity};
    EXPECT_EQ(static_cast<double>(t.angularVelocity.n_elem), reference["turn_samples"](k)) << k;
  }
  testing::ExpectNear(found, expected, 1e-9);
  run->Close();
  const H5::H5File details = testing::OpenForReading(run->DetailsPath());
  for (const std::string table : {"initial", "unfiltered"}) {
    const arma::mat& rows = reference[table];
    arma::mat written(rows.n_rows, rows.n_cols);
    const std::vector<std::string> names = {"tStart", "tEnd", "angle", "duration", "valid"};
    for (arma::uword c = 0; c < rows.n_cols; ++c) {
      written.col(c) = arma::vec(testing::DataSetDoubles(details, kTurnsRoot + "/" + table + "/" + names[c]));
    }
    testing::ExpectNear(written, rows, 1e-9);
  }
}

}  // namespace
}  // namespace qumo
