// Decisions of the template step detector on hand-made templates and
// histories, whose errors are exact: with a zero template mean, unit scale
// and weight w, a history root r gives the error w r^2.
#include <gtest/gtest.h>

#include <cmath>

#include "realtime/gait_engine_implementation.h"
#include "support/log_capture.h"
#include "support/realtime_samples.h"

namespace qumo::realtime::gait {
namespace {

constexpr int kTemplateLength = 11;
constexpr int kCycle = 100;
constexpr int kDelay = 8;

class TemplateDecisions {
 public:
  // Left template weight `weight`; the right template never decides.
  explicit TemplateDecisions(double weight, GaitEngineSettings settings = {}) : engine_(settings) {
    EXPECT_EQ(engine_.InitializeState(128, 0, 1, -1, -1, -1), 0);
    for (int call = 0; call < 200; ++call) {
      EXPECT_EQ(engine_.ProcessSample(testing::StillSamples(2)), 0);
    }
    DetectStepsTemplateInfo& info = engine_.detectStepsTemplateInfo;
    for (int side = 0; side < 2; ++side) {
      for (int k = 0; k < 4; ++k) {
        info.average[side][k].zeros(kTemplateLength);
        info.sigma[side][k] = arma::vec(kTemplateLength, arma::fill::value(side == 0 ? weight : 0.0));
        info.scale[side][k] = 1.0;
      }
      info.templateAvailable[side] = true;
      info.gaitCycleSamples[side] = kCycle;
      info.templateDelay[side] = kDelay;
    }
  }

  // Sets every history value to the root `root`, then runs the detector on
  // the stretch ending one sample before the newest at the next sample.
  void Next(double root) {
    DetectStepsTemplateInfo& info = engine_.detectStepsTemplateInfo;
    for (int k = 0; k < 4; ++k) {
      for (std::size_t i = 0; i < info.magnitudes[k].size(); ++i) {
        info.magnitudes[k].At(i) = root * root;
        info.magnitudeRoots[k].At(i) = root;
      }
    }
    engine_.upsampledCount += 1;
    engine_.DetectStepsTemplate(-1);
  }

  int TemplateSample() const {
    return engine_.upsampledCount - engine_.upsampleInfo.delay - engine_.detectStepsTemplateInfo.templateFilterDelay;
  }

  GaitTrackImplementation engine_;
};

TEST(GaitTrackTemplateSteps, ErrorsAtTheLimitsNeitherMatchNorDecide) {
  // Error exactly 1.0 is no minimum: the decision at 4.0 finds none.
  TemplateDecisions atMatch(1.0);
  atMatch.Next(1.0);
  EXPECT_EQ(atMatch.engine_.detectStepsTemplateInfo.lastStepError[0], 1000000.0);
  atMatch.Next(2.0);
  EXPECT_EQ(atMatch.engine_.detectStepsTemplateInfo.lastStepError[0], 100.0);
  EXPECT_TRUE(atMatch.engine_.unpairedStepsL.empty());
  // Error exactly 2.0 decides nothing: the minimum of 0.5 stays.
  TemplateDecisions atDecision(2.0);
  atDecision.engine_.detectStepsTemplateInfo.iLastStep[0] = -10000;
  atDecision.Next(0.5);
  for (int i = 0; i < 20; ++i) {
    atDecision.Next(1.0);
  }
  EXPECT_EQ(atDecision.engine_.detectStepsTemplateInfo.lastStepError[0], 0.5);
  EXPECT_TRUE(atDecision.engine_.unpairedStepsL.empty());
}

TEST(GaitTrackTemplateSteps, AcceptanceNeedsTheStepIntervalAndAWholeWindow) {
  const struct {
    const char* name;
    int sinceLastStep;  // samples from the last step to the minimum
    bool accepted;
  } cases[] = {
      {"interval of exactly 0.75 s", 480, false},
      {"interval of 481 samples", 481, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemplateDecisions decisions(2.0);
    DetectStepsTemplateInfo& info = decisions.engine_.detectStepsTemplateInfo;
    const int minimum = decisions.TemplateSample() + 1 - 1;  // compared stretch of the next call
    info.iLastStep[0] = minimum - c.sinceLastStep;
    decisions.Next(0.5);
    EXPECT_EQ(info.iNextStep[0], minimum);
    decisions.Next(1.5);
    EXPECT_EQ(decisions.engine_.unpairedStepsL.size(), c.accepted ? 1u : 0u);
    EXPECT_EQ(info.lastStepError[0], 100.0);
    EXPECT_EQ(info.newTemplateStep[0], c.accepted);
    if (c.accepted) {
      const Step& step = decisions.engine_.unpairedStepsL.Newest();
      EXPECT_EQ(step.side, 0);
      EXPECT_EQ(step.valid, 0);
      EXPECT_EQ(step.itStep, minimum - kDelay);
      EXPECT_EQ(step.iLastStep, minimum - c.sinceLastStep - kDelay);
      EXPECT_EQ(step.iStart, minimum - 3 * kCycle);
      EXPECT_EQ(step.iEnd, minimum);
      EXPECT_EQ(step.templateError, 0.5);
      EXPECT_EQ(step.acceleration.n_rows, 3u * kCycle);
      EXPECT_EQ(step.magnitudes.n_rows, 3u * kCycle);
      EXPECT_EQ(step.templateAverage.n_rows, static_cast<arma::uword>(kTemplateLength));
      EXPECT_TRUE(step.armGyro.is_empty() && step.trunkOrientation.is_empty());
      EXPECT_EQ(info.iLastStep[0], minimum);
      EXPECT_EQ(decisions.engine_.stepCount, 1);
    }
  }
}

TEST(GaitTrackTemplateSteps, NoStepBeforeThreeCyclesOfHistory) {
  TemplateDecisions decisions(2.0);
  DetectStepsTemplateInfo& info = decisions.engine_.detectStepsTemplateInfo;
  // The minimum at sample t lies less than three cycles after sample 0.
  info.gaitCycleSamples[0] = (decisions.TemplateSample() + 1) / 3 + 1;
  info.iLastStep[0] = -10000;
  decisions.Next(0.5);
  decisions.Next(1.5);
  EXPECT_TRUE(decisions.engine_.unpairedStepsL.empty());
  EXPECT_EQ(info.lastStepError[0], 100.0);
}

TEST(GaitTrackTemplateSteps, WindowBeyondTheHistoryIsCutAndMarked) {
  GaitEngineSettings settings;
  settings.historyDuration = 1.0;  // 640 upsampled values
  TemplateDecisions decisions(2.0, settings);
  DetectStepsTemplateInfo& info = decisions.engine_.detectStepsTemplateInfo;
  // Three cycles of 250 reach back 750 samples from the minimum, beyond the
  // oldest value held.
  info.gaitCycleSamples[0] = 250;
  info.iLastStep[0] = -10000;
  decisions.Next(0.5);
  decisions.Next(1.5);
  ASSERT_EQ(decisions.engine_.unpairedStepsL.size(), 1u);
  const Step& step = decisions.engine_.unpairedStepsL.Newest();
  EXPECT_EQ(step.valid, 4);
  const int oldest = decisions.engine_.upsampledCount - decisions.engine_.upsampleInfo.delay - 639;
  EXPECT_EQ(step.iStart, oldest);
  EXPECT_EQ(step.acceleration.n_rows, static_cast<arma::uword>(step.iEnd - step.iStart));
}

TEST(GaitTrackTemplateSteps, FailedUpsampledStepIsReportedAndTheOthersStillRun) {
  TemplateDecisions decisions(2.0);
  GaitTrackImplementation& engine = decisions.engine_;
  DetectStepsTemplateInfo& info = engine.detectStepsTemplateInfo;
  info.iLastStep[0] = -10000;
  decisions.Next(0.5);
  // Histories too short for the step record. The compared stretch reaches
  // the standing values the calls add (an error far above 2) on the sixth
  // upsampled step: the first of the second call decides, and filling the
  // record fails.
  for (int k = 0; k < 4; ++k) {
    info.magnitudes[k] = History(50);
    info.magnitudeRoots[k] = History(50);
    for (int i = 0; i < 50; ++i) {
      info.magnitudes[k].PushBack(0.25);
      info.magnitudeRoots[k].PushBack(0.5);
    }
  }
  ASSERT_EQ(engine.ProcessSample(testing::StillSamples(2)), 0);
  const int upsampled = engine.upsampledCount;
  const int updates = info.sampleCount;
  testing::LogCapture log(8);
  EXPECT_EQ(engine.ProcessSample(testing::StillSamples(2)), 1);
  EXPECT_EQ(log.Count("Caught unexpected error in ProcessSample()"), 1);
  EXPECT_EQ(engine.upsampledCount, upsampled + 5);
  EXPECT_EQ(info.sampleCount, updates + 5);
  EXPECT_EQ(engine.detectStepsInitialInfo.magnitudes[0].size(), 1010u);
  EXPECT_TRUE(engine.unpairedStepsL.empty());
  EXPECT_EQ(engine.stepCount, 0);
}

TEST(GaitTrackTemplateSteps, InitializeStepResetsEveryField) {
  Step step;
  step.stepNumber = 4;
  step.valid = 3;
  step.side = 1;
  step.tStep = 2.0;
  step.stancePeriod0 = {1, 2};
  step.acceleration.ones(5, 3);
  step.pitch.ones(5);
  InitializeStep(step);
  EXPECT_EQ(step.stepNumber, 0);
  EXPECT_EQ(step.valid, 0);
  EXPECT_EQ(step.side, 0);
  EXPECT_EQ(step.tStep, 0.0);
  EXPECT_TRUE(step.stancePeriod0.empty());
  EXPECT_EQ(step.acceleration.n_rows, 0u);
  EXPECT_EQ(step.acceleration.n_cols, 0u);
  EXPECT_EQ(step.pitch.n_rows, 0u);
  EXPECT_EQ(step.pitch.n_cols, 1u);
}

}  // namespace
}  // namespace qumo::realtime::gait
