// The foot gait, as the walk test runs it on the feet alone, on long
// recordings against the truth: a walk after minutes of quiet standing, and
// an hour of walking, with a gyroscope offset left after de-biasing. Analysis
// quality must not depend on the recording's length.
#include <gtest/gtest.h>

#include <string>

#include "support/long_walk_check.h"

namespace {

// Three passes of 12 strides after seven minutes of standing, noisy, without
// and with the offset: every straight stride pair with its length and no
// straight step flagged, as after 5 s of standing. Before, the initial step
// detection expected a step every 5 s of the recording, found none of its
// three attempts up to that, and kept the last attempt's 2 steps per foot
// (the first two had found 40): INSUFFICIENT_STEPS_DETECTED.
TEST(FootGaitLongWalk, AWalkAfterSevenMinutesOfStandingAgainstTruth) {
  for (const bool offset : {false, true}) {
    SCOPED_TRACE(offset ? "offset" : "no offset");
    qumo::testing::WalkingSettings walking;
    walking.passes = 3;
    walking.stridesPerPass = 12;
    walking.standingBeforeWalk = 420.0;
    const qumo::testing::LongWalkFigures figures =
        qumo::testing::CheckWalkAgainstTruth(qumo::testing::LongWalkPipeline::FootGait, walking, offset);
    EXPECT_GE(figures.straightStridePairs, 20);
    EXPECT_EQ(qumo::testing::LongWalkShortfalls(figures), "");
  }
}

// An hour of walking (passes of 20 strides, 10 s of standing after each
// turn), noisy, with the offset: every straight stride pair of every pass,
// the median stride length within 3 % of the truth in the first, middle and
// last ten minutes, no straight step flagged. The other seeds, two hours and
// the walks without the offset run in tools/check_long_walks.
TEST(FootGaitLongWalk, AnHourOfWalkingWithAGyroscopeOffsetAgainstTruth) {
  const qumo::testing::LongWalkFigures figures =
      qumo::testing::CheckLongWalk(qumo::testing::LongWalkPipeline::FootGait, {1, 3600.0, true});
  EXPECT_GT(figures.straightStridePairs, 1000);
  EXPECT_EQ(qumo::testing::LongWalkShortfalls(figures), "");
}

}  // namespace
