// The tracker against an independent numpy re-implementation of its filter
// (reference/make_orientation_track.py) on a 20 s excerpt of simulated
// walking: the inputs and the expected orientation come from the script.
#include <gtest/gtest.h>

#include <string>

#include "orientation/orientation_track.h"
#include "orientation/orientation_track_fixture.h"
#include "support/expect_near.h"

namespace qumo::testing {
namespace {

TEST(OrientationTrackReference, WalkingExcerptMatchesTheNumpyFilter) {
  arma::mat table;
  ASSERT_TRUE(table.load(std::string(QUMO_TEST_SOURCE_DIR) + "/orientation/reference/orientation_track_walking.txt",
                         arma::raw_ascii));
  ASSERT_EQ(table.n_cols, 10u);
  ASSERT_EQ(table.n_rows, 20u * 128u);
  OpenRecording open = OpenUnit(table.cols(0, 2), table.cols(3, 5));
  OrientationTrack tracker(*open.set);
  tracker.location = monitors::LumbarSpine;
  tracker.Estimate();
  ExpectNear(tracker.orientation, arma::mat(table.cols(6, 9)), 1e-9);
}

}  // namespace
}  // namespace qumo::testing
