// The ankle gait analyser on long recordings: an hour made of one walk
// repeated end to end (its noise repeating as a residual gyroscope offset
// would add up), a walk after minutes of quiet standing with a gyroscope
// offset left after de-biasing. Analysis quality must not depend on the
// recording's length.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ankle_walk_fixture.h"
#include "foundation/units.h"
#include "support/long_walk_check.h"
#include "support/seeds.h"

namespace {

// A gyroscope offset of 0.1 degrees per second on each axis.
arma::vec ResidualGyroscopeOffset() { return arma::vec(3, arma::fill::value(0.1 * qumo::kRadiansPerDegree)); }

int HeightProblems(const qumo::AnkleTrack& track) {
  int count = 0;
  for (const auto& [side, steps] : track.steps) {
    for (const auto& step : steps) {
      count += step.problems.count(qumo::AnkleTrack::HeightChangeTooLarge) != 0 ? 1 : 0;
    }
  }
  return count;
}

// The bundled example walk (three passes of 12 strides, sensors low on the
// shank, noisy) repeated 65 times: about an hour. Every copy keeps the stride
// pairs of a single copy; before, the first 16 and the last 14 copies had
// none, every step there rising by more than 0.3 m.
TEST(AnkleTrackLongRecordingAccuracy, EveryCopyOfAnHourOfOneWalkRepeatedKeepsItsStridePairs) {
  qumo::testing::AnkleWalkOptions options;
  options.noisy = true;
  options.details = false;
  options.walking.ankleSensorOffset = arma::vec{0.0, 0.0, 0.06};
  const std::size_t single = qumo::testing::AnkleWalk(options).track().stridePairs.size();
  ASSERT_GE(single, 28u);
  constexpr int kCopies = 65;
  options.copies = kCopies;
  qumo::testing::AnkleWalk walk(options);
  const double copySamples = walk.scenario().duration * walk.fs();
  std::vector<std::size_t> perCopy(kCopies, 0);
  for (int r : walk.track().stridePairs) {
    const int iStep = walk.track().steps.at(qumo::AnkleTrack::Left).at(r).iStep;
    ++perCopy.at(std::min<std::size_t>(kCopies - 1, static_cast<std::size_t>(iStep / copySamples)));
  }
  for (int k = 0; k < kCopies; ++k) {
    EXPECT_EQ(perCopy[k], single) << "copy " << k + 1;
  }
  EXPECT_EQ(HeightProblems(walk.track()), 0);
}

// Five and seven minutes of quiet standing before the walk, with the offset:
// every stride pair of the walk without the long standing and offset is
// found; before, there were none after 5 or 7 minutes.
TEST(AnkleTrackLongRecordingAccuracy, AWalkAfterMinutesOfStandingWithAGyroscopeOffset) {
  for (const std::uint64_t seed : qumo::testing::Seeds(3)) {
    qumo::testing::AnkleWalkOptions options;
    options.seed = seed;
    options.noisy = true;
    options.details = false;
    const std::size_t plain = qumo::testing::AnkleWalk(options).track().stridePairs.size();
    ASSERT_GE(plain, 28u);
    for (double standing : {300.0, 420.0}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", standing " + std::to_string(standing) + " s");
      options.walking.standingBeforeWalk = standing;
      options.gyroscopeBias = ResidualGyroscopeOffset();
      qumo::testing::AnkleWalk walk(options);
      EXPECT_EQ(walk.track().stridePairs.size(), plain);
      EXPECT_EQ(HeightProblems(walk.track()), 0);
    }
  }
}

// An hour of walking (passes of 20 strides, 10 s of standing after each
// turn), noisy, with the offset: every straight stride pair of every pass,
// the median stride length within 3 % of the truth in the first, middle and
// last ten minutes, no straight step with a problem. The other seeds, two
// hours and the walks without the offset run in tools/check_long_walks.
TEST(AnkleTrackLongRecordingAccuracy, AnHourOfWalkingWithAGyroscopeOffsetAgainstTruth) {
  const qumo::testing::LongWalkFigures figures =
      qumo::testing::CheckLongWalk(qumo::testing::LongWalkPipeline::AnkleGait, {1, 3600.0, true});
  EXPECT_GT(figures.straightStridePairs, 1000);
  EXPECT_EQ(qumo::testing::LongWalkShortfalls(figures), "");
}

}  // namespace
