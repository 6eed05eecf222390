// Potential bouts from hand-placed step indices at 128 Hz, where the margin
// is 640 samples, the bout gap 320 and the shortest bout 384 (all exclusive).
#include <gtest/gtest.h>

#include <armadillo>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ankle_gait/gait_watch.h"

namespace qumo::testing {
namespace {

constexpr double kBoutsTestRate = 128.0;
constexpr std::uint32_t kBoutsTestLength = 100000;

// `count` left steps from `firstLeft`, each followed `offset` samples later by
// a right step, one stride every `stride` samples.
std::pair<std::vector<arma::uword>, std::vector<arma::uword>> Alternating(arma::uword firstLeft, int count,
                                                                          arma::uword stride = 140,
                                                                          arma::uword offset = 70) {
  std::pair<std::vector<arma::uword>, std::vector<arma::uword>> steps;
  for (int k = 0; k < count; ++k) {
    steps.first.push_back(firstLeft + k * stride);
    steps.second.push_back(firstLeft + k * stride + offset);
  }
  return steps;
}

void Append(std::pair<std::vector<arma::uword>, std::vector<arma::uword>>& steps,
            const std::pair<std::vector<arma::uword>, std::vector<arma::uword>>& more) {
  steps.first.insert(steps.first.end(), more.first.begin(), more.first.end());
  steps.second.insert(steps.second.end(), more.second.begin(), more.second.end());
}

// (iStart, nSamples) of each bout.
using BoutList = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

BoutList Bouts(const std::vector<arma::uword>& left, const std::vector<arma::uword>& right,
               std::uint32_t length = kBoutsTestLength) {
  BoutList found;
  const GaitWatchSettings settings;
  const GaitWatchDerived derived = GaitWatchDerived::Of(settings, kBoutsTestRate, kBoutsTestRate);
  for (const GaitWatch::BoutSegment& bout :
       GaitWatch::FindBouts(arma::uvec(left), arma::uvec(right), length, kBoutsTestRate, settings, derived)) {
    found.emplace_back(bout.iStart, bout.nSamples);
  }
  return found;
}

struct PotentialBoutCase {
  std::string name;
  std::vector<arma::uword> left;
  std::vector<arma::uword> right;
  std::uint32_t length;
  BoutList expected;
};

class PotentialBoutTable : public ::testing::TestWithParam<PotentialBoutCase> {};

TEST_P(PotentialBoutTable, FindsTheExpectedBouts) {
  const PotentialBoutCase& c = GetParam();
  EXPECT_EQ(Bouts(c.left, c.right, c.length), c.expected);
}

// A walk of ten strides from sample 2000: its steps span 2000 to 3330. The
// start lies 640 samples before the first left step and is widened by 640
// more; the end is widened by 640.
const PotentialBoutCase kPotentialBoutCases[] = {
    {"NoLeftSteps", {}, {100, 200}, kBoutsTestLength, {}},
    {"NoRightSteps", {100, 200}, {}, kBoutsTestLength, {}},
    {"OneWalkWidenedTwiceAtItsStart",
     Alternating(2000, 10).first,
     Alternating(2000, 10).second,
     kBoutsTestLength,
     {{720, 3970 - 720 + 1}}},
    {"StartClippedAtTheFirstSample",
     Alternating(500, 10).first,
     Alternating(500, 10).second,
     kBoutsTestLength,
     {{0, 1830 + 640 + 1}}},
    {"EndClippedAtTheLastSample", Alternating(2000, 10).first, Alternating(2000, 10).second, 3500, {{720, 3500 - 720}}},
    // Two alternations each way: L R L R gives 3 alternations, L R L R L 4.
    {"ThreeAlternationsDropped", {2000, 2140}, {2070, 2210}, kBoutsTestLength, {}},
    {"FourAlternationsKept", {2000, 2140, 2280}, {2070, 2210}, kBoutsTestLength, {{720, 2280 + 640 - 720 + 1}}},
    // Repeated steps of one side are passed over.
    {"RepeatedStepsOfOneSidePassedOver",
     {2000, 2140, 2280},
     {2070, 2100, 2130, 2210},
     kBoutsTestLength,
     {{720, 2280 + 640 - 720 + 1}}},
    {"GapOfExactlyTheLimitDoesNotSplit",
     {2000, 2140, 2280, 2740},
     {2070, 2420, 2810},
     kBoutsTestLength,
     {{720, 2810 + 640 - 720 + 1}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, PotentialBoutTable, ::testing::ValuesIn(kPotentialBoutCases),
                         [](const auto& info) { return info.param.name; });

TEST(PotentialBouts, GapJustAboveTheLimitSplits) {
  // 2280 to 2601 is 321 samples: the first bout closes at 2280, the second
  // starts at 2601 and then has too few alternations; the first is kept.
  const BoutList bouts = Bouts({2000, 2140, 2280}, {2070, 2210, 2601});
  EXPECT_EQ(bouts, (BoutList{{720, 2280 + 640 - 720 + 1}}));
}

TEST(PotentialBouts, LaterBoutOfExactlyTheShortestDurationDropped) {
  // The second bout starts at the step after the gap, gets no margin yet and
  // must span more than 384 samples: closed 383 samples past its start it
  // lasts exactly 3 s.
  auto steps = Alternating(2000, 10);
  const arma::uword start = 10000;
  steps.first.insert(steps.first.end(), {start, start + 100, start + 200});
  steps.second.insert(steps.second.end(), {start + 50, start + 150, start + 383});
  const BoutList bouts = Bouts(steps.first, steps.second);
  ASSERT_EQ(bouts.size(), 1u);
  EXPECT_EQ(bouts[0].first, 720u);

  steps.second.back() = start + 384;
  EXPECT_EQ(Bouts(steps.first, steps.second).size(), 2u);
}

TEST(PotentialBouts, BoutsSixSecondsApartShareTheGap) {
  // The first walk's last step is at 3330; the second starts with a left
  // step 768 samples (6 s) later. Each is widened by 768 / 2 - 1 = 383
  // samples toward the other, not by the full margin.
  auto steps = Alternating(2000, 10);
  const arma::uword secondStart = 3330 + 768;
  Append(steps, Alternating(secondStart, 10));
  const BoutList bouts = Bouts(steps.first, steps.second);
  ASSERT_EQ(bouts.size(), 2u);
  EXPECT_EQ(bouts[0].first, 720u);
  EXPECT_EQ(bouts[0].first + bouts[0].second - 1, 3330u + 383u);
  EXPECT_EQ(bouts[1].first, secondStart - 383u);
  const arma::uword secondEnd = secondStart + 9 * 140 + 70;
  EXPECT_EQ(bouts[1].first + bouts[1].second - 1, secondEnd + 640);
}

TEST(PotentialBouts, DistantBoutsGetTheFullMargin) {
  auto steps = Alternating(2000, 10);
  const arma::uword secondStart = 20000;
  Append(steps, Alternating(secondStart, 10));
  const BoutList bouts = Bouts(steps.first, steps.second);
  ASSERT_EQ(bouts.size(), 2u);
  EXPECT_EQ(bouts[0].first + bouts[0].second - 1, 3330u + 640u);
  EXPECT_EQ(bouts[1].first, secondStart - 640u);
}

}  // namespace
}  // namespace qumo::testing
