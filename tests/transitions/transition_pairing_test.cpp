// The run-extreme search and the pairing walk of the five-times run on
// hand-built lists.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "transitions/postural_transitions_analyzer.h"
#include "transitions/sit_to_stand_run.h"

namespace qumo {
namespace {

using Segment = PosturalTransitionsAnalyzer::Segment;

// Transitions with these displacements, starting 100 samples apart.
std::vector<Segment> Transitions(const std::vector<double>& displacements) {
  std::vector<Segment> list;
  for (std::size_t i = 0; i < displacements.size(); ++i) {
    Segment s;
    s.start = static_cast<std::int32_t>(100 * i);
    s.end = s.start + 60;
    s.displacement = displacements[i];
    list.push_back(s);
  }
  return list;
}

std::vector<double> Displacements(const std::vector<Segment>& list) {
  std::vector<double> d;
  for (const Segment& s : list) d.push_back(s.displacement);
  return d;
}

struct NextCase {
  std::string name;
  std::vector<double> displacements;
  unsigned int from;
  bool positive;
  unsigned int expected;
};

class NextTransition : public ::testing::TestWithParam<NextCase> {};

TEST_P(NextTransition, FindsTheExtremeOfTheNextRun) {
  // The index goes in as the first position to search and comes back as the position found. When
  // nothing matches it comes back as the list's size, so an index of 5 into a one-element list
  // returns 1.
  unsigned int index = GetParam().from;
  PosturalTransitionsAnalyzer::GetNextTransition(Transitions(GetParam().displacements), index, GetParam().positive);
  EXPECT_EQ(index, GetParam().expected);
}

// A comparison with NaN is false, so once NaN has opened a run at index 0 the following 0.3 cannot
// replace it as the extreme.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Zero counts for either direction when it opens a run, but it closes a run already begun. In
// {0.3, 0.0, 0.5} the run of rises is just 0.3, so the result is 0 and the larger 0.5 is not
// reached. In {0.3, -0.2, -0.5, -0.4, 0.3} the search for a descent skips 0.3, then keeps the
// lowest of the next three, index 2.
INSTANTIATE_TEST_SUITE_P(
    Lists, NextTransition,
    ::testing::Values(NextCase{"EmptyList", {}, 0, true, 0}, NextCase{"IndexPastTheEnd", {0.3}, 5, true, 1},
                      NextCase{"LargestOfARunOfRises", {0.2, 0.4, 0.3, -0.1}, 0, true, 1},
                      NextCase{"FirstOfEqualRises", {0.4, 0.4, -0.1}, 0, true, 0},
                      NextCase{"SkipsDescentsBeforeTheRun", {-0.3, -0.2, 0.3, 0.5}, 0, true, 3},
                      NextCase{"NoRiseLeft", {-0.3, -0.2}, 0, true, 2},
                      NextCase{"DeepestOfARunOfDescents", {0.3, -0.2, -0.5, -0.4, 0.3}, 0, false, 2},
                      NextCase{"ZeroOpensARiseRun", {0.0, 0.3, -0.2}, 0, true, 1},
                      NextCase{"ZeroOpensADescentRun", {0.0, -0.3}, 0, false, 1},
                      NextCase{"ZeroEndsARun", {0.3, 0.0, 0.5}, 0, true, 0},
                      NextCase{"NaNOpensARun", {kNaN, 0.3}, 0, true, 0},
                      NextCase{"ZeroAtTheEnd", {0.3, -0.3, 0.0}, 2, true, 2}),
    [](const auto& info) { return info.param.name; });

// The opened run is shared by the tests of this suite, which read its monitor set. Each test
// builds its own analyzer, so paired lists do not carry over between tests.
class TransitionPairing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::SitToStandSettings settings;
    settings.repetitions = 1;
    // The released pointer makes this fixture the owner of the run, so TearDownTestSuite has to
    // delete it.
    run_ = testing::OpenSitToStand(settings, false, false).release();
  }
  static void TearDownTestSuite() {
    delete run_;
    run_ = nullptr;
  }
  static testing::SitToStandRun* run_;
};

testing::SitToStandRun* TransitionPairing::run_ = nullptr;

struct WalkCase {
  std::string name;
  std::vector<double> merged;
  std::vector<double> rises;
  std::vector<double> descents;
};

TEST_F(TransitionPairing, WalksTheMergedListToAlternatingPairs) {
  // A rise without a later descent is dropped, which keeps both lists equally long. The search for
  // a descent may start on the rise just found, so a lone zero fills both lists. In the seven-pair
  // case the sizes of rise and descent add up to 0.60, 0.45, 0.63, 0.55, 0.63, 0.67 and 0.22; the
  // second and the last go, and the other five stay in time order.
  const std::vector<WalkCase> cases{
      {"alternating", {0.3, -0.3, 0.31, -0.32}, {0.3, 0.31}, {-0.3, -0.32}},
      {"runs give their extremes", {0.2, 0.4, 0.3, -0.1, -0.5, 0.35}, {0.4}, {-0.5}},
      {"descents before the first rise are dropped", {-0.3, 0.3, -0.3}, {0.3}, {-0.3}},
      {"ending standing drops the last rise", {0.3, -0.3, 0.3, -0.3, 0.3}, {0.3, 0.3}, {-0.3, -0.3}},
      {"a list ending in zero terminates", {0.3, -0.3, 0.0}, {0.3, 0.0}, {-0.3, 0.0}},
      {"a single zero is a rise and a descent", {0.0}, {0.0}, {0.0}},
      {"zero before descents", {0.3, -0.3, 0.0, -0.2}, {0.3, 0.0}, {-0.3, -0.2}},
      {"only descents", {-0.3, -0.2}, {}, {}},
      {"empty", {}, {}, {}},
      {"seven pairs keep the five of largest rise plus descent",
       {0.30, -0.30, 0.20, -0.25, 0.32, -0.31, 0.15, -0.40, 0.33, -0.30, 0.34, -0.33, 0.10, -0.12},
       {0.30, 0.32, 0.15, 0.33, 0.34},
       {-0.30, -0.31, -0.40, -0.30, -0.33}},
  };
  // One analyzer serves all the cases, so each call must replace the lists of the call before. The
  // case with only descents would otherwise still hold earlier pairs.
  PosturalTransitionsAnalyzer analyzer(*run_->set);
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    analyzer.PairTransitions(Transitions(c.merged));
    // Exact equality holds because pairing selects displacements and does no arithmetic on them.
    EXPECT_EQ(Displacements(analyzer.sitToStand), c.rises);
    EXPECT_EQ(Displacements(analyzer.standToSit), c.descents);
  }
}

TEST_F(TransitionPairing, EqualSumsRemoveTheFirstPair) {
  PosturalTransitionsAnalyzer analyzer(*run_->set);
  std::vector<double> merged;
  // Six identical pairs are one more than the five kept, and each has the same sum of 0.6, so the
  // tie alone decides which one goes.
  for (int i = 0; i < 6; ++i) {
    merged.push_back(0.3);
    merged.push_back(-0.3);
  }
  std::vector<Segment> list = Transitions(merged);
  analyzer.PairTransitions(list);
  ASSERT_EQ(analyzer.sitToStand.size(), 5u);
  // The displacements are all alike, so the start tells the pairs apart. Entry 2 is the second
  // rise, starting at sample 200, and it comes first once the pair at 0 and 100 is gone.
  EXPECT_EQ(analyzer.sitToStand.front().start, list[2].start);
}

}  // namespace
}  // namespace qumo
