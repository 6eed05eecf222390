// A contact followed within a sample by the other leg's toe off. Toe off is
// the rate minimum before the swing, which leads the foot's lift-off by about
// as much as the double support lasts; where a walker's heel rises early, the
// minimum lands on the sample after the other leg's contact although the
// double support was normal. Such a step is plausible and keeps its stride
// pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "ankle_walk_fixture.h"
#include "support/long_walk_check.h"

namespace {

// The shortest simulated walk found to show it: seed 9, one pass of 12
// strides, noisy, the sensors on the ankle joints. The right contact at
// 17.56 s is followed one sample later by the left toe off (truth: the left
// foot lifts off 0.14 s after the contact).
qumo::testing::WalkingSettings EarlyToeOffWalk() {
  qumo::testing::WalkingSettings walking;
  walking.passes = 1;
  walking.stridesPerPass = 12;
  walking.ankleSensorOffset = arma::vec{0.0, 0.0, 0.0};
  walking.seed = 9;
  return walking;
}

// The step whose following toe off (the other leg's) comes soonest after its
// contact, and that interval in samples.
struct TightestDoubleSupport {
  qumo::AnkleTrack::Side side = qumo::AnkleTrack::Left;
  const qumo::AnkleTrack::Step* step = nullptr;
  int samples = std::numeric_limits<int>::max();
};

TightestDoubleSupport FindTightestDoubleSupport(const qumo::AnkleTrack& track) {
  TightestDoubleSupport tightest;
  for (const auto& [side, steps] : track.steps) {
    const auto& other =
        track.steps.at(side == qumo::AnkleTrack::Left ? qumo::AnkleTrack::Right : qumo::AnkleTrack::Left);
    for (const auto& step : steps) {
      if (step.iNextStep < 0) continue;
      const int samples = other.at(static_cast<std::size_t>(step.iNextStep)).iToeOff - step.iInitialContact;
      if (samples < tightest.samples) tightest = {side, &step, samples};
    }
  }
  return tightest;
}

TEST(AnkleTrackDoubleSupportAccuracy, AToeOffOneSampleAfterTheOtherLegsContactAgainstTruth) {
  qumo::testing::AnkleWalkOptions options;
  options.seed = 9;
  options.noisy = true;
  options.details = false;
  options.walking = EarlyToeOffWalk();
  qumo::testing::AnkleWalk walk(options);
  const TightestDoubleSupport tightest = FindTightestDoubleSupport(walk.track());
  ASSERT_NE(tightest.step, nullptr);
  // The walk still shows the case: the toe off on the sample after the contact.
  ASSERT_EQ(tightest.samples, 1);
  // The truth's double support there is a normal one.
  const double contact = tightest.step->iInitialContact / walk.fs();
  const qumo::testing::Foot foot =
      tightest.side == qumo::AnkleTrack::Left ? qumo::testing::Foot::Left : qumo::testing::Foot::Right;
  double trueContact = std::numeric_limits<double>::quiet_NaN();
  double trueToeOff = std::numeric_limits<double>::infinity();
  for (const auto& swing : walk.scenario().truth.steps) {
    if (swing.foot == foot && std::abs(swing.initialContact - contact) < 0.05) trueContact = swing.initialContact;
  }
  for (const auto& swing : walk.scenario().truth.steps) {
    if (swing.foot != foot && swing.toeOff > trueContact) trueToeOff = std::min(trueToeOff, swing.toeOff);
  }
  EXPECT_GT(trueToeOff - trueContact, 0.1);
  EXPECT_EQ(tightest.step->problems.count(qumo::AnkleTrack::InitialContactToToeOffTooShort), 0u);

  // Every straight stride pair of the walk, no straight step flagged.
  const qumo::testing::LongWalkFigures figures =
      qumo::testing::CheckWalkAgainstTruth(qumo::testing::LongWalkPipeline::AnkleGait, EarlyToeOffWalk(), false);
  EXPECT_GT(figures.straightStridePairs, 5);
  EXPECT_EQ(qumo::testing::LongWalkShortfalls(figures), "");
}

}  // namespace
