// Offsets of intervals spread over every sample.
#include "numeric/interval_offsets.h"

#include <gtest/gtest.h>

#include <armadillo>
#include <utility>
#include <vector>

#include "support/expect_near.h"

namespace qumo {
namespace {

TEST(SpreadIntervalOffsets, WithoutAnIntervalEverySampleIsZero) {
  // With no rows to spread, the offsets matrix still supplies the number of output columns.
  testing::ExpectNear(SpreadIntervalOffsets({}, arma::mat(0, 2), 5), arma::mat(5, 2, arma::fill::zeros), 0.0);
}

TEST(SpreadIntervalOffsets, OneIntervalHoldsItsOffsetEverywhere) {
  // Samples 0 and 1 before the interval and 4 and 5 after it take the same row.
  const arma::mat spread = SpreadIntervalOffsets({{2, 3}}, arma::mat{{1.5, -2.0}}, 6);
  testing::ExpectNear(spread, arma::repmat(arma::mat{{1.5, -2.0}}, 6, 1), 0.0);
}

TEST(SpreadIntervalOffsets, ConsecutiveIntervalsAreJoinedByStraightLines) {
  // Intervals [1, 2], [6, 7] and [9, 20] (clamped to the last sample, 10).
  const std::vector<std::pair<arma::uword, arma::uword>> intervals{{1, 2}, {6, 7}, {9, 20}};
  const arma::mat spread = SpreadIntervalOffsets(intervals, arma::mat(arma::vec{0.0, 4.0, 1.0}), 11);
  // From sample 2 to 6 the offset climbs 0 to 4 in steps of 1; from 7 to 9 it falls 4 to 1,
  // passing 2.5 at sample 8. Interval ends are inclusive.
  const arma::vec expected{0.0, 0.0, 0.0, 1.0, 2.0, 3.0, 4.0, 4.0, 2.5, 1.0, 1.0};
  testing::ExpectNear(arma::vec(spread.col(0)), expected, 1e-15);
}

}  // namespace
}  // namespace qumo
