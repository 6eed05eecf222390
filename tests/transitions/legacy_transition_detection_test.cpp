// The older transition detector on simulated sit-to-stand recordings: the
// transitions of typical and brisk trials against their truth, noise-free
// and noisy, and after ten seated minutes; the sternum's
// absence, its large bias and format 5; a recording that ends in motion; and
// what it leaves untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "support/analyser_contract.h"
#include "support/thrown_message.h"
#include "transitions/postural_transitions_analyzer.h"
#include "transitions/sit_to_stand_run.h"

namespace qumo {
namespace {

// Worst errors over the trials checked so far. Both start at zero and can only grow, since the
// helper below updates them with std::max, so one instance can be passed through many trials.
struct LegacyFigures {
  double displacementError = 0.0;  // largest relative error
  double riseStartError = 0.0;     // s, largest distance from Start5
};

// Checks the five rises and descents of `analyzer` against `truth`.
void ExpectFiveEachNearTheTruth(const PosturalTransitionsAnalyzer& analyzer,
                                const std::vector<testing::TransitionTruth>& truth, LegacyFigures& figures) {
  // A failed ASSERT here returns from this helper only. The calling test carries on, with the
  // figures unchanged by that trial. Both counts must hold before the loop indexes the columns.
  ASSERT_EQ(analyzer.sitToStandStartTimes.n_elem, 5u);
  ASSERT_EQ(analyzer.standToSitStartTimes.n_elem, 5u);
  std::size_t rise = 0;
  std::size_t descent = 0;
  for (const testing::TransitionTruth& t : truth) {
    const bool isRise = t.kind > 0;
    // The truth is one list, while the analyzer keeps rises and descents in separate columns, so
    // each kind has its own counter. Truth kinds +1, -1, +1 give the indices 0, 0, 1.
    const std::size_t i = isRise ? rise++ : descent++;
    const double found = isRise ? analyzer.sitToStandDisplacements(i) : analyzer.standToSitDisplacements(i);
    // The difference is signed, so a movement found in the wrong direction cannot pass: truth -0.4
    // m and found 0.4 m give an error of 2. The truth must not be zero.
    const double error = std::abs(found - t.displacement) / std::abs(t.displacement);
    EXPECT_LE(error, 0.25) << (isRise ? "rise " : "descent ") << i;
    figures.displacementError = std::max(figures.displacementError, error);
    // Start times are compared for rises only; a descent is held to its displacement alone.
    if (isRise) {
      const double startError = std::abs(analyzer.sitToStandStartTimes(i) - t.start5);
      EXPECT_LE(startError, 0.25) << "rise " << i;
      figures.riseStartError = std::max(figures.riseStartError, startError);
    }
  }
}

TEST(LegacyTransitionDetection, TypicalAndBriskTrialsGiveFiveRisesAndFiveDescentsNearTheTruth) {
  LegacyFigures figures;
  double largestLeanError = 0.0;
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    for (bool brisk : {false, true}) {
      for (bool noisy : {false, true}) {
        // Twelve trials share these expectations, and the helper names just the rise or descent,
        // so the trace is what tells which trial failed.
        SCOPED_TRACE("seed " + std::to_string(seed) + (brisk ? " brisk" : " typical") + (noisy ? " noisy" : " clean"));
        testing::SitToStandSettings settings;
        settings.seed = seed;
        // The whole struct is replaced by the returned one, so the seed has to be set before this
        // call.
        if (brisk) settings = testing::BriskSitToStand(settings);
        const auto run = testing::OpenSitToStand(settings, noisy);
        PosturalTransitionsAnalyzer analyzer(*run->set);
        analyzer.FindTransitionsLegacy();
        ExpectFiveEachNearTheTruth(analyzer, run->truth, figures);
        EXPECT_EQ(analyzer.sitToStandFalseStarts.n_elem, 5u);
        EXPECT_TRUE(arma::all(analyzer.sitToStandFalseStarts == 0));
        // The loop below indexes the rise angles, so a wrong count must stop the test here. That
        // also ends the remaining trials and skips the printed figures.
        ASSERT_EQ(analyzer.sitToStandLeanAngles.n_elem, 5u);
        ASSERT_EQ(analyzer.standToSitLeanAngles.n_elem, 5u);
        std::size_t rise = 0;
        for (const testing::TransitionTruth& t : run->truth) {
          // Descents are skipped without advancing the counter, which keeps it in step with the
          // rise column. The lean error is recorded but has no limit, unlike the displacement and
          // start errors.
          if (t.kind < 0) continue;
          largestLeanError = std::max(largestLeanError, std::abs(analyzer.sitToStandLeanAngles(rise++) - t.leanAngle));
        }
        // The events carry the columns; the lists of the other detector stay empty.
        EXPECT_TRUE(arma::approx_equal(arma::vec(analyzer.events.at("SSTS_T").startTimes),
                                       analyzer.sitToStandStartTimes, "absdiff", 0.0));
        // With a tolerance of 0.0 the values must be identical, and columns of different lengths
        // compare as unequal.
        EXPECT_TRUE(arma::approx_equal(arma::vec(analyzer.events.at("STSS_T").durations), analyzer.standToSitDurations,
                                       "absdiff", 0.0));
        EXPECT_TRUE(analyzer.sitToStand.empty());
        EXPECT_TRUE(analyzer.vVerticalFiltered.is_empty());
      }
    }
  }
  std::cout << "[ figures  ] legacy detector: largest displacement error " << figures.displacementError
            << ", largest rise start error " << figures.riseStartError << " s, largest rise lean error "
            << largestLeanError << " degrees\n";
}

TEST(LegacyTransitionDetection, FiveRisesAfterTenSeatedMinutesAreFound) {
  testing::SitToStandSettings settings;
  settings.leadSitting = 600.0;
  settings.seed = 2;
  // Noise-free: the velocity integrates sensor noise over a quiet segment of
  // ten minutes, which drifts far enough to pass for a descent.
  const auto run = testing::OpenSitToStand(settings, false, false);
  PosturalTransitionsAnalyzer analyzer(*run->set);
  analyzer.FindTransitionsLegacy();
  // Needed only as the helper's output argument; this test does not print it.
  LegacyFigures figures;
  ExpectFiveEachNearTheTruth(analyzer, run->truth, figures);
}

TEST(LegacyTransitionDetection, WithoutASternumNoLeanIsMeasuredAndTheRestIsUnchanged) {
  // Simulated once and opened twice, so both runs read the same noisy samples. The comparisons
  // with zero tolerance below depend on that.
  const testing::SimulatedRecording recording = testing::SimulateSitToStand(testing::SitToStandSettings{}, true);
  const auto both = testing::OpenSimulation(recording, false);
  const auto lumbarOnly =
      testing::OpenSimulation(testing::WithoutSensor(recording, testing::SensorSite::Sternum), false);
  PosturalTransitionsAnalyzer withSternum(*both->set);
  PosturalTransitionsAnalyzer withoutSternum(*lumbarOnly->set);
  withSternum.FindTransitionsLegacy();
  withoutSternum.FindTransitionsLegacy();
  // A lean that was not measured leaves an empty column, not zeros, so its length must be checked
  // before indexing by rise.
  EXPECT_TRUE(withoutSternum.sitToStandLeanAngles.is_empty());
  EXPECT_TRUE(withoutSternum.standToSitLeanAngles.is_empty());
  EXPECT_EQ(withSternum.sitToStandLeanAngles.n_elem, 5u);
  EXPECT_TRUE(
      arma::approx_equal(withSternum.sitToStandStartTimes, withoutSternum.sitToStandStartTimes, "absdiff", 0.0));
  EXPECT_TRUE(
      arma::approx_equal(withSternum.standToSitDisplacements, withoutSternum.standToSitDisplacements, "absdiff", 0.0));
}

TEST(LegacyTransitionDetection, ALargeSternumBiasDropsTheLeanInFormatFourButNotInFormatFive) {
  testing::SimulatedRecording recording = testing::SimulateSitToStand(testing::SitToStandSettings{}, true);
  for (testing::SimulatedSensor& sensor : recording.sensors) {
    // A constant is added to one gyroscope axis over the whole recording. Both formats then open
    // this same recording, so the format is the only difference between the two runs.
    if (sensor.site == testing::SensorSite::Sternum) sensor.gyroscope.col(1) += 0.6;
  }
  for (int format : {4, 5}) {
    SCOPED_TRACE("format " + std::to_string(format));
    const auto run = testing::OpenSimulation(recording, true, format);
    PosturalTransitionsAnalyzer analyzer(*run->set);
    analyzer.FindTransitionsLegacy();
    // Checked for both formats: losing the lean must not cost any rises.
    EXPECT_EQ(analyzer.sitToStandStartTimes.n_elem, 5u);
    const std::size_t warnings = testing::RecordedTexts(run->OutputPath(), "LARGE_BIAS").size();
    if (format == 4) {
      EXPECT_GE(warnings, 1u);
      EXPECT_GE(testing::RecordedTexts(run->DetailsPath(), "LARGE_BIAS").size(), 1u);
      EXPECT_TRUE(analyzer.sitToStandLeanAngles.is_empty());
    } else {
      EXPECT_EQ(warnings, 0u);
      EXPECT_EQ(analyzer.sitToStandLeanAngles.n_elem, 5u);
    }
  }
}

TEST(LegacyTransitionDetection, ARecordingEndingInMotionFailsTheFinalCheckAfterStoringItsResults) {
  testing::SitToStandSettings settings;
  testing::SimulatedRecording recording = testing::SimulateSitToStand(settings, true);
  // Cut in the middle of the last descent.
  const testing::TransitionTruth last = testing::SitToStandTruthOf(settings).back();
  // The midpoint in seconds times 128 Hz gives the number of samples to keep, with the fraction
  // cut off. A descent from 60 s to 62 s would keep 61 * 128 = 7808.
  const auto keep = static_cast<arma::uword>(0.5 * (last.start + last.end) * 128.0);
  // Each sensor's time stamps and four signals are cut to the same length, so they still match
  // sample for sample.
  for (testing::SimulatedSensor& sensor : recording.sensors) {
    sensor.timeStamps.resize(keep);
    sensor.accelerometer = sensor.accelerometer.head_rows(keep);
    sensor.gyroscope = sensor.gyroscope.head_rows(keep);
    sensor.magnetometer = sensor.magnetometer.head_rows(keep);
    sensor.orientation = sensor.orientation.head_rows(keep);
  }
  const auto run = testing::OpenSimulation(recording, true);
  PosturalTransitionsAnalyzer analyzer(*run->set);
  // The message is caught and returned, so the analyzer can still be inspected after the failure.
  const Message thrown = testing::ThrownMessage([&] { analyzer.FindTransitionsLegacy(); });
  EXPECT_EQ(thrown.code, INCOMPLETE_TRANSITION);
  EXPECT_EQ(analyzer.sitToStandStartTimes.n_elem, 5u);
  // The number of descents is left open because the last one is cut halfway; the five rises all
  // end before the cut.
  EXPECT_FALSE(analyzer.standToSitStartTimes.is_empty());
  EXPECT_EQ(analyzer.events.at("SSTS_T").startTimes.n_elem, 5u);
  for (const std::string& path : {run->OutputPath(), run->DetailsPath()}) {
    const std::vector<std::string> texts = testing::RecordedTexts(path, "INCOMPLETE_TRANSITION");
    // Calling back() on an empty vector is undefined, so the test has to stop here if nothing was
    // recorded.
    ASSERT_FALSE(texts.empty()) << path;
    EXPECT_NE(texts.back().find("Not enough still periods detected for postural transition analysis."),
              std::string::npos);
  }
}

TEST(LegacyTransitionDetection, RunningAloneItNeedsNoStillPeriodsOfTheOtherDetector) {
  const auto run = testing::OpenSitToStand(testing::SitToStandSettings{}, false);
  PosturalTransitionsAnalyzer analyzer(*run->set);
  // This guards the premise: had still periods already been present, the run would not show that
  // the detector manages without them.
  ASSERT_TRUE(analyzer.stillPeriods.empty());
  analyzer.FindTransitionsLegacy();
  EXPECT_TRUE(testing::RecordedTexts(run->OutputPath(), "INCOMPLETE_TRANSITION").empty());
}

}  // namespace
}  // namespace qumo
