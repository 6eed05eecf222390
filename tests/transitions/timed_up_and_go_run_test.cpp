// The analyser's timed-up-and-go run on a simulated five-times recording,
// with the first turn placed by hand: the largest rise before it and the
// deepest descent after it are kept; without a turn the first rise and the
// last descent; a turn before every rise ends with the missing rise after the
// metrics are written.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "foundation/units.h"
#include "recording/monitor_set.h"
#include "support/thrown_message.h"
#include "transitions/postural_transitions_analyzer.h"
#include "transitions/sit_to_stand_run.h"

namespace qumo {
namespace {

using TugSegment = PosturalTransitionsAnalyzer::Segment;

// The transitions detection finds in the timed-up-and-go mode.
void DetectForTug(monitors::MonitorSet& set, std::vector<TugSegment>& rises, std::vector<TugSegment>& descents) {
  PosturalTransitionsAnalyzer analyzer(set);
  analyzer.testType = 1;
  analyzer.FindTransitions();
  rises = analyzer.sitToStand;
  descents = analyzer.standToSit;
}

// One turn starting `seconds` after the first sample.
arma::mat TurnAt(const monitors::MonitorSet& set, double seconds) {
  return arma::mat{{set.GetInitialEpochDay() + seconds / kSecondsPerDay,
                    set.GetInitialEpochDay() + (seconds + 2.0) / kSecondsPerDay}};
}

TEST(TimedUpAndGoTransitionRun, TheLargestRiseBeforeTheFirstTurnAndTheDeepestDescentAfterItAreKept) {
  const auto run = testing::OpenSitToStand(testing::SitToStandSettings{}, true);
  std::vector<TugSegment> rises;
  std::vector<TugSegment> descents;
  DetectForTug(*run->set, rises, descents);
  const double fs = run->set->effectiveSampleRate;
  // Between the third rise and the third descent of the truth.
  const double turn = 0.5 * (run->truth[4].end + run->truth[5].start);
  const auto before = [&](const TugSegment& t) { return t.start / fs < turn; };
  const auto firstAfter = std::find_if_not(rises.begin(), rises.end(), before);
  const auto firstDescentAfter = std::find_if_not(descents.begin(), descents.end(), before);
  ASSERT_GE(firstAfter - rises.begin(), 3);
  ASSERT_GE(descents.end() - firstDescentAfter, 3);
  const auto byDisplacement = [](const TugSegment& a, const TugSegment& b) { return a.displacement < b.displacement; };
  const auto largest = std::max_element(rises.begin(), firstAfter, byDisplacement);
  const auto deepest = std::min_element(firstDescentAfter, descents.end(), byDisplacement);

  PosturalTransitionsAnalyzer analyzer(*run->set);
  analyzer.AnalyzeTUG(TurnAt(*run->set, turn));
  ASSERT_EQ(analyzer.sitToStand.size(), 1u);
  ASSERT_EQ(analyzer.standToSit.size(), 1u);
  EXPECT_EQ(analyzer.sitToStand[0].displacement, largest->displacement);
  EXPECT_EQ(analyzer.standToSit[0].displacement, deepest->displacement);
  EXPECT_EQ(analyzer.standToSit[0].start, deepest->start);
  EXPECT_EQ(analyzer.testType, 1);
  EXPECT_EQ(analyzer.sitToStandStartTimes.n_elem, 1u);
  EXPECT_EQ(analyzer.events.at("STSS_T").startTimes.n_elem, 1u);
}

TEST(TimedUpAndGoTransitionRun, WithoutATurnTheFirstRiseAndTheLastDescentAreKept) {
  const auto run = testing::OpenSitToStand(testing::SitToStandSettings{}, false);
  std::vector<TugSegment> rises;
  std::vector<TugSegment> descents;
  DetectForTug(*run->set, rises, descents);
  ASSERT_FALSE(rises.empty());
  for (const arma::mat& none : {arma::mat(), arma::mat(0, 2)}) {
    PosturalTransitionsAnalyzer analyzer(*run->set);
    analyzer.AnalyzeTUG(none);
    ASSERT_EQ(analyzer.sitToStand.size(), 1u);
    ASSERT_EQ(analyzer.standToSit.size(), 1u);
    EXPECT_EQ(analyzer.sitToStand[0].displacement, rises.front().displacement);
    EXPECT_EQ(analyzer.standToSit[0].displacement, descents.back().displacement);
  }
}

TEST(TimedUpAndGoTransitionRun, ATurnBeforeEveryRiseEndsWithTheMissingRiseAfterTheMetrics) {
  const auto run = testing::OpenSitToStand(testing::SitToStandSettings{}, false);
  PosturalTransitionsAnalyzer analyzer(*run->set);
  const Message thrown = testing::ThrownMessage([&] { analyzer.AnalyzeTUG(TurnAt(*run->set, 1.0)); });
  EXPECT_EQ(thrown.code, MISSING_TRANSITION);
  EXPECT_TRUE(analyzer.sitToStand.empty());
  EXPECT_EQ(analyzer.standToSit.size(), 1u);
  EXPECT_FALSE(analyzer.metrics.empty());
  const std::vector<std::string> texts = testing::RecordedTexts(run->OutputPath(), "MISSING_TRANSITION");
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front(), "No sit to stand events detected.");
}

}  // namespace
}  // namespace qumo
