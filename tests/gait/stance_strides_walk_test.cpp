#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gait/gait_track.h"
#include "support/gait_recording.h"
#include "support/motion_simulator_scenarios.h"
#include "support/two_pass_walks.h"

namespace qumo::gt {
namespace {

constexpr double kWidening = 0.02;  // s a stance period may reach beyond a true foot flat phase

// Two straight passes of 15 strides with a 180-degree turn between them, run
// through the stages up to stride assembly.
struct WalkThroughStrides {
  testing::GroundTruth truth;
  std::unique_ptr<testing::GaitRun> run;
  std::unique_ptr<GaitTrack> track;

  explicit WalkThroughStrides(const testing::WalkCase& c) {
    const testing::SimulatedRecording recording =
        Simulate(testing::TwoPassWalkScenario(c), testing::TwoPassWalkSimulation(c));
    truth = recording.truth;
    run = testing::OpenSimulatedWalk(recording);
    track = std::make_unique<GaitTrack>(*run->monitorSet);
    track->ValidateData();
    track->Upsample();
    track->derived = GaitTrackDerived::Of(track->settings, track->sampleRate);
    track->DetectInitialSteps();
    track->DetectTemplateSteps();
    track->FindStancePeriods();
    track->FindStrides();
  }

  double Seconds(int sample) const { return sample / track->sampleRate; }
};

class StanceAndStridesOnAWalk : public ::testing::TestWithParam<testing::WalkCase> {};

// Every true foot flat phase between two detected steps of its foot holds
// exactly one stance period, and no period reaches beyond a phase by more
// than the widening.
TEST_P(StanceAndStridesOnAWalk, OneStancePeriodPerFootFlatPhase) {
  const WalkThroughStrides walk(GetParam());
  ASSERT_FALSE(walk.truth.footFlats.empty());
  for (int f = 0; f < 2; ++f) {
    SCOPED_TRACE(f == 0 ? "left" : "right");
    const std::vector<int>& steps = walk.track->feet[f].iSteps;
    const std::vector<Segment>& periods = walk.track->feet[f].iSegments;
    ASSERT_GE(steps.size(), 2u);
    std::vector<testing::FootFlatTruth> phases;
    for (const testing::FootFlatTruth& phase : walk.truth.footFlats) {
      if (static_cast<int>(phase.foot) == f) phases.push_back(phase);
    }
    const auto inside = [&](const Segment& period, const testing::FootFlatTruth& phase) {
      return phase.start - kWidening <= walk.Seconds(period.first) &&
             walk.Seconds(period.last) <= phase.end + kWidening;
    };
    int checked = 0;
    for (const testing::FootFlatTruth& phase : phases) {
      const bool stepBefore = walk.Seconds(steps.front()) < phase.start;
      const bool stepAfter = walk.Seconds(steps.back()) > phase.end;
      if (!stepBefore || !stepAfter) continue;
      const auto held =
          std::count_if(periods.begin(), periods.end(), [&](const Segment& period) { return inside(period, phase); });
      EXPECT_EQ(held, 1) << "foot flat " << phase.start << " - " << phase.end << " s";
      ++checked;
    }
    EXPECT_GE(checked, 30);
    for (const Segment& period : periods) {
      const bool inPhase = std::any_of(phases.begin(), phases.end(),
                                       [&](const testing::FootFlatTruth& phase) { return inside(period, phase); });
      EXPECT_TRUE(inPhase) << "period " << walk.Seconds(period.first) << " - " << walk.Seconds(period.last) << " s";
    }
  }
}

// Within the straight passes, every true left step followed by a right step
// gives one stride made of the detected steps of those two swings. Step
// detection may miss the very first or last swing of a foot; a pair with such
// a swing has no steps to pair.
TEST_P(StanceAndStridesOnAWalk, OneStridePerLeftStepFollowedByARightStep) {
  const WalkThroughStrides walk(GetParam());
  std::vector<testing::StepTruth> steps = walk.truth.steps;
  std::sort(steps.begin(), steps.end(), [](const testing::StepTruth& a, const testing::StepTruth& b) {
    return a.initialContact < b.initialContact;
  });
  const auto turning = [&](const testing::StepTruth& step) {
    return std::any_of(walk.truth.turns.begin(), walk.truth.turns.end(), [&](const testing::TurnTruth& turn) {
      return step.toeOff <= turn.end && turn.start <= step.initialContact;
    });
  };
  const auto inSwing = [&](int sample, const testing::StepTruth& step) {
    return step.toeOff <= walk.Seconds(sample) && walk.Seconds(sample) <= step.initialContact;
  };
  const auto detected = [&](const testing::StepTruth& step) {
    const std::vector<int>& detections = walk.track->feet[static_cast<int>(step.foot)].iSteps;
    return std::any_of(detections.begin(), detections.end(), [&](int sample) { return inSwing(sample, step); });
  };
  int expected = 0;
  int undetected = 0;
  for (std::size_t k = 0; k + 1 < steps.size(); ++k) {
    const testing::StepTruth& left = steps[k];
    const testing::StepTruth& right = steps[k + 1];
    if (left.foot != testing::Foot::Left || right.foot != testing::Foot::Right || turning(left) || turning(right)) {
      continue;
    }
    if (!detected(left) || !detected(right)) {
      ++undetected;
      continue;
    }
    ++expected;
    const auto matches = std::count_if(
        walk.track->strides.begin(), walk.track->strides.end(),
        [&](const Stride& stride) { return inSwing(stride[0].iStep, left) && inSwing(stride[1].iStep, right); });
    EXPECT_EQ(matches, 1) << "left contact at " << left.initialContact << " s, right at " << right.initialContact
                          << " s";
  }
  EXPECT_GE(expected, 27);
  EXPECT_LE(undetected, 1);
}

INSTANTIATE_TEST_SUITE_P(Walks, StanceAndStridesOnAWalk, ::testing::ValuesIn(testing::TwoPassWalkCases()),
                         [](const auto& info) { return testing::WalkCaseName(info.param); });

}  // namespace
}  // namespace qumo::gt
