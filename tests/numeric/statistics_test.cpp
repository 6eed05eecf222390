/*
 * Checks the column statistics, order statistics, moving variance and element operations on
 * Armadillo vectors and matrices. The first group looks up inputs and expected results in one
 * shared set of numpy matrices, under keys put together from a prefix and a case name or number.
 * The other tests carry their own expectations: case tables worked by hand, closed forms, or a
 * second route to the same result, such as a copy instead of a view. Much of the effort goes into
 * the rules for NaN, infinities, empty input and too few rows, which differ between functions.
 * Tests that draw random data seed Armadillo's generator first.
 */
#include "numeric/statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/message.h"
#include "support/expect_near.h"
#include "support/reference_matrices.h"

namespace qumo {
namespace {

using testing::ExpectNear;
using testing::ExpectNearRelative;
using testing::kInf;
using testing::kNaN;

// Reference values within this much of each expected value (absolutely below 1).
constexpr double kRelative = 1e-12;

// ---------------------------------------------------------------------------
// Against the numpy reference (tests/numeric/reference/make_statistics.py).

const testing::ReferenceMatrices& StatisticsReference() {
  // A function-local static is built on the first call, so the reference file is loaded only when
  // a test asks for it, and later calls share the same object.
  static const testing::ReferenceMatrices reference("numeric/reference/statistics_reference.txt");
  return reference;
}

TEST(StatisticsReference, ColumnStatisticsMatchNumpy) {
  for (const std::string name : {"odd", "even", "ties", "five", "gaps", "repeated"}) {
    SCOPED_TRACE(name);
    const arma::vec column = StatisticsReference()["column_" + name];
    // Stops here if the column is empty, because RMS and Percentile throw on empty input and would
    // hide the real cause.
    ASSERT_FALSE(column.is_empty());
    // Each prefix joined to the case name gives the reference key, so "std_" with "odd" looks up
    // "std_odd".
    const std::pair<const char*, double> values[] = {{"mean_", Mean(column)},
                                                     {"std_", StandardDeviation(column)},
                                                     {"rms_", RMS(column)},
                                                     {"iqr_", InterquartileRange(column)}};
    for (const auto& [statistic, actual] : values) {
      SCOPED_TRACE(statistic);
      // The scalar is wrapped as a 1 x 1 matrix, the shape in which a single reference value is
      // compared.
      ExpectNearRelative(arma::mat{actual}, StatisticsReference()[statistic + name], kRelative);
    }
    const arma::mat& percentiles = StatisticsReference()["percentiles_" + name];
    ASSERT_EQ(percentiles.n_cols, 2u);
    // Without rows the loop below would pass having checked nothing.
    ASSERT_GT(percentiles.n_rows, 0u);
    for (arma::uword i = 0; i < percentiles.n_rows; ++i) {
      // Column 0 holds the fraction and column 1 the expected order statistic.
      const double fraction = percentiles(i, 0);
      SCOPED_TRACE(fraction);
      // Order statistics are picked, not computed: exact equality.
      const double actual = Percentile(column, fraction);
      ExpectNear(actual, percentiles(i, 1), 0.0);
      // 0.5 is exact in binary, so comparing with == is reliable here. It ties Median to
      // Percentile at one half.
      if (fraction == 0.5) {
        EXPECT_EQ(actual, Median(column));
      }
    }
  }
}

TEST(StatisticsReference, MovingVarianceMatchesNumpy) {
  for (int i = 0; i < 5; ++i) {
    const std::string suffix = "_" + std::to_string(i);
    const arma::mat& settings = StatisticsReference()["movingvariance_settings" + suffix];
    ASSERT_EQ(settings.n_elem, 3u);
    // The order in the settings is rate, duration, overlap, the same as in the arguments of
    // MovingVariance.
    const double rate = settings(0), duration = settings(1), overlap = settings(2);
    SCOPED_TRACE("rate " + std::to_string(rate) + " overlap " + std::to_string(overlap));
    ExpectNearRelative(MovingVariance(StatisticsReference()["movingvariance_x" + suffix], rate, duration, overlap),
                       StatisticsReference()["movingvariance" + suffix], kRelative);
  }
}

// ---------------------------------------------------------------------------
// Missing values and small inputs.

struct ScalarCase {
  const char* name;
  std::vector<double> input;
  double mean;
  // Uses the divisor m - 1, where m counts the values that are not NaN; NaN is expected when m is
  // below 2.
  double standardDeviation;
};

TEST(Statistics, MeanAndStandardDeviationSkipNan) {
  // For {2, 4, NaN, 6} the mean is 12 / 3 = 4 and the squared deviations add up to 4 + 0 + 4 = 8,
  // so the deviation is sqrt(8 / 2) = 2. Only NaN is skipped: an infinity stays in, makes the mean
  // infinite and turns the deviation into inf - inf, which is NaN.
  const std::vector<ScalarCase> cases = {
      {"one gap", {1, kNaN, 3}, 2.0, std::sqrt(2.0)},
      {"all NaN", {kNaN, kNaN}, kNaN, kNaN},
      {"empty", {}, kNaN, kNaN},
      {"infinity", {1, kInf}, kInf, kNaN},
      {"divisor m - 1", {2, 4, kNaN, 6}, 4.0, 2.0},
      {"single valid", {5, kNaN}, 5.0, kNaN},
  };
  for (const ScalarCase& c : cases) {
    const arma::vec v(c.input);
    {
      SCOPED_TRACE(std::string(c.name) + " mean");
      ExpectNearRelative(Mean(v), c.mean, kRelative);
    }
    {
      SCOPED_TRACE(std::string(c.name) + " std");
      ExpectNearRelative(StandardDeviation(v), c.standardDeviation, kRelative);
    }
  }
}

TEST(Statistics, RmsPropagatesNanAndRejectsEmpty) {
  {
    SCOPED_TRACE("rms");
    ExpectNearRelative(RMS(arma::vec{3, 4}), std::sqrt(25.0 / 2.0), kRelative);
  }
  // Unlike Mean and StandardDeviation, RMS does not skip NaN, and it throws on empty input where
  // those two return NaN.
  EXPECT_TRUE(std::isnan(RMS(arma::vec{3, 4, kNaN})));
  EXPECT_THROW(RMS(arma::vec()), std::logic_error);
}

// One row of the tables for both Percentile and OrderStatistic. The field percentile is a fraction
// from 0 to 1, not a percentage.
struct PercentileCase {
  const char* name;
  std::vector<double> input;
  double percentile;
  double expected;
};

TEST(Statistics, PercentileSelectsOrderStatistic) {
  // Non-finite values are dropped, the n that remain are sorted, and the element at index
  // round(fraction * (n - 1)) is taken. For {4, 1, 3, 2} at 0.5 that is round(1.5) = 2, hence 3;
  // at 0.25 it is round(0.75) = 1, hence 2. With {-inf, 1, 2, 3, inf} three values remain, and
  // fraction 1 picks index 2, hence 3.
  const std::vector<PercentileCase> cases = {
      {"half rounds up", {4, 1, 3, 2}, 0.5, 3},
      {"quarter", {4, 1, 3, 2}, 0.25, 2},
      {"minimum", {4, 1, 3, 2}, 0.0, 1},
      {"maximum", {4, 1, 3, 2}, 1.0, 4},
      {"one finite value", {kNaN, 7, kInf}, 0.9, 7},
      {"only NaN", {kNaN, kNaN, kNaN}, 0.5, kNaN},
      {"infinities removed", {-kInf, 1, 2, 3, kInf}, 1.0, 3},
  };
  for (const PercentileCase& c : cases) {
    {
      SCOPED_TRACE(c.name);
      ExpectNearRelative(Percentile(arma::vec(c.input), c.percentile), c.expected, kRelative);
    }
  }
  // An element of the input, not the average 2.5 of the middle pair that MedianInPlace gives for
  // the same four values.
  EXPECT_EQ(3.0, Median(arma::vec{1, 2, 3, 4}));
  // Sorted (1, 2, 3, 4): index round(2.25) = 2 minus index round(0.75) = 1.
  EXPECT_EQ(1.0, InterquartileRange(arma::vec{4, 1, 3, 2}));
}

TEST(Statistics, PercentileRejectsShortColumnsAndBadFractions) {
  struct Bad {
    const char* name;
    std::vector<double> input;
    double percentile;
  };
  // At least three rows are required, counted before non-finite values are dropped: three rows of
  // NaN are accepted in the test above and give NaN. The fraction must lie in [0, 1], and NaN
  // fails that check too.
  const std::vector<Bad> cases = {
      {"two rows", {1, 2}, 0.5},
      {"empty", {}, 0.5},
      {"percentage instead of fraction", {1, 2, 3}, 50},
      {"negative", {1, 2, 3}, -0.1},
      {"NaN fraction", {1, 2, 3}, kNaN},
  };
  for (const Bad& c : cases) {
    try {
      Percentile(arma::vec(c.input), c.percentile);
      // Reached only when Percentile returns normally.
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const Message& m) {
      EXPECT_EQ(INVALID_ARGUMENT, m.code) << c.name;
      // The texts are compared exactly, so changing the signature text or the message in
      // Percentile means changing these lines as well.
      EXPECT_EQ("Percentile(const arma::vec v,double percentile)", m.origination) << c.name;
      EXPECT_EQ("Assertion check failed.", m.specificMessage) << c.name;
    }
  }
  // Median and InterquartileRange share the minimum of three rows.
  EXPECT_THROW(Median(arma::vec{1, 2}), Message);
  EXPECT_THROW(InterquartileRange(arma::vec{1, 2}), Message);
}

TEST(Statistics, OrderStatisticTakesAnyNumberOfRows) {
  // Same selection rule as Percentile but without the minimum of three rows. For {7, 3} the sorted
  // values are 3 and 7: round(0.9 * 1) = 1 picks 7 and round(0.1 * 1) = 0 picks 3. With no finite
  // value left the result is NaN.
  const std::vector<PercentileCase> cases = {
      {"empty", {}, 0.9, kNaN},
      {"one row", {5}, 0.9, 5},
      {"two rows: index round(0.9) is the larger", {7, 3}, 0.9, 7},
      {"two rows at a tenth: the smaller", {7, 3}, 0.1, 3},
      {"one finite of two", {kNaN, 4}, 0.9, 4},
      {"only NaN", {kNaN, kNaN}, 0.9, kNaN},
      {"as the percentile from three rows", {4, 1, 3, 2}, 0.5, 3},
  };
  for (const PercentileCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectNearRelative(OrderStatistic(arma::vec(c.input), c.percentile), c.expected, kRelative);
  }
  // The limit on the fraction still holds, although two rows are enough.
  EXPECT_THROW(OrderStatistic(arma::vec{1, 2}, 1.5), Message);
}

TEST(Statistics, PercentileOfMatrixWorksPerColumn) {
  // Each column drops its own NaN before the index is computed. Column 1 keeps 10, 20, 30, so
  // index round(0.5 * 2) = 1 gives 20; column 0 keeps four values and index 2 gives 3; column 2
  // has none left and gives NaN.
  const arma::mat m = {{4, 10, kNaN}, {1, 30, kNaN}, {3, 20, kNaN}, {2, kNaN, kNaN}};
  const arma::Row<double> p = Percentile(m, 0.5);
  ASSERT_EQ(3u, p.n_elem);
  EXPECT_EQ(3.0, p(0));
  EXPECT_EQ(20.0, p(1));
  EXPECT_TRUE(std::isnan(p(2)));
  // No columns means an empty row as result, while too few rows is an error just as for a single
  // column.
  EXPECT_EQ(0u, Percentile(arma::mat(5, 0), 0.5).n_elem);
  EXPECT_THROW(Percentile(arma::mat(2, 3, arma::fill::ones), 0.5), Message);
}

TEST(Statistics, ArgumentsAreNotChanged) {
  // Unsorted and with a NaN, so that sorting in place or removing elements in place would show.
  const arma::vec original = {4, kNaN, 1, 3, 2};
  arma::vec v = original;
  Percentile(v, 0.3);
  Median(v);
  InterquartileRange(v);
  ScalarMultiply(v, 2);
  RemoveNan(v);
  // The lengths must agree before the loop indexes both vectors with the same i.
  ASSERT_EQ(original.n_elem, v.n_elem);
  for (arma::uword i = 0; i < v.n_elem; ++i) {
    {
      SCOPED_TRACE("element " + std::to_string(i));
      ExpectNearRelative(v(i), original(i), kRelative);
    }
  }
}

// The median in place stands in for arma::median on the recording's time
// stamps, whose checks compare it with a threshold: it must be the same
// double, for odd and even counts, repeated values, signed zeros and values
// of the size of microsecond stamps.
TEST(Statistics, MedianInPlaceIsArmadillosMedianToTheBit) {
  // A fixed seed gives the random cases the same values on each run.
  arma::arma_rng::set_seed(7);
  const std::pair<const char*, arma::vec> cases[] = {
      {"one", arma::vec{5}},
      {"two", arma::vec{4, 1}},
      {"odd", arma::vec{3, 1, 2}},
      {"even", arma::vec{4, 1, 3, 2}},
      {"repeated", arma::vec{2, 2, 1, 2, 3, 2}},
      {"signed zeros", arma::vec{0.0, -0.0, -0.0, 0.0, 1.0, -1.0}},
      {"stamps", 1.7e15 + arma::round(arma::randu<arma::vec>(1001) * 1e6)},
      {"even random", arma::randn<arma::vec>(4096)},
      {"offsets", 1e-3 * arma::round(arma::randn<arma::vec>(3000) * 3)},
  };
  for (const auto& [name, values] : cases) {
    SCOPED_TRACE(name);
    // MedianInPlace may reorder its argument, so it gets a copy and the original stays available
    // for arma::median.
    arma::vec work = values;
    const double expected = arma::median(values);
    const double actual = MedianInPlace(work);
    // Comparing bytes tells 0.0 from -0.0, which == treats as equal.
    EXPECT_EQ(std::memcmp(&expected, &actual, sizeof(double)), 0) << expected << " vs " << actual;
    // The order may change but the contents may not: sorted, both vectors must be identical.
    EXPECT_TRUE(arma::approx_equal(arma::sort(work), arma::sort(values), "absdiff", 0.0));
  }
  arma::vec four = {4, 1, 3, 2};
  // With an even count the two middle values are averaged: (2 + 3) / 2.
  EXPECT_EQ(MedianInPlace(four), 2.5);
  arma::vec withNaN = {1, kNaN, 2};
  EXPECT_THROW(MedianInPlace(withNaN), std::logic_error);
  arma::vec empty;
  EXPECT_THROW(MedianInPlace(empty), std::logic_error);
}

// ---------------------------------------------------------------------------
// Moving variance: closed forms and the hop rules.

TEST(Statistics, MovingVarianceOfAViewEqualsThatOfItsCopy) {
  arma::mat x(500, 3);
  for (arma::uword i = 0; i < x.n_rows; ++i) {
    // The amplitude grows with the row and the frequency differs by column, so windows at
    // different places have different variances.
    for (arma::uword c = 0; c < 3; ++c) x(i, c) = std::cos(0.021 * (c + 2) * i) * (1.0 + 0.01 * i);
  }
  // The view has 440 rows of a matrix with 500 and starts at row 30. Code that ignored the offset,
  // or stepped between columns by the row count of the view, would read the wrong elements.
  const arma::subview<double> rows = x.rows(30, 469);
  for (const double overlap : {0.99, 0.5, 1.0}) {
    EXPECT_TRUE(arma::approx_equal(MovingVariance(rows, 128, 0.3, overlap),
                                   MovingVariance(arma::mat(rows), 128, 0.3, overlap), "absdiff", 0.0))
        << overlap;
  }
}

TEST(Statistics, MovingVarianceOfRampHasClosedFormInTheInterior) {
  // Rate 128, duration 1, overlap 0.99: window 129 rows, hop 1. A unit ramp's
  // full window has sample variance W (W + 1) / 12.
  const arma::uword n = 400;
  arma::mat x(n, 2);
  x.col(0) = arma::regspace(0, n - 1);
  x.col(1) = 3.0 * arma::regspace(0, n - 1);  // variance 9 times larger
  const arma::vec result = MovingVariance(x, 128, 1, 0.99);
  // There is one result per input row, whatever the hop.
  ASSERT_EQ(n, result.n_elem);
  const double w = 129;
  // A full window reaches 64 rows to each side, so only rows 64 to 335 have one. The variances of
  // the columns are added, which gives the factor 1 + 9 = 10: 10 * 129 * 130 / 12 = 13975.
  for (arma::uword r = 64; r + 64 < n; ++r) {
    EXPECT_NEAR(10.0 * w * (w + 1) / 12.0, result(r), 1e-6) << r;
  }
  // At the first row the window shrinks to rows 0..64 (65 rows).
  EXPECT_NEAR(10.0 * 65.0 * 66.0 / 12.0, result(0), 1e-6);
}

TEST(Statistics, MovingVarianceEvenHopGivesSharedRowToLaterWindow) {
  // Rate 4, duration 1, overlap 0.5: window 5, hop int(2.5) = 2.
  const arma::vec x = {0, 0, 0, 10, 0, 0, 0, 0};
  // Each row takes the value of the nearest centre, and a row halfway between two centres takes
  // the later one: row 1 lies between 0 and 2 and gets v1. Row 7, past the last centre, keeps v3.
  const arma::vec result = MovingVariance(x, 4, 1, 0.5);
  // Windows centred at 0, 2, 4, 6 over rows [0,2], [0,4], [2,6], [4,7].
  const double v0 = 0.0;
  // The mean is 2 and the squares add up to 4 * 4 + 64 = 80, so the variance is 80 / 4 = 20. The
  // next window also gives 20, so the sharing rule shows at rows 1 and 5.
  const double v1 = arma::var(arma::vec{0, 0, 0, 10, 0});
  const double v2 = arma::var(arma::vec{0, 10, 0, 0, 0});
  const double v3 = 0.0;
  const arma::vec expected = {v0, v1, v1, v2, v2, v3, v3, v3};
  {
    SCOPED_TRACE("even hop");
    ExpectNearRelative(result, expected, kRelative);
  }
}

TEST(Statistics, SmallestMovingVarianceIsIndexMinOfTheWholeSearch) {
  // Three gyroscope-like columns: movement of about 1 rad/s with still
  // stretches of several noise levels, placed at the ends, next to movement
  // and twice exactly constant (equal smallest values: the first counts).
  arma::arma_rng::set_seed(5);
  auto moving = [](arma::uword rows) {
    arma::mat x(rows, 3);
    for (arma::uword i = 0; i < rows; ++i) {
      for (arma::uword c = 0; c < 3; ++c) x(i, c) = std::sin(0.05 * (c + 1) * i + c);
    }
    // Converting to arma::mat evaluates the sum before returning. A returned Armadillo expression
    // would still refer to the local x and to temporaries that are gone by then.
    return arma::mat(x + 0.05 * arma::randn<arma::mat>(rows, 3));
  };
  auto still = [](arma::uword rows, double noise) { return arma::mat(0.01 + noise * arma::randn<arma::mat>(rows, 3)); };
  // At 300 rows the block is longer than the window of 129, so several windows lie wholly inside
  // it and have the same variance.
  const arma::mat constant(300, 3, arma::fill::value(0.02));
  const struct {
    const char* name;
    arma::mat x;
    double overlap;
  } cases[] = {
      {"stillness between movements",
       arma::join_cols(arma::join_cols(moving(3000), still(2000, 0.003)),
                       arma::join_cols(moving(1500), still(900, 0.002))),
       0.99},
      {"still at both ends", arma::join_cols(arma::join_cols(still(150, 0.001), moving(2000)), still(100, 0.0009)),
       0.99},
      {"equal smallest values",
       arma::join_cols(arma::join_cols(moving(700), constant), arma::join_cols(still(400, 0.002), constant)), 0.99},
      {"far from zero", 1e3 + 1e-4 * arma::randn<arma::mat>(5000, 3), 0.99},
      {"movement only", moving(4000), 0.99},
      {"shorter than a window", still(100, 0.003), 0.99},
      {"every row its window", arma::join_cols(moving(600), still(600, 0.003)), 1.0},
      {"hop above one row", arma::join_cols(moving(600), still(600, 0.003)), 0.5},
  };
  for (const auto& one : cases) {
    const arma::vec variance = MovingVariance(one.x, 128, 1, one.overlap);
    // index_min returns the first of equal minima, which fixes the row the search must report on
    // ties.
    const arma::uword row = variance.index_min();
    for (const double ceiling : {0.001, kInf}) {
      // Passes the whole matrix as a submatrix view.
      const SmallestMovingVariance found =
          FindSmallestMovingVariance(one.x.submat(0, 0, arma::size(one.x)), 128, 1, one.overlap, ceiling);
      // A smallest variance above the ceiling must be reported as not found; one equal to it still
      // counts. With an infinite ceiling the search has to succeed.
      EXPECT_EQ(found.found, variance(row) <= ceiling) << one.name << ", ceiling " << ceiling;
      if (found.found) {
        EXPECT_EQ(found.row, row) << one.name << ", ceiling " << ceiling;
        // Compared exactly, so the search has to arrive at the same double as the full
        // computation.
        EXPECT_EQ(found.value, variance(row)) << one.name << ", ceiling " << ceiling;
      }
    }
  }
}

TEST(Statistics, MovingVarianceSmallInputs) {
  {
    SCOPED_TRACE("one row");
    // A lone row has variance 0 here, whereas StandardDeviation of a single valid value is NaN.
    ExpectNearRelative(MovingVariance(arma::mat{{5.0, 1.0}}, 128, 1, 0.99), arma::vec{0.0}, kRelative);
  }
  EXPECT_THROW(MovingVariance(arma::mat(0, 3), 128, 1, 0.99), std::out_of_range);
  // Hop 64 with 10 rows: no window.
  EXPECT_THROW(MovingVariance(arma::mat(10, 1, arma::fill::zeros), 128, 1, 0.5), std::out_of_range);
}

TEST(Statistics, MovingVarianceHopBelowOneRowUsesOneRow) {
  // Rate 50 with overlap 0.99 gives W (1 - overlap) = 0.51, and an overlap
  // above 1 a negative hop; both behave as overlap 1 (every row its window).
  arma::mat x(30, 1);
  // Squares make the variance change from row to row, so a hop other than one row would give
  // different results.
  x.col(0) = arma::square(arma::regspace(0, 29));
  const arma::vec everyRow = MovingVariance(x, 50, 1, 1.0);
  {
    SCOPED_TRACE("hop rounds to 0");
    ExpectNearRelative(MovingVariance(x, 50, 1, 0.99), everyRow, kRelative);
  }
  {
    SCOPED_TRACE("overlap above 1");
    ExpectNearRelative(MovingVariance(x, 50, 1, 1.5), everyRow, kRelative);
  }
  {
    SCOPED_TRACE("undefined overlap");
    ExpectNearRelative(MovingVariance(x, 50, 1, std::nan("")), everyRow, kRelative);
  }
  // A hop far longer than the signal leaves no window.
  EXPECT_THROW(MovingVariance(x, 50, 1, -1e300), std::out_of_range);
}

TEST(Statistics, MovingVarianceRejectsWindowsThatAreNoLength) {
  const arma::mat x(30, 2, arma::fill::ones);
  // A negative, NaN or infinite rate gives no usable window length. That is a coded Message,
  // unlike the std::out_of_range for a valid window that finds no place in the signal.
  for (const double rate : {-128.0, kNaN, kInf}) {
    try {
      MovingVariance(x, rate, 1, 0.99);
      ADD_FAILURE() << "rate " << rate << ": no exception";
    } catch (const Message& m) {
      EXPECT_EQ(INVALID_ARGUMENT, m.code) << rate;
    }
  }
}

TEST(Statistics, MovingVarianceNanStaysInItsWindows) {
  arma::vec x(50, arma::fill::ones);
  x(25) = kNaN;
  const arma::vec result = MovingVariance(x, 10, 1, 1.0);  // window 11, half 5
  for (arma::uword r = 0; r < x.n_elem; ++r) {
    // The window of row r covers r - 5 to r + 5, so rows 20 to 30 contain row 25. Adding 5 on the
    // left avoids r - 5, which would wrap around for the unsigned r below 5.
    const bool windowHasNan = r + 5 >= 25 && r <= 30;
    if (windowHasNan) {
      EXPECT_TRUE(std::isnan(result(r))) << r;
    } else {
      // Exactly 0 after row 30 as well: a NaN that has left the window must not linger in any
      // running sum.
      EXPECT_EQ(0.0, result(r)) << r;
    }
  }
}

// ---------------------------------------------------------------------------
// Matrix and element operations.

TEST(Statistics, MagnitudeOfRows) {
  {
    SCOPED_TRACE("single column");
    // A single column comes back with its signs, so -3 stays -3 and does not become 3.
    ExpectNearRelative(Magnitude(arma::mat(arma::vec{-3, 4})), arma::vec{-3, 4}, kRelative);
  }
  {
    SCOPED_TRACE("two columns");
    ExpectNearRelative(Magnitude(arma::mat{{3, 4}, {0, kNaN}}), arma::vec{5, kNaN}, kRelative);
  }
  {
    SCOPED_TRACE("three columns");
    ExpectNearRelative(Magnitude(arma::mat{{1, 2, 2}}), arma::vec{3}, kRelative);
  }
  // Without columns the result is empty, not four zeros.
  EXPECT_EQ(0u, Magnitude(arma::mat(4, 0)).n_elem);
}

TEST(Statistics, RemoveMeanPerColumnKeepsNan) {
  // Column 0 has mean (1 + 3) / 2 = 2 over its valid values, and its NaN stays in place. Column 1
  // has no valid value and stays NaN throughout.
  const arma::mat x = {{1, kNaN, 2}, {kNaN, kNaN, 4}, {3, kNaN, 6}};
  const arma::mat r = RemoveMean(x);
  {
    SCOPED_TRACE("column 0");
    ExpectNearRelative(r.col(0), arma::vec{-1, kNaN, 1}, kRelative);
  }
  {
    SCOPED_TRACE("column 1");
    ExpectNearRelative(r.col(1), arma::vec{kNaN, kNaN, kNaN}, kRelative);
  }
  {
    SCOPED_TRACE("column 2");
    ExpectNearRelative(r.col(2), arma::vec{-2, 0, 2}, kRelative);
  }
}

TEST(Statistics, RemoveNanKeepsFiniteInOrder) {
  {
    SCOPED_TRACE("mixed");
    // Infinities are removed along with NaN, despite the name.
    ExpectNearRelative(RemoveNan(arma::vec{kNaN, 3, kInf, -1, -kInf, 2}), arma::vec{3, -1, 2}, kRelative);
  }
  EXPECT_EQ(0u, RemoveNan(arma::vec{kNaN, kInf}).n_elem);
  EXPECT_EQ(0u, RemoveNan(arma::vec()).n_elem);
}

TEST(Statistics, ScalarOperationsLeaveNan) {
  const arma::vec v = {0, 2, kNaN, -3};
  {
    SCOPED_TRACE("multiply");
    ExpectNearRelative(ScalarMultiply(v, 3), arma::vec{0, 6, kNaN, -9}, kRelative);
  }
  {
    SCOPED_TRACE("divide");
    ExpectNearRelative(ScalarDivide(v, 4), arma::vec{0, 0.5, kNaN, -0.75}, kRelative);
  }
  {
    SCOPED_TRACE("divide by zero");
    // Division by zero follows IEEE arithmetic: 0 / 0 is NaN, and 2 / 0 and -3 / 0 are infinities
    // with the sign of the dividend.
    ExpectNearRelative(ScalarDivide(v, 0), arma::vec{kNaN, kInf, kNaN, -kInf}, kRelative);
  }
  {
    SCOPED_TRACE("add");
    ExpectNearRelative(ScalarAdd(v, 1), arma::vec{1, 3, kNaN, -2}, kRelative);
  }
  {
    SCOPED_TRACE("power");
    ExpectNearRelative(ScalarPower(v, 2), arma::vec{0, 4, kNaN, 9}, kRelative);
  }
  EXPECT_EQ(0u, ScalarAdd(arma::vec(), 1).n_elem);
}

TEST(Statistics, BitwiseOperationsWidenMaskWithZeros) {
  // Bit 40 lies above the low 32 bits and shows what happens there: AND clears it, OR and XOR keep
  // it. The low part 5 is binary 101, so & 4 gives 4, | 2 gives 7 and ^ 1 gives 4. The shift needs
  // a 64-bit arma::uword.
  const arma::uword big = (arma::uword{1} << 40) + 5;
  arma::uvec v = {big, 0xFFFFFFFFull};
  const arma::uvec andResult = BitwiseAnd(v, 4);
  EXPECT_EQ(4u, andResult(0));
  EXPECT_EQ(4u, andResult(1));
  const arma::uvec orResult = BitwiseOr(v, 2);
  EXPECT_EQ((arma::uword{1} << 40) + 7, orResult(0));
  const arma::uvec xorResult = BitwiseXor(v, 1);
  EXPECT_EQ((arma::uword{1} << 40) + 4, xorResult(0));
  EXPECT_EQ(0xFFFFFFFEull, xorResult(1));
  EXPECT_EQ(big, v(0));  // argument unchanged
}

TEST(Statistics, AssignSkipsIndicesPastTheEnd) {
  arma::vec v = {0, 0, 0};
  // Index 7 is past the three elements and is ignored without an error. Assign writes into its
  // argument and also returns the result, unlike the functions in ArgumentsAreNotChanged.
  const arma::vec result = Assign(v, arma::uvec{2, 7}, 9);
  {
    SCOPED_TRACE("returned");
    ExpectNearRelative(result, arma::vec{0, 0, 9}, kRelative);
  }
  {
    SCOPED_TRACE("argument");
    ExpectNearRelative(v, arma::vec{0, 0, 9}, kRelative);
  }
}

}  // namespace
}  // namespace qumo
