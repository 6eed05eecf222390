// Template build, error and adaptation against a numpy computation from
// their definitions (reference/make_templates.py), and their edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "realtime/gait_engine_implementation.h"
#include "support/expect_near.h"
#include "support/log_capture.h"
#include "support/reference_matrices.h"

namespace qumo::realtime::gait {
namespace {

// Engines are filled with stored magnitude histories and step candidates, and the templates built
// from them are compared with stored results. The build reads the candidates and histories and
// sets average, sigma, scale, cycle and delay for each side; the error and the adaptation then
// work on those, so a build must come first. Sample positions count on a scale whose newest value
// is the number below, and the engine's counter is set to match. The remaining cases check that
// unusable input leaves an earlier template exactly as it was.
constexpr int kTemplateSample = 6000;

// An engine whose template histories and candidates are those of the
// reference, with its newest history value at template sample 6000.
std::unique_ptr<GaitTrackImplementation> EngineWithReferenceHistories(const testing::ReferenceMatrices& reference) {
  auto engine = std::make_unique<GaitTrackImplementation>(GaitEngineSettings());
  EXPECT_EQ(engine->InitializeState(128, 0, 1, -1, -1, -1), 0);
  DetectStepsTemplateInfo& info = engine->detectStepsTemplateInfo;
  const arma::mat& magnitudes = reference["magnitudes"];
  for (int k = 0; k < 4; ++k) {
    for (arma::uword i = 0; i < magnitudes.n_rows; ++i) {
      info.magnitudes[k].PushBack(magnitudes(i, k));
      // Values and roots are pushed in pairs so that both histories stay aligned. A slightly
      // negative magnitude is raised to zero first, as its root would be NaN.
      info.magnitudeRoots[k].PushBack(std::sqrt(std::max(magnitudes(i, k), 0.0)));
    }
  }
  // The engine finds the template sample by subtracting both delays from its counter, so they are
  // added here. InitializeState must already have set them.
  engine->upsampledCount = kTemplateSample + engine->upsampleInfo.delay + info.templateFilterDelay;
  const char* const names[] = {"candidatesLeft", "candidatesRight"};
  for (int side = 0; side < 2; ++side) {
    const arma::mat& candidates = reference[names[side]];
    for (arma::uword j = 0; j < candidates.n_rows; ++j) {
      // The reference stores doubles, while a candidate holds three integer samples in the order
      // start, end and peak.
      engine->detectStepsInitialInfo.iCandidates[side].push_back(
          {static_cast<int>(candidates(j, 0)), static_cast<int>(candidates(j, 1)), static_cast<int>(candidates(j, 2))});
    }
  }
  return engine;
}

// Puts the four channels side by side so that they can be compared with a reference matrix in one
// call. The channels must have equal lengths, because the first one sets the row count.
arma::mat Columns(const std::array<arma::vec, 4>& columns) {
  arma::mat m(columns[0].n_elem, 4);
  for (int k = 0; k < 4; ++k) {
    m.col(k) = columns[k];
  }
  return m;
}

TEST(GaitTrackTemplates, BuildErrorAndAdaptationFollowTheirDefinitions) {
  const testing::ReferenceMatrices reference("realtime/reference/templates.txt");
  auto engine = EngineWithReferenceHistories(reference);
  engine->BuildTemplate();
  // A reference and not a copy, so the checks after UpdateTemplates see the adapted values through
  // the same name.
  const DetectStepsTemplateInfo& info = engine->detectStepsTemplateInfo;
  const char* const names[] = {"Left", "Right"};
  for (int side = 0; side < 2; ++side) {
    SCOPED_TRACE(names[side]);
    const std::string name = names[side];
    ASSERT_TRUE(info.templateAvailable[side]);
    EXPECT_EQ(info.gaitCycleSamples[side], reference["gaitCycle" + name](0));
    EXPECT_EQ(info.templateDelay[side], reference["delay" + name](0));
    testing::ExpectNearRelative(Columns(info.average[side]), reference["average" + name], 1e-9);
    testing::ExpectNearRelative(Columns(info.sigma[side]), reference["sigma" + name], 1e-9);
    testing::ExpectNearRelative(arma::vec(std::vector<double>(info.scale[side].begin(), info.scale[side].end())),
                                arma::vec(reference["scale" + name]), 1e-9);
    const arma::vec errors = reference["errors" + name];
    const int offsets[] = {0, -100, -350};
    for (int o = 0; o < 3; ++o) {
      double error = 0.0;
      // The return value tells whether an error could be computed; the error itself comes back
      // through the last argument. The offsets count back from the newest template sample, so -350
      // means sample 5650.
      ASSERT_TRUE(engine->TemplateError(side, offsets[o], error));
      testing::ExpectNearRelative(error, errors(o), 1e-9);
    }
  }
  // gcs 700: the window -210 .. 560 has an even length and grows to 771.
  EXPECT_EQ(info.average[0][0].n_elem, 771u);
  EXPECT_EQ(info.templateDelay[0], 560);

  // Copied before the adaptation overwrites the average, for the check that the later rows stay
  // untouched.
  const arma::mat builtAverage = Columns(info.average[0]);
  // Adapts the left side to a step at sample 5000, far enough back for the histories to cover the
  // window.
  engine->UpdateTemplates(kTemplateSample - 1000, 0);
  testing::ExpectNearRelative(Columns(info.average[0]), reference["adaptedAverageLeft"], 1e-9);
  testing::ExpectNearRelative(Columns(info.sigma[0]), reference["adaptedSigmaLeft"], 1e-9);
  testing::ExpectNearRelative(arma::vec(std::vector<double>(info.scale[0].begin(), info.scale[0].end())),
                              arma::vec(reference["adaptedScaleLeft"]), 1e-9);
  // Only the first floor(6n / 11) = 420 rows adapt.
  testing::ExpectNear(arma::mat(Columns(info.average[0]).rows(420, 770)), arma::mat(builtAverage.rows(420, 770)), 0.0);
}

TEST(GaitTrackTemplates, AdaptationOutsideTheHistoriesChangesNothing) {
  const testing::ReferenceMatrices reference("realtime/reference/templates.txt");
  auto engine = EngineWithReferenceHistories(reference);
  engine->BuildTemplate();
  const DetectStepsTemplateInfo& info = engine->detectStepsTemplateInfo;
  const arma::mat average = Columns(info.average[1]);
  const arma::mat sigma = Columns(info.sigma[1]);
  // Samples 6001 and 6500 lie ahead of the newest value, the first by just one; 1770 lies 4230
  // samples back and tests the old end.
  for (const int iStep : {kTemplateSample + 1, kTemplateSample + 500, kTemplateSample - 5000 + 770}) {
    testing::LogCapture log(8);
    engine->UpdateTemplates(iStep, 1);
    EXPECT_TRUE(log.Contains("UpdateTemplates: iStep(")) << iStep;
    // The tolerance of zero demands that a refused step leaves every value as it was, with no
    // partial adaptation.
    testing::ExpectNear(Columns(info.average[1]), average, 0.0);
    testing::ExpectNear(Columns(info.sigma[1]), sigma, 0.0);
  }
}

// Candidates of one side with the given still-to-still durations and strides
// (samples at 640 Hz), far from the history's ends.
std::vector<Candidate> Candidates(int steps, int stepSamples, int strideSamples) {
  std::vector<Candidate> candidates;
  for (int j = 0; j < steps; ++j) {
    const int peak = 1500 + j * strideSamples;
    // The end is counted from the start and not from the peak, so that odd durations come out
    // exact. For 257 the start is peak - 128 and the end peak + 129; halving twice would give 256,
    // which is a rejected length.
    candidates.push_back({peak - stepSamples / 2, peak - stepSamples / 2 + stepSamples, peak});
  }
  return candidates;
}

TEST(GaitTrackTemplates, TooFewUsableDurationsKeepTheEarlierTemplate) {
  const testing::ReferenceMatrices reference("realtime/reference/templates.txt");
  // At 640 Hz the limits of 0.4 s and 2.0 s are 256 and 1280 samples, and both are excluded, for
  // steps and strides alike. Evenly spaced steps give one stride fewer than steps, so five steps
  // are enough and four are not.
  const struct {
    const char* name;
    int steps;
    int stepSamples;
    int strideSamples;
    bool built;
  } cases[] = {
      {"five steps, four strides", 5, 400, 700, true}, {"four steps, three strides", 4, 400, 700, false},
      {"step of exactly 0.4 s", 6, 256, 700, false},   {"step of 257 samples", 6, 257, 700, true},
      {"step of exactly 2.0 s", 6, 1280, 700, false},  {"step of 1279 samples", 6, 1279, 700, true},
      {"stride of exactly 0.4 s", 6, 400, 256, false}, {"stride of exactly 2.0 s", 6, 400, 1280, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto engine = EngineWithReferenceHistories(reference);
    // The first build supplies the earlier template, with a cycle of 700, that a rejected second
    // build has to keep.
    engine->BuildTemplate();
    DetectStepsTemplateInfo& info = engine->detectStepsTemplateInfo;
    const arma::mat before = Columns(info.average[0]);
    // Only the left candidates are replaced, so the checks below look at side 0.
    engine->detectStepsInitialInfo.iCandidates[0] = Candidates(c.steps, c.stepSamples, c.strideSamples);
    engine->BuildTemplate();
    // The flag holds in both outcomes: a rejected build doesn't withdraw the template already
    // there.
    ASSERT_TRUE(info.templateAvailable[0]);
    if (c.built) {
      EXPECT_EQ(info.gaitCycleSamples[0], c.strideSamples);
      // The accepted cases all have strides of 700, the same as the earlier cycle, so only a
      // changed average proves that a new template was built.
      EXPECT_GT(arma::abs(Columns(info.average[0]) - before).max(), 0.0);
    } else {
      EXPECT_EQ(info.gaitCycleSamples[0], 700);
      // Four of the rejected cases would leave the cycle at 700 or have a stride of 700
      // themselves, so the unchanged average is the stronger check.
      testing::ExpectNear(Columns(info.average[0]), before, 0.0);
    }
  }
}

TEST(GaitTrackTemplates, NoCandidatesLeaveBothSidesWithoutTemplates) {
  GaitTrackImplementation engine{GaitEngineSettings()};
  ASSERT_EQ(engine.InitializeState(128, 0, 1, -1, -1, -1), 0);
  // Building right after initialisation, with no candidates on either side, must simply leave both
  // flags false.
  engine.BuildTemplate();
  EXPECT_FALSE(engine.detectStepsTemplateInfo.templateAvailable[0]);
  EXPECT_FALSE(engine.detectStepsTemplateInfo.templateAvailable[1]);
}

}  // namespace
}  // namespace qumo::realtime::gait
