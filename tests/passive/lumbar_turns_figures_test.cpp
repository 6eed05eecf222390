// Turns on simulated walks against the generator's truth, seeds 1 to 3,
// noise-free and noisy: every turn against the crossings of 5 deg/s of the
// true trunk yaw rate and the yaw between them, no turn in a straight bout
// despite the pelvis yaw of every stride, the mirrored walk giving the same
// turns with negated angles, and the walk at 100 Hz giving the turns of the
// walk at 128 Hz.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "passive/lumbar_passive.h"
#include "passive/lumbar_runs.h"
#include "support/motion_simulator_lumbar_turns.h"

namespace qumo {
namespace {

constexpr double kTurnBoundary = 5.0;           // deg/s, the detector's default
constexpr double kTurnTimeSlack = 0.04;         // s
constexpr double kTurnAngleSlack = 1.0;         // degrees
constexpr double kTurnRateSlack = 1.0 / 128.0;  // s, 100 Hz against 128 Hz
constexpr double kTurnRateAngleSlack = 0.5;     // degrees
// A record shorter than 0.05 s takes in the next one turning the same way.
// When the stride's pelvis yaw turns the other way just before a turn, the
// short pause between the two records begins 2 samples after the other
// side's crossing and takes the turn in: the turn then starts there. When the
// other side's crossing lies within this span before the turn's own (0.05 s,
// and two samples for crossings that fall between samples) the detector may
// start the turn at either crossing. On these 24 turns all start within
// -0.037 to +0.025 s of their own crossing and end within 0 to +0.021 s of
// it, angles -0.17 to +0.33 degrees off; at 100 Hz one start moves to the
// other side's crossing (0.047 s earlier), the rest keep their times within
// a sample and their angles within 0.26 degrees.
constexpr double kTurnMergeSpan = 0.05 + 2.0 / 128.0;  // s

bool StartsAtOwnCrossing(double start, const testing::LumbarTurnTruth& truth) {
  return std::abs(start - truth.start) <= kTurnTimeSlack;
}

// A pause may have taken the turn in, so that it starts at the other side's
// crossing.
bool StartsAtOtherSide(double start, const testing::LumbarTurnTruth& truth) {
  return truth.start - truth.otherSideBefore < kTurnMergeSpan &&
         std::abs(start - truth.otherSideBefore) <= kTurnTimeSlack;
}

// The turns found in the true bouts of a simulated day (the bouts injected,
// so that only the turn detector is judged).
std::vector<LumbarPassive::Turn> DetectedTurns(const testing::LumbarDay& day,
                                               const testing::LumbarDaySettings& settings) {
  const auto run = testing::OpenLumbarRecording(testing::LumbarDayRecording(day, settings), false);
  LumbarPassive lumbar(*run->set);
  std::vector<std::pair<double, double>> spans;
  for (const testing::LumbarBoutTruth& bout : day.truth.bouts) spans.emplace_back(bout.start, bout.end);
  lumbar.SetGaitSequences(testing::Sequences(spans));
  lumbar.DetectTurns(LumbarPassive::MobiliseD);
  return lumbar.turns;
}

class LumbarTurnsAgainstTruth : public ::testing::TestWithParam<testing::LumbarDayCase> {};

TEST_P(LumbarTurnsAgainstTruth, EveryTurnAtItsCrossingsAndNoneInStraightWalking) {
  const testing::LumbarDaySettings settings = testing::TurningWalkDay(GetParam().seed, GetParam().noisy);
  const testing::LumbarDay day = testing::SimulateLumbarDay(settings);
  const std::vector<testing::LumbarTurnTruth> truths = testing::TrueLumbarTurns(settings, kTurnBoundary);
  const std::vector<LumbarPassive::Turn> turns = DetectedTurns(day, settings);
  // One turn in each bout but the first, which is straight.
  ASSERT_EQ(turns.size(), truths.size());
  for (std::size_t k = 0; k < turns.size(); ++k) {
    SCOPED_TRACE(::testing::Message() << "turn " << k + 1 << " of " << settings.turns[k].angle << " degrees");
    EXPECT_TRUE(StartsAtOwnCrossing(turns[k].start, truths[k]) || StartsAtOtherSide(turns[k].start, truths[k]))
        << "start " << turns[k].start << " s, true crossing " << truths[k].start << " s, other side's "
        << truths[k].otherSideBefore << " s";
    EXPECT_NEAR(turns[k].end, truths[k].end, kTurnTimeSlack);
    EXPECT_NEAR(turns[k].angle, truths[k].angle, kTurnAngleSlack);
    EXPECT_GT(turns[k].start, day.truth.bouts[k + 1].start);
    EXPECT_LT(turns[k].end, day.truth.bouts[k + 1].end);
  }
}

TEST_P(LumbarTurnsAgainstTruth, TheMirroredWalkTurnsTheOtherWay) {
  const testing::LumbarDaySettings settings = testing::TurningWalkDay(GetParam().seed, GetParam().noisy);
  const testing::LumbarDay day = testing::SimulateLumbarDay(settings);
  const std::vector<LumbarPassive::Turn> turns = DetectedTurns(day, settings);
  const std::vector<LumbarPassive::Turn> mirrored = DetectedTurns(testing::MirroredLumbarDay(day), settings);
  ASSERT_EQ(mirrored.size(), turns.size());
  for (std::size_t k = 0; k < turns.size(); ++k) {
    EXPECT_NEAR(mirrored[k].start, turns[k].start, 1e-9) << k;
    EXPECT_NEAR(mirrored[k].end, turns[k].end, 1e-9) << k;
    EXPECT_NEAR(mirrored[k].angle, -turns[k].angle, 1e-9) << k;
  }
}

TEST_P(LumbarTurnsAgainstTruth, TheWalkAt100HzGivesTheSameTurns) {
  const testing::LumbarDaySettings settings = testing::TurningWalkDay(GetParam().seed, GetParam().noisy);
  const testing::LumbarDaySettings slower = testing::TurningWalkDay(GetParam().seed, GetParam().noisy, 100.0);
  const std::vector<LumbarPassive::Turn> turns = DetectedTurns(testing::SimulateLumbarDay(settings), settings);
  const std::vector<LumbarPassive::Turn> at100 = DetectedTurns(testing::SimulateLumbarDay(slower), slower);
  const std::vector<testing::LumbarTurnTruth> truths = testing::TrueLumbarTurns(settings, kTurnBoundary);
  ASSERT_EQ(at100.size(), turns.size());
  for (std::size_t k = 0; k < turns.size(); ++k) {
    // Where a pause may take the turn in, one rate may do so and the other
    // not: then each starts at one of the two crossings.
    const double start = turns[k].start;
    const double start100 = at100[k].start;
    const bool split = (StartsAtOwnCrossing(start, truths[k]) && StartsAtOtherSide(start100, truths[k])) ||
                       (StartsAtOtherSide(start, truths[k]) && StartsAtOwnCrossing(start100, truths[k]));
    EXPECT_TRUE(std::abs(start100 - start) <= kTurnRateSlack || split)
        << k << ": " << start100 << " s at 100 Hz, " << start << " s at 128 Hz";
    EXPECT_NEAR(at100[k].end, turns[k].end, kTurnRateSlack) << k;
    EXPECT_NEAR(at100[k].angle, turns[k].angle, kTurnRateAngleSlack) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Days, LumbarTurnsAgainstTruth, ::testing::ValuesIn(testing::LumbarDayCases()),
                         [](const ::testing::TestParamInfo<testing::LumbarDayCase>& info) {
                           return testing::LumbarDayCaseName(info.param);
                         });

}  // namespace
}  // namespace qumo
