/*
 * Checks MeanAndSpreadOfWindows, which lays equally long row windows of a matrix over each other
 * and returns, for each offset and column, their mean and spread. The expected values come from
 * the matrix library applied to windows stacked by hand, from a small worked example and from a
 * single window. Further tests follow a NaN to its offset and try starts, lengths and window
 * counts that must be refused. The divisor, m or m - 1 for m windows, decides whether one window
 * is enough.
 */
#include "numeric/window_statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/expect_near.h"
#include "support/thrown_message.h"

namespace {

// Noisy ramps, one per column, so that every offset has its own spread.
arma::mat NoisyColumns(arma::uword rows) {
  // The fixed seed repeats the same noise in every run, so a failure can be reproduced.
  arma::arma_rng::set_seed(11);
  const arma::vec t = arma::regspace(0, static_cast<double>(rows) - 1);
  arma::mat X(rows, 3);
  X.col(0) = 9.81 + arma::sin(t / 7.0) + 0.2 * arma::randn(rows);
  X.col(1) = 0.01 * t + 0.5 * arma::randn(rows);
  X.col(2) = -3.0 + 2.0 * arma::randu(rows);
  return X;
}

TEST(MeanAndSpreadOfWindows, EqualsTheMeanAndDeviationOfTheStackedWindows) {
  const arma::mat X = NoisyColumns(300);
  // The windows at 90 and 91 overlap in all but one row, and the one at 250 ends exactly on the
  // last row, 299.
  const std::vector<long long> starts = {0, 37, 90, 91, 180, 250};
  const arma::uword length = 50;
  // The matrix library's column statistics over the windows, offset by
  // offset: norm 0 divides by m - 1, norm 1 by m.
  for (const auto& [divisor, norm] :
       {std::pair{qumo::SpreadDivisor::kWindowsLessOne, 0u}, std::pair{qumo::SpreadDivisor::kWindows, 1u}}) {
    SCOPED_TRACE(norm);
    const qumo::WindowStatistics statistics = qumo::MeanAndSpreadOfWindows(X, starts, length, divisor);
    ASSERT_EQ(statistics.mean.n_rows, length);
    ASSERT_EQ(statistics.mean.n_cols, 3u);
    ASSERT_EQ(statistics.spread.n_rows, length);
    for (arma::uword c = 0; c < 3; ++c) {
      arma::mat stacked(starts.size(), length);
      for (std::size_t j = 0; j < starts.size(); ++j) {
        // Window j becomes row j, so column k gathers offset k of all windows and statistics along
        // dimension 0 give one value per offset.
        stacked.row(j) = X.col(c).rows(starts[j], starts[j] + length - 1).t();
      }
      qumo::testing::ExpectNear(arma::vec(statistics.mean.col(c)), arma::vec(arma::mean(stacked, 0).t()), 1e-12);
      qumo::testing::ExpectNear(arma::vec(statistics.spread.col(c)), arma::vec(arma::stddev(stacked, norm, 0).t()),
                                1e-12);
    }
  }
}

TEST(MeanAndSpreadOfWindows, TwoWindowsGiveTheirMidpointAndHalfTheirDistance) {
  arma::mat X(10, 1);
  X.col(0) = arma::vec{1.0, 2.0, 4.0, 8.0, 16.0, 0.0, -2.0, 6.0, 8.0, 0.0};
  const qumo::WindowStatistics statistics = qumo::MeanAndSpreadOfWindows(X, {1, 5}, 3, qumo::SpreadDivisor::kWindows);
  // Windows {2, 4, 8} and {0, -2, 6}.
  qumo::testing::ExpectNear(arma::vec(statistics.mean.col(0)), arma::vec{1.0, 1.0, 7.0}, 0.0);
  // With two windows and divisor 2 the spread is half the distance: |2 - 0| / 2 = 1, |4 + 2| / 2 =
  // 3, |8 - 6| / 2 = 1. These small whole numbers are exact, hence the tolerance of 0.
  qumo::testing::ExpectNear(arma::vec(statistics.spread.col(0)), arma::vec{1.0, 3.0, 1.0}, 0.0);
}

TEST(MeanAndSpreadOfWindows, NaNReachesOnlyTheOffsetItFallsOn) {
  arma::mat X = NoisyColumns(100);
  X(42, 1) = std::numeric_limits<double>::quiet_NaN();
  const qumo::WindowStatistics statistics =
      qumo::MeanAndSpreadOfWindows(X, {10, 40, 70}, 20, qumo::SpreadDivisor::kWindowsLessOne);
  for (arma::uword k = 0; k < 20; ++k) {
    // Row 42 lies only in the window of rows 40 to 59, at offset 42 - 40 = 2.
    EXPECT_EQ(std::isnan(statistics.mean(k, 1)), k == 2) << k;
    EXPECT_EQ(std::isnan(statistics.spread(k, 1)), k == 2) << k;
  }
  EXPECT_TRUE(statistics.mean.col(0).is_finite());
  EXPECT_TRUE(statistics.spread.col(2).is_finite());
}

TEST(MeanAndSpreadOfWindows, RefusesWindowsOutsideTheSignal) {
  const arma::mat X = NoisyColumns(50);
  // One start lies before the first row; the other needs rows 46 to 50, but the last row is 49.
  for (const std::vector<long long>& starts : {std::vector<long long>{-1, 10}, std::vector<long long>{10, 46}}) {
    EXPECT_THROW(qumo::MeanAndSpreadOfWindows(X, starts, 5, qumo::SpreadDivisor::kWindows), std::logic_error);
  }
  // The last window that fits.
  EXPECT_NO_THROW(qumo::MeanAndSpreadOfWindows(X, {0, 45}, 5, qumo::SpreadDivisor::kWindows));
}

TEST(MeanAndSpreadOfWindows, RefusesNoWindowAnEmptyWindowAndOneWindowsSampleSpread) {
  const arma::mat X = NoisyColumns(50);
  const auto code = [](auto call) { return qumo::testing::ThrownMessage(call).code; };
  EXPECT_EQ(code([&] { qumo::MeanAndSpreadOfWindows(X, {}, 5, qumo::SpreadDivisor::kWindows); }),
            qumo::INVALID_ARGUMENT);
  EXPECT_EQ(code([&] {
              qumo::MeanAndSpreadOfWindows(X, {3, 9}, 0, qumo::SpreadDivisor::kWindows);
            }),
            qumo::INVALID_ARGUMENT);
  // The sample spread divides by m - 1, which is 0 for a single window.
  EXPECT_EQ(code([&] { qumo::MeanAndSpreadOfWindows(X, {3}, 5, qumo::SpreadDivisor::kWindowsLessOne); }),
            qumo::INVALID_ARGUMENT);
  // One window has a spread of zero around itself.
  const qumo::WindowStatistics one = qumo::MeanAndSpreadOfWindows(X, {3}, 5, qumo::SpreadDivisor::kWindows);
  // Start 3 and length 5 cover rows 3 to 7, and the mean of one window is that window itself.
  qumo::testing::ExpectNear(one.mean, arma::mat(X.rows(3, 7)), 0.0);
  EXPECT_TRUE(arma::all(arma::vectorise(one.spread) == 0.0));
}

}  // namespace
