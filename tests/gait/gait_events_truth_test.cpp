// Step trajectories, toe-off, initial contact and mid-swing of simulated
// walks against their truth. The analyser gets the truth stance periods,
// strides and the recording's orientation (TruthFedGaitTrack) and either
// each foot sensor's exact velocity, zero in its stance periods as the
// velocity stages leave it, or the velocities those stages estimate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/units.h"
#include "gait/gait_track.h"
#include "gait/truth_fed_walk.h"
#include "support/gait_event_definitions.h"
#include "support/seeds.h"

namespace qumo::gt {
namespace {

struct EventWalk {
  std::string name;
  testing::WalkingSettings settings;
};

std::vector<EventWalk> EventWalks() {
  std::vector<EventWalk> walks;
  for (const std::uint64_t seed : qumo::testing::Seeds(5)) {
    testing::WalkingSettings straight;
    straight.seed = seed;
    straight.quietStanding = 3.0;
    walks.push_back({"walking seed " + std::to_string(seed), straight});
    testing::WalkingSettings turns = straight;
    turns.passes = 3;
    turns.stridesPerPass = 3;
    walks.push_back({"walking-turns seed " + std::to_string(seed), turns});
    testing::WalkingSettings toeOut = straight;
    toeOut.toeOutAngle = 15.0;
    walks.push_back({"toe-out 15 degrees seed " + std::to_string(seed), toeOut});
  }
  return walks;
}

// Trajectories: floor level at both ends, the footprints' distance within
// 1 % of it, the truth swing height within 1 cm and the feet's toe-out
// within 1 degree; `scale` widens the bounds for noisy sensors.
void ExpectTrajectoriesFollowTheTruth(const testing::TruthFedWalk& fed, double scale) {
  const GaitTrack& track = *fed.track;
  const testing::GroundTruth& truth = fed.walk.truth;
  const double fs = track.sampleRate;
  for (std::size_t i = 0; i < track.strides.size(); ++i) {
    for (int f = 0; f < 2; ++f) {
      SCOPED_TRACE("stride " + std::to_string(i) + " foot " + std::to_string(f));
      const Step& step = track.strides[i][f];
      const arma::uword n = step.position.n_rows;
      const testing::FootFlatTruth& before = testing::FlatAt(truth, f, step.iTransitionStart, fs);
      const testing::FootFlatTruth& after = testing::FlatAt(truth, f, step.iTransitionEnd, fs);
      EXPECT_EQ(step.position(0, 2), 0.0);
      EXPECT_EQ(step.position(n - 1, 2), 0.0);
      const double length = std::hypot(after.x - before.x, after.y - before.y);
      EXPECT_NEAR(arma::norm(step.position.row(n - 1)), length, 0.01 * scale * length);
      EXPECT_NEAR(step.position.col(2).max(), testing::TruthOf(truth, f, step.iStep, fs).swingHeight, 0.01 * scale);
      const testing::ToeOutTruth toeOut = testing::TruthToeOut(truth, f, step, fs);
      EXPECT_NEAR(testing::Wrapped(step.toeOutAngleStart - toeOut.start), 0.0, scale * kRadiansPerDegree);
      EXPECT_NEAR(testing::Wrapped(step.toeOutAngleEnd - toeOut.end), 0.0, scale * kRadiansPerDegree);
    }
  }
}

// Events against their definitions on the exact pitch, within 3 samples;
// mid-swing within 5 samples of the truth's fastest forward speed; stride
// durations within 25 ms of the truth, RMS below 10 ms.
void ExpectEventsFollowTheirDefinitions(const testing::TruthFedWalk& fed) {
  const GaitTrack& track = *fed.track;
  const testing::GroundTruth& truth = fed.walk.truth;
  const double fs = track.sampleRate;
  std::vector<double> durationErrors;
  for (std::size_t i = 0; i < track.strides.size(); ++i) {
    for (int f = 0; f < 2; ++f) {
      SCOPED_TRACE("stride " + std::to_string(i) + " foot " + std::to_string(f));
      const Step& step = track.strides[i][f];
      const testing::StepTruth& swing = testing::TruthOf(truth, f, step.iStep, fs);
      // The toe-off window starts after the other foot's previous toe-off.
      const arma::vec pitch =
          testing::ExactStepPitch(fed.exactOrientation[f], step.iTransitionStart, step.iTransitionEnd);
      int previousOther = -1;
      if (f == 1) {
        previousOther = track.strides[i][0].iToeOff;
      } else if (i > 0) {
        previousOther = track.strides[i - 1][1].iToeOff;
      }
      const int L = std::max(0, previousOther - step.iTransitionStart + 1);
      const int toeOff = step.iTransitionStart + testing::ToeOffByDefinition(pitch, L);
      EXPECT_NEAR(step.iToeOff, toeOff, 3);
      const int contactTruth = static_cast<int>(std::lround(swing.initialContact * fs));
      const int contact =
          step.iTransitionStart + testing::InitialContactByDefinition(pitch, toeOff - step.iTransitionStart,
                                                                      contactTruth - step.iTransitionStart);
      // In a turn the forward velocity, taken along the chord of the step,
      // ends the contact window early (up to 86 samples before the
      // smallest pitch): the contact is checked on straight steps only.
      const bool straight = !testing::InTurn(truth, step, fs);
      if (straight) {
        EXPECT_NEAR(step.iInitialContact, contact, 3);
      }
      EXPECT_NEAR(step.iMidswing, swing.fastestForward * fs, 5.0);

      // Stride duration: to the foot's next contact.
      if (straight && i + 1 < track.strides.size() && step.iNextStepDetected == track.strides[i + 1][f].iStep &&
          !testing::InTurn(truth, track.strides[i + 1][f], fs)) {
        const testing::StepTruth& next = testing::TruthOf(truth, f, track.strides[i + 1][f].iStep, fs);
        const double duration = (track.strides[i + 1][f].iInitialContact - step.iInitialContact) / fs;
        durationErrors.push_back(duration - (next.initialContact - swing.initialContact));
        EXPECT_NEAR(durationErrors.back(), 0.0, 0.025);
      }
    }
  }
  ASSERT_FALSE(durationErrors.empty());
  EXPECT_LT(std::sqrt(arma::mean(arma::square(arma::vec(durationErrors)))), 0.010);
}

// Toe-off, initial contact and mid-swing; every stride keeps its toe-offs
// in order.
void DetectEvents(GaitTrack& track) {
  const std::size_t candidates = track.strides.size();
  ASSERT_GE(candidates, 3u);
  track.DetectToeOff();
  ASSERT_EQ(track.strides.size(), candidates);
  track.DetectInitialContact();
  track.DetectMidswing();
}

// Each foot sensor's exact velocity in place of the velocity stages.
TEST(GaitEventsAgainstTruth, TrajectoriesAndEventsOfSimulatedWalks) {
  for (const EventWalk& w : EventWalks()) {
    SCOPED_TRACE(w.name);
    testing::TruthFedWalk fed = testing::FeedWalk(w.settings, false, false);
    testing::UseExactVelocities(fed);
    fed.track->CalculateStepTrajectories();
    DetectEvents(*fed.track);
    ExpectTrajectoriesFollowTheTruth(fed, 1.0);
    ExpectEventsFollowTheirDefinitions(fed);
  }
}

// The velocities estimated from the accelerometer by the earth-frame
// acceleration, velocity and backward-sensor stages, noise-free and with
// accelerometer and gyroscope noise: the same figures, the trajectory bounds
// doubled with noise.
TEST(GaitEventsAgainstTruth, TrajectoriesAndEventsFromEstimatedVelocities) {
  for (const bool noisy : {false, true}) {
    for (const EventWalk& w : EventWalks()) {
      SCOPED_TRACE(std::string(noisy ? "noisy " : "noise-free ") + w.name);
      testing::TruthFedWalk fed = testing::FeedWalk(w.settings, noisy, false);
      testing::RunVelocityAndTrajectoryStages(*fed.track);
      DetectEvents(*fed.track);
      ExpectTrajectoriesFollowTheTruth(fed, noisy ? 2.0 : 1.0);
      ExpectEventsFollowTheirDefinitions(fed);
    }
  }
}

// With the events in place, the validation stages pass every stride of
// straight walking.
TEST(GaitEventsAgainstTruth, StraightWalkingStridesAreAllValid) {
  for (const std::uint64_t seed : qumo::testing::Seeds(5)) {
    SCOPED_TRACE(seed);
    testing::WalkingSettings settings;
    settings.seed = seed;
    settings.quietStanding = 3.0;
    testing::TruthFedWalk fed = testing::FeedWalk(settings, false, false);
    testing::UseExactVelocities(fed);
    GaitTrack& track = *fed.track;
    track.CalculateStepTrajectories();
    track.DetectToeOff();
    track.DetectInitialContact();
    track.DetectMidswing();
    track.ValidateStrides();
    track.LinkStrides();
    track.ValidateGaitCycleIntervals();
    for (std::size_t i = 0; i < track.strides.size(); ++i) {
      EXPECT_EQ(track.strides[i][0].valid, 0u) << i;
      EXPECT_EQ(track.strides[i][1].valid, 0u) << i;
    }
  }
}

}  // namespace
}  // namespace qumo::gt
