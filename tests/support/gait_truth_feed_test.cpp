#include "support/gait_truth_feed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <armadillo>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "numeric/quaternion.h"
#include "recording/monitor_set.h"
#include "support/motion_simulator_scenarios.h"
#include "support/sensor_noise.h"

namespace qumo::testing {
namespace {

struct FedWalk {
  SimulatedRecording walk;
  std::unique_ptr<GaitRun> run;
  std::unique_ptr<gt::GaitTrack> track;
};

FedWalk Feed(const WalkingSettings& settings, bool noisy = false) {
  FedWalk fed;
  SimulationSettings simulation;
  simulation.seed = settings.seed;
  if (noisy) {
    simulation.errors = WalkNoise();
  }
  fed.walk = Simulate(WalkingScenario(settings), simulation);
  fed.run = OpenSimulatedWalk(fed.walk, false);
  fed.track = TruthFedGaitTrack(*fed.run, fed.walk.truth);
  return fed;
}

WalkingSettings TwoPasses(std::uint64_t seed) {
  WalkingSettings s;
  s.passes = 2;
  s.stridesPerPass = 4;
  s.quietStanding = 3.0;
  s.seed = seed;
  return s;
}

// Samples in the middle half of a stance period.
arma::uvec MiddleHalf(const gt::Segment& p) {
  const int quarter = (p.last - p.first) / 4;
  return arma::regspace<arma::uvec>(p.first + quarter, p.last - quarter);
}

// Stance periods: the flat phases in upsampled samples, in order, each inside
// its phase; every step lies between two of them.
TEST(TruthFedGaitTrack, StancePeriodsAreTheFlatPhasesInUpsampledSamples) {
  const FedWalk fed = Feed(TwoPasses(1));
  const gt::GaitTrack& track = *fed.track;
  ASSERT_EQ(track.sampleRate, 640.0);
  const auto n = static_cast<int>(track.epochDays.n_elem);
  for (int f = 0; f < 2; ++f) {
    const gt::Foot& foot = track.feet[f];
    std::size_t flats = 0;
    for (const FootFlatTruth& flat : fed.walk.truth.footFlats) {
      flats += static_cast<int>(flat.foot) == f;
    }
    ASSERT_EQ(foot.iSegments.size(), flats);
    for (std::size_t k = 0; k < foot.iSegments.size(); ++k) {
      const gt::Segment& p = foot.iSegments[k];
      EXPECT_LE(p.first, p.last);
      EXPECT_EQ(p.firstRaw, p.first);
      EXPECT_EQ(p.lastRaw, p.last);
      EXPECT_GE(p.first, 0);
      EXPECT_LT(p.last, n);
      if (k > 0) {
        EXPECT_GT(p.first, foot.iSegments[k - 1].last);
      }
      // The upsampled gyroscope is still in the middle of each period.
      EXPECT_LT(arma::abs(foot.gyroscopes.rows(MiddleHalf(p))).max(), 1e-3) << k;
    }
    ASSERT_EQ(foot.iSteps.size() + 1, foot.iSegments.size());
    for (std::size_t k = 0; k < foot.iSteps.size(); ++k) {
      EXPECT_LT(foot.iSegments[k].last, foot.iSteps[k]);
      EXPECT_LT(foot.iSteps[k], foot.iSegments[k + 1].first);
      // The swing is fast there.
      EXPECT_GT(arma::norm(foot.gyroscopes.row(foot.iSteps[k])), 1.0) << k;
    }
  }
}

// Strides pair each left step with the next right step; each step sits in
// its transition between consecutive stance periods of its foot, which hold
// the truth toe-off and contact of its swing.
TEST(TruthFedGaitTrack, StridesPairEachLeftStepWithTheFollowingRightStep) {
  for (const bool rightFirst : {true, false}) {
    WalkingSettings settings = TwoPasses(2);
    settings.rightFootFirst = rightFirst;
    const FedWalk fed = Feed(settings);
    const gt::GaitTrack& track = *fed.track;
    const std::vector<int>& left = track.feet[0].iSteps;
    const std::vector<int>& right = track.feet[1].iSteps;
    // Every left step but one not followed by a right step.
    const std::size_t expected = left.size() - (left.back() > right.back() ? 1 : 0);
    ASSERT_EQ(track.strides.size(), expected) << rightFirst;
    for (std::size_t i = 0; i < track.strides.size(); ++i) {
      const gt::Stride& stride = track.strides[i];
      ASSERT_EQ(stride.size(), 2u);
      EXPECT_LT(stride[0].iStep, stride[1].iStep);
      if (i + 1 < track.strides.size()) {
        EXPECT_LT(stride[1].iStep, track.strides[i + 1][0].iStep);
        EXPECT_EQ(stride[0].iNextStepDetected, track.strides[i + 1][0].iStep);
        EXPECT_EQ(stride[1].iNextStepDetected, track.strides[i + 1][1].iStep);
      }
      for (int f = 0; f < 2; ++f) {
        const gt::Step& step = stride[f];
        const std::vector<gt::Segment>& periods = track.feet[f].iSegments;
        const std::vector<int>& steps = track.feet[f].iSteps;
        const auto k = static_cast<std::size_t>(std::find(steps.begin(), steps.end(), step.iStep) - steps.begin());
        ASSERT_LT(k, steps.size());
        EXPECT_EQ(step.iNextStepDetected, k + 1 < steps.size() ? steps[k + 1] : -1);
        EXPECT_EQ(step.stanceBefore.first, periods[k].first);
        EXPECT_EQ(step.stanceBefore.last, periods[k].last);
        EXPECT_EQ(step.stanceAfter.first, periods[k + 1].first);
        EXPECT_EQ(step.stanceAfter.last, periods[k + 1].last);
        EXPECT_EQ(step.iTransitionStart, step.stanceBefore.last);
        EXPECT_EQ(step.iTransitionEnd, step.stanceAfter.first);
        EXPECT_LT(step.iTransitionStart, step.iStep);
        EXPECT_LT(step.iStep, step.iTransitionEnd);
        EXPECT_EQ(step.valid, 0u);
        // Toe-off and contact of the truth swing inside the transition.
        bool found = false;
        for (const StepTruth& truth : fed.walk.truth.steps) {
          if (static_cast<int>(truth.foot) == f && std::lround(truth.midSwing * 640.0) == step.iStep) {
            found = true;
            EXPECT_LT(step.iTransitionStart / 640.0, truth.toeOff);
            EXPECT_GT(step.iTransitionEnd / 640.0, truth.initialContact);
          }
        }
        EXPECT_TRUE(found);
      }
    }
  }
}

// The stride criteria come first, as stride assembly appends them.
TEST(TruthFedGaitTrack, AppendsTheFourteenStrideCriteria) {
  const FedWalk fed = Feed(TwoPasses(3));
  const std::vector<gt::ValidityFlag> flags = {
      gt::NO_RIGHT_STEP,           gt::LEFT_STEP_IN_STILL,     gt::RIGHT_STEP_IN_STILL,     gt::NO_STILL_BEFORE_LEFT,
      gt::NO_STILL_AFTER_LEFT,     gt::NO_STILL_BEFORE_RIGHT,  gt::NO_STILL_AFTER_RIGHT,    gt::STILL_TOO_SHORT,
      gt::TRANSITION_TOO_SHORT,    gt::TRANSITION_TOO_LONG,    gt::LEFT_TO_RIGHT_TOO_SHORT, gt::LEFT_TO_RIGHT_TOO_LONG,
      gt::RIGHT_ENDED_BEFORE_LEFT, gt::LEFT_ENDED_BEFORE_RIGHT};
  ASSERT_EQ(fed.track->validityCriteria.size(), flags.size());
  for (std::size_t c = 0; c < flags.size(); ++c) {
    EXPECT_EQ(fed.track->validityCriteria[c].flag, flags[c]) << c;
  }
  EXPECT_EQ(fed.track->validityCriteria[7].description, "Still (foot flat) duration $<$ 0.00 s");
  EXPECT_EQ(fed.track->validityCriteria[11].description, "Left-to-right duration between detected steps $>$ 5.50 s");
}

// Orientation: unit rows at the analyser's rate that match the recording's
// orientation at its samples and, with the upsampled accelerometer, give
// gravity alone in the middle of every stance period (the earth-frame
// acceleration stage then reads 9.806 - 9.8066 vertically), also with a
// reversed sensor and with noise.
TEST(TruthFedGaitTrack, OrientationIsTheRecordingsUpsampledAndAgreesWithTheAccelerometer) {
  WalkingSettings reversed = TwoPasses(4);
  reversed.reversedFootSensor = Foot::Right;
  reversed.toeOutAngle = 10.0;
  for (const bool noisy : {false, true}) {
    for (const WalkingSettings& settings : {TwoPasses(4), reversed}) {
      SCOPED_TRACE(std::string(noisy ? "noisy" : "noise-free") + (settings.reversedFootSensor ? " reversed" : ""));
      const FedWalk fed = Feed(settings, noisy);
      gt::GaitTrack& track = *fed.track;
      track.EstimateEarthAccelerations();
      for (int f = 0; f < 2; ++f) {
        const gt::Foot& foot = track.feet[f];
        ASSERT_EQ(foot.orientation.n_rows, track.epochDays.n_elem);
        ASSERT_EQ(foot.orientation.n_cols, 4u);
        const arma::vec norms = arma::sqrt(arma::sum(arma::square(foot.orientation), 1));
        EXPECT_LT(arma::abs(norms - 1.0).max(), 1e-12);
        const arma::mat& recorded = fed.walk.sensors[f].orientation;
        // The upsampling filter does not pass exactly through the samples
        // in fast rotation (seen up to 1 - 9.3e-5, about 1.6 degrees).
        double worst = 0.0;
        for (arma::uword j = 0; j < recorded.n_rows; ++j) {
          const double d = std::abs(arma::dot(foot.orientation.row(5 * j), recorded.row(j)));
          worst = std::max(worst, 1.0 - d);
        }
        EXPECT_LT(worst, 2e-4);
        const arma::rowvec expected{0.0, 0.0, kRecordingGravity - qumo::kGravity};
        for (const gt::Segment& p : foot.iSegments) {
          const arma::mat a = foot.accelerationEarthFrame.rows(MiddleHalf(p));
          // With noise, the mean over the middle of the period.
          if (noisy) {
            EXPECT_LT(arma::abs(arma::mean(a, 0) - expected).max(), 0.05) << p.first;
            continue;
          }
          // The upsampling filter of the signals and of the orientation rings
          // into the stance after the swing and the impact by a few mm/s2
          // (seen up to 0.007 in magnitude, 0.0034 horizontally).
          const arma::vec magnitude = arma::sqrt(arma::sum(arma::square(foot.accelerometers.rows(MiddleHalf(p))), 1));
          EXPECT_LT(arma::abs(a.cols(0, 1)).max(), 5e-3) << p.first;
          EXPECT_LT(arma::abs(a.col(2) - expected(2)).max(), 1e-2) << p.first;
          EXPECT_LT(arma::abs(a.col(2) - (magnitude - 9.8066)).max(), 1e-6) << p.first;
        }
      }
    }
  }
}

TEST(TruthFedGaitTrack, RefusesATruthWithoutFlatPhases) {
  const SimulatedRecording walk = Simulate(WalkingScenario(TwoPasses(5)), {});
  const std::unique_ptr<GaitRun> run = OpenSimulatedWalk(walk, false);
  GroundTruth truth = walk.truth;
  truth.footFlats.clear();
  EXPECT_THROW(TruthFedGaitTrack(*run, truth), std::invalid_argument);
}

}  // namespace
}  // namespace qumo::testing
