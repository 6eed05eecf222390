// The spread of a per-stride series over its rows that are valid in every
// column.
#include "metrics/metric_spread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "metrics/metric.h"
#include "support/expect_near.h"

namespace qumo {
namespace {

using testing::ExpectNear;

// Two columns: values 1, 2, 4, 8, 16 on the left, their negatives times 3 on
// the right; times are the row numbers, epoch days 18000 plus row / 10.
Metric Series(arma::umat flags) {
  Metric series{Metric::Code(224), Metric::Location(1)};
  const arma::vec left = {1.0, 2.0, 4.0, 8.0, 16.0};
  series.values = arma::join_rows(left, -3.0 * left);
  series.validityFlags = std::move(flags);
  const arma::vec rows = arma::regspace(0.0, 4.0);
  series.times = arma::join_rows(rows, rows + 0.5);
  series.epochDays = 18000.0 + series.times / 10.0;
  return series;
}

TEST(ValidRowsSpread, UsesOnlyRowsValidInEveryColumn) {
  // Row 1 is flagged on the left, row 3 on the right: rows 0, 2 and 4 stay,
  // left values 1, 4, 16 with mean 7 and sample variance (36 + 9 + 81) / 2 =
  // 63.
  arma::umat flags(5, 2, arma::fill::zeros);
  flags(1, 0) = 4;
  flags(3, 1) = 1;
  const std::optional<Metric> spread = ValidRowsSpread(Series(flags), Metric::Code(225));
  ASSERT_TRUE(spread.has_value());
  EXPECT_EQ(spread->code, Metric::Code(225));
  EXPECT_EQ(spread->location, Metric::Location(1));
  ExpectNear(spread->values, arma::mat{{std::sqrt(63.0), 3.0 * std::sqrt(63.0)}}, 1e-12);
  ExpectNear(spread->times, arma::mat{{2.0, 2.5}}, 1e-12);
  ExpectNear(spread->epochDays, arma::mat{{18000.2, 18000.25}}, 1e-9);
  EXPECT_TRUE(arma::all(arma::vectorise(spread->validityFlags) == 0));
}

TEST(ValidRowsSpread, NeedsMoreThanTwoValidRows) {
  arma::umat flags(5, 2, arma::fill::zeros);
  flags(0, 1) = 2;
  flags(1, 0) = 2;
  flags(2, 1) = 2;
  EXPECT_FALSE(ValidRowsSpread(Series(flags), Metric::Code(225)).has_value());
  Metric empty{Metric::Code(224), Metric::Location(1)};
  EXPECT_FALSE(ValidRowsSpread(empty, Metric::Code(225)).has_value());
}

}  // namespace
}  // namespace qumo
