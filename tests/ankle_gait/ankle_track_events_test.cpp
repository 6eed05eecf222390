// Step events on a synthetic rotation rate: a 1 Hz swing about one sensor
// axis, with the step samples placed where the rate is still below zero and
// rising toward its positive lobe.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "ankle_gait/ankle_track.h"
#include "ankle_track_fixture.h"
#include "foundation/message.h"
#include "support/allocation_failure.h"
#include "support/expect_near.h"
#include "support/thrown_message.h"

namespace {

constexpr std::size_t kRecordingSamples = 1280;  // 10 s at 128 Hz

// Rate about the sensor's y axis: sin(2 pi t) rad/s, plus a small x part.
arma::mat SwingRate(double sign, double xSign = 1.0) {
  arma::mat g(kRecordingSamples, 3, arma::fill::zeros);
  for (arma::uword i = 0; i < kRecordingSamples; ++i) {
    const double t = i / 128.0;
    g(i, 1) = sign * 3.0 * std::sin(2.0 * M_PI * t);
    g(i, 0) = xSign * 0.3 * std::sin(4.0 * M_PI * t);
  }
  return g;
}

// Steps 0.1 s before each upward zero crossing of the swing lobe, where the
// rate is negative and rising.
std::vector<qumo::AnkleTrack::Step> Steps(double sign) {
  std::vector<qumo::AnkleTrack::Step> list;
  for (int cycle = 1; cycle < 9; ++cycle) {
    qumo::AnkleTrack::Step step;
    step.iStep = static_cast<int>((sign > 0 ? cycle : cycle + 0.5) * 128.0) - 13;
    list.push_back(step);
  }
  return list;
}

// Memory exhaustion anywhere in the stage, the principal axes' decomposition
// included, leaves it as std::bad_alloc, never as a coded message.
TEST(AnkleTrackEvents, MemoryExhaustionLeavesTheStageAsStdBadAlloc) {
  qumo::testing::AnkleRecording recording(kRecordingSamples, false, false, SwingRate(1.0));
  const std::function<void()> detect = [&] {
    qumo::AnkleTrack track(recording.set());
    track.CheckRequirements();
    track.steps[qumo::AnkleTrack::Left] = Steps(1.0);
    track.steps[qumo::AnkleTrack::Right] = Steps(1.0);
    track.DetectStepEvents(4);
  };
  EXPECT_EQ(qumo::testing::FailuresNotLetThrough(detect, qumo::testing::EveryAllocationOf(detect)),
            std::vector<std::uint64_t>{});
}

TEST(AnkleTrackEvents, ThePolarityIsTheSameWhicheverWayTheRateTurns) {
  qumo::AnkleTrack::Step events[4][8];
  for (int k = 0; k < 4; ++k) {
    const double sign = k % 2 == 0 ? 1.0 : -1.0;
    qumo::testing::AnkleRecording recording(kRecordingSamples, false, false, SwingRate(sign, k < 2 ? 1.0 : -1.0));
    qumo::AnkleTrack track(recording.set());
    track.CheckRequirements();
    track.steps[qumo::AnkleTrack::Left] = Steps(sign);
    track.steps[qumo::AnkleTrack::Right] = Steps(sign);
    track.DetectStepEvents(4);
    // The principal axis is y, turned so that the lobe after the steps is
    // positive, whichever sign the decomposition gives it.
    EXPECT_GT(track.principalAxes.at(qumo::AnkleTrack::Left)(1), 0.99);
    for (int i = 0; i < 8; ++i) {
      events[k][i] = track.steps[qumo::AnkleTrack::Left][i];
      // The maximum is the lobe's peak, a quarter cycle after the crossing.
      const int crossing = events[k][i].iStep + 13;
      EXPECT_NEAR(events[k][i].iMaximum, crossing + 32, 2);
      EXPECT_NEAR(events[k][i].iInitialContact, crossing + 64, 2);
      EXPECT_NEAR(events[k][i].iToeOff, crossing - 32, 2);
      EXPECT_EQ(events[k][i].iMinimumBefore, events[k][i].iToeOff);
      EXPECT_GE(events[k][i].iStanceAfter, events[k][i].iInitialContact);
    }
  }
}

// A step matched 5 samples before the pre-swing minimum, where the rate still
// falls, gets the same swing events as one matched on the rising rate.
TEST(AnkleTrackEvents, AStepMatchedWhereTheRateStillFallsFindsItsSwing) {
  qumo::testing::AnkleRecording recording(kRecordingSamples, false, false, SwingRate(1.0));
  qumo::AnkleTrack track(recording.set());
  track.CheckRequirements();
  std::vector<qumo::AnkleTrack::Step> steps = Steps(1.0);
  const std::vector<qumo::AnkleTrack::Step> onTheRise = steps;
  for (int i : {2, 5}) {
    steps[i].iStep = static_cast<int>((i + 1 - 0.25) * 128.0) - 5;  // the minimum lies at 0.75 of a cycle
  }
  track.steps[qumo::AnkleTrack::Left] = steps;
  track.steps[qumo::AnkleTrack::Right] = onTheRise;
  track.DetectStepEvents(4);
  for (int i : {2, 5}) {
    const qumo::AnkleTrack::Step& moved = track.steps[qumo::AnkleTrack::Left][i];
    const qumo::AnkleTrack::Step& reference = track.steps[qumo::AnkleTrack::Right][i];
    EXPECT_NEAR(moved.iMaximum, reference.iMaximum, 1);
    EXPECT_NEAR(moved.iToeOff, reference.iToeOff, 1);
    EXPECT_NEAR(moved.iInitialContact, reference.iInitialContact, 1);
    EXPECT_NEAR(moved.iStanceAfter, reference.iStanceAfter, 1);
    EXPECT_NEAR(moved.iMaximum, (i + 1) * 128 + 32, 2);
  }
}

// The swing rate with the shank held still before `stillUntil` (samples).
arma::mat SwingAfterStanding(arma::uword stillUntil) {
  arma::mat g = SwingRate(1.0);
  g.rows(0, stillUntil - 1).zeros();
  return g;
}

// Steps matched where the shank stands still never rise into a swing: they
// are dropped, the steps on swings kept in order.
TEST(AnkleTrackEvents, AStepWithoutASwingIsDropped) {
  const arma::uword stillUntil = 2 * 128 + 64;
  qumo::testing::AnkleRecording recording(kRecordingSamples, false, false, SwingAfterStanding(stillUntil));
  qumo::AnkleTrack track(recording.set());
  track.CheckRequirements();
  std::vector<qumo::AnkleTrack::Step> steps = Steps(1.0);  // the first two lie in the standing
  qumo::AnkleTrack::Step standing;
  standing.iStep = 64;
  steps.insert(steps.begin(), standing);
  std::vector<int> onSwings;
  for (const qumo::AnkleTrack::Step& step : steps) {
    if (step.iStep > static_cast<int>(stillUntil)) onSwings.push_back(step.iStep);
  }
  ASSERT_EQ(onSwings.size(), 6u);
  track.steps[qumo::AnkleTrack::Left] = steps;
  track.steps[qumo::AnkleTrack::Right] = Steps(1.0);
  track.DetectStepEvents(4);
  std::vector<int> kept;
  for (const qumo::AnkleTrack::Step& step : track.steps.at(qumo::AnkleTrack::Left)) {
    kept.push_back(step.iStep);
    EXPECT_GT(step.iInitialContact, step.iMaximum);
    EXPECT_GT(step.iMaximum, step.iToeOff);
  }
  EXPECT_EQ(kept, onSwings);
  EXPECT_EQ(track.steps.at(qumo::AnkleTrack::Right).size(), 6u);
}

// A stretch of the gyroscope that is not a number: the steps matched there
// have no swing peak and are dropped like those of a still shank.
TEST(AnkleTrackEvents, AStepWhoseRateIsNotANumberIsDropped) {
  arma::mat g = SwingRate(1.0);
  g.rows(0, 2 * 128 + 63).fill(arma::datum::nan);
  qumo::testing::AnkleRecording recording(kRecordingSamples, false, false, g);
  qumo::AnkleTrack track(recording.set());
  track.CheckRequirements();
  track.steps[qumo::AnkleTrack::Left] = Steps(1.0);
  track.steps[qumo::AnkleTrack::Right] = Steps(1.0);
  track.DetectStepEvents(4);
  const auto& kept = track.steps.at(qumo::AnkleTrack::Left);
  EXPECT_GE(kept.size(), 4u);
  EXPECT_LT(kept.size(), 7u);
  for (const qumo::AnkleTrack::Step& step : kept) {
    EXPECT_GT(step.iStep, 2 * 128 + 64);
  }
}

TEST(AnkleTrackEvents, ALegWhoseStepsAllLieInStandingHasNoSteps) {
  qumo::testing::AnkleRecording recording(kRecordingSamples, false, false, SwingAfterStanding(kRecordingSamples));
  qumo::AnkleTrack track(recording.set());
  track.CheckRequirements();
  track.steps[qumo::AnkleTrack::Left] = Steps(1.0);
  track.steps[qumo::AnkleTrack::Right] = Steps(1.0);
  const qumo::Message message = qumo::testing::ThrownMessage([&] { track.DetectStepEvents(4); });
  EXPECT_EQ(message.code, qumo::INSUFFICIENT_STEPS_DETECTED);
  EXPECT_EQ(message.specificMessage, "No steps detected for Left Ankle");
}

TEST(AnkleTrackEvents, ASideWithoutStepsIsACodedMessage) {
  qumo::testing::AnkleRecording recording(kRecordingSamples, false, false, SwingRate(1.0));
  qumo::AnkleTrack track(recording.set());
  track.CheckRequirements();
  track.steps[qumo::AnkleTrack::Left] = Steps(1.0);
  EXPECT_EQ(qumo::testing::ThrownMessage([&] { track.DetectStepEvents(4); }).code, qumo::INSUFFICIENT_STEPS_DETECTED);
}

}  // namespace
