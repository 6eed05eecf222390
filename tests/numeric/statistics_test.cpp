#include "numeric/statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/message.h"

namespace qumo {
namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Same value, NaN matching NaN.
void ExpectSame(double expected, double actual, const std::string& what) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << what << ": expected NaN, got " << actual;
  } else if (std::isinf(expected)) {
    EXPECT_EQ(expected, actual) << what;
  } else {
    EXPECT_NEAR(expected, actual, 1e-12 * std::max(1.0, std::fabs(expected))) << what;
  }
}

void ExpectSameColumn(const arma::vec& expected, const arma::vec& actual, const std::string& what) {
  ASSERT_EQ(expected.n_elem, actual.n_elem) << what;
  for (arma::uword i = 0; i < expected.n_elem; ++i) {
    ExpectSame(expected(i), actual(i), what + " row " + std::to_string(i));
  }
}

// ---------------------------------------------------------------------------
// Against the numpy reference (tests/numeric/reference/make_statistics.py).

std::vector<double> ParseNumbers(std::istringstream& in) {
  std::vector<double> numbers;
  std::string token;
  while (in >> token) {
    numbers.push_back(std::strtod(token.c_str(), nullptr));
  }
  return numbers;
}

std::vector<std::string> ReferenceLines() {
  std::ifstream file(std::string(QUMO_TEST_SOURCE_DIR) + "/numeric/reference/statistics_reference.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) {
    lines.push_back(line);
  }
  return lines;
}

TEST(StatisticsReference, ColumnStatisticsMatchNumpy) {
  const std::vector<std::string> lines = ReferenceLines();
  ASSERT_FALSE(lines.empty()) << "reference file missing";
  arma::vec column;
  std::string name;
  int columns = 0;
  int percentiles = 0;
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "column") {
      std::size_t n = 0;
      in >> name >> n;
      column = arma::vec(ParseNumbers(in));
      ASSERT_EQ(n, column.n_elem) << name;
      ++columns;
    } else if (kind == "mean") {
      ExpectSame(ParseNumbers(in).at(0), Mean(column), name + " mean");
    } else if (kind == "std") {
      ExpectSame(ParseNumbers(in).at(0), StandardDeviation(column), name + " std");
    } else if (kind == "rms") {
      ExpectSame(ParseNumbers(in).at(0), RMS(column), name + " rms");
    } else if (kind == "percentile") {
      const std::vector<double> pv = ParseNumbers(in);
      // Order statistics are picked, not computed: exact equality.
      const double actual = Percentile(column, pv.at(0));
      if (std::isnan(pv.at(1))) {
        EXPECT_TRUE(std::isnan(actual));
      } else {
        EXPECT_EQ(pv.at(1), actual) << name << " percentile " << pv.at(0);
      }
      if (pv.at(0) == 0.5) {
        EXPECT_EQ(actual, Median(column)) << name;
      }
      ++percentiles;
    } else if (kind == "iqr") {
      ExpectSame(ParseNumbers(in).at(0), InterquartileRange(column), name + " iqr");
    }
  }
  EXPECT_GT(columns, 0);
  EXPECT_GT(percentiles, 0);
}

TEST(StatisticsReference, MovingVarianceMatchesNumpy) {
  const std::vector<std::string> lines = ReferenceLines();
  ASSERT_FALSE(lines.empty()) << "reference file missing";
  int cases = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::istringstream in(lines[i]);
    std::string kind;
    in >> kind;
    if (kind != "movingvariance") {
      continue;
    }
    double rate = 0, duration = 0, overlap = 0;
    arma::uword rows = 0, cols = 0;
    in >> rate >> duration >> overlap >> rows >> cols;
    std::istringstream xLine(lines.at(i + 1));
    std::istringstream expectedLine(lines.at(i + 2));
    xLine >> kind;
    expectedLine >> kind;
    const std::vector<double> flat = ParseNumbers(xLine);
    ASSERT_EQ(rows * cols, flat.size());
    // The file lists the matrix row by row; Armadillo fills column by column.
    arma::mat byColumns(flat);
    byColumns.reshape(cols, rows);
    const arma::mat x = byColumns.t();
    const arma::vec expected(ParseNumbers(expectedLine));
    const std::string what = "rate " + std::to_string(rate) + " overlap " + std::to_string(overlap);
    ExpectSameColumn(expected, MovingVariance(x, rate, duration, overlap), what);
    ++cases;
  }
  EXPECT_GT(cases, 0);
}

// ---------------------------------------------------------------------------
// Missing values and small inputs.

struct ScalarCase {
  const char* name;
  std::vector<double> input;
  double mean;
  double standardDeviation;
};

TEST(Statistics, MeanAndStandardDeviationSkipNan) {
  const std::vector<ScalarCase> cases = {
      {"one gap", {1, kNan, 3}, 2.0, std::sqrt(2.0)},
      {"all NaN", {kNan, kNan}, kNan, kNan},
      {"empty", {}, kNan, kNan},
      {"infinity", {1, kInf}, kInf, kNan},
      {"divisor m - 1", {2, 4, kNan, 6}, 4.0, 2.0},
      {"single valid", {5, kNan}, 5.0, kNan},
  };
  for (const ScalarCase& c : cases) {
    const arma::vec v(c.input);
    ExpectSame(c.mean, Mean(v), std::string(c.name) + " mean");
    ExpectSame(c.standardDeviation, StandardDeviation(v), std::string(c.name) + " std");
  }
}

TEST(Statistics, RmsPropagatesNanAndRejectsEmpty) {
  ExpectSame(std::sqrt(25.0 / 2.0), RMS(arma::vec{3, 4}), "rms");
  EXPECT_TRUE(std::isnan(RMS(arma::vec{3, 4, kNan})));
  EXPECT_THROW(RMS(arma::vec()), std::logic_error);
}

struct PercentileCase {
  const char* name;
  std::vector<double> input;
  double percentile;
  double expected;
};

TEST(Statistics, PercentileSelectsOrderStatistic) {
  const std::vector<PercentileCase> cases = {
      {"half rounds up", {4, 1, 3, 2}, 0.5, 3},
      {"quarter", {4, 1, 3, 2}, 0.25, 2},
      {"minimum", {4, 1, 3, 2}, 0.0, 1},
      {"maximum", {4, 1, 3, 2}, 1.0, 4},
      {"one finite value", {kNan, 7, kInf}, 0.9, 7},
      {"only NaN", {kNan, kNan, kNan}, 0.5, kNan},
      {"infinities removed", {-kInf, 1, 2, 3, kInf}, 1.0, 3},
  };
  for (const PercentileCase& c : cases) {
    ExpectSame(c.expected, Percentile(arma::vec(c.input), c.percentile), c.name);
  }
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
  const std::vector<Bad> cases = {
      {"two rows", {1, 2}, 0.5},
      {"empty", {}, 0.5},
      {"percentage instead of fraction", {1, 2, 3}, 50},
      {"negative", {1, 2, 3}, -0.1},
      {"NaN fraction", {1, 2, 3}, kNan},
  };
  for (const Bad& c : cases) {
    try {
      Percentile(arma::vec(c.input), c.percentile);
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const Message& m) {
      EXPECT_EQ(INVALID_ARGUMENT, m.code) << c.name;
      EXPECT_EQ("Percentile(const arma::vec v,double percentile)", m.origination) << c.name;
      EXPECT_EQ("Assertion check failed.", m.specificMessage) << c.name;
    }
  }
  EXPECT_THROW(Median(arma::vec{1, 2}), Message);
  EXPECT_THROW(InterquartileRange(arma::vec{1, 2}), Message);
}

TEST(Statistics, PercentileOfMatrixWorksPerColumn) {
  const arma::mat m = {{4, 10, kNan}, {1, 30, kNan}, {3, 20, kNan}, {2, kNan, kNan}};
  const arma::Row<double> p = Percentile(m, 0.5);
  ASSERT_EQ(3u, p.n_elem);
  EXPECT_EQ(3.0, p(0));
  EXPECT_EQ(20.0, p(1));
  EXPECT_TRUE(std::isnan(p(2)));
  EXPECT_EQ(0u, Percentile(arma::mat(5, 0), 0.5).n_elem);
  EXPECT_THROW(Percentile(arma::mat(2, 3, arma::fill::ones), 0.5), Message);
}

TEST(Statistics, ArgumentsAreNotChanged) {
  const arma::vec original = {4, kNan, 1, 3, 2};
  arma::vec v = original;
  Percentile(v, 0.3);
  Median(v);
  InterquartileRange(v);
  ScalarMultiply(v, 2);
  RemoveNan(v);
  ASSERT_EQ(original.n_elem, v.n_elem);
  for (arma::uword i = 0; i < v.n_elem; ++i) {
    ExpectSame(original(i), v(i), "element " + std::to_string(i));
  }
}

// ---------------------------------------------------------------------------
// Moving variance: closed forms and the hop rules.

TEST(Statistics, MovingVarianceOfRampHasClosedFormInTheInterior) {
  // Rate 128, duration 1, overlap 0.99: window 129 rows, hop 1. A unit ramp's
  // full window has sample variance W (W + 1) / 12.
  const arma::uword n = 400;
  arma::mat x(n, 2);
  x.col(0) = arma::regspace(0, n - 1);
  x.col(1) = 3.0 * arma::regspace(0, n - 1);  // variance 9 times larger
  const arma::vec result = MovingVariance(x, 128, 1, 0.99);
  ASSERT_EQ(n, result.n_elem);
  const double w = 129;
  for (arma::uword r = 64; r + 64 < n; ++r) {
    EXPECT_NEAR(10.0 * w * (w + 1) / 12.0, result(r), 1e-6) << r;
  }
  // At the first row the window shrinks to rows 0..64 (65 rows).
  EXPECT_NEAR(10.0 * 65.0 * 66.0 / 12.0, result(0), 1e-6);
}

TEST(Statistics, MovingVarianceEvenHopGivesSharedRowToLaterWindow) {
  // Rate 4, duration 1, overlap 0.5: window 5, hop int(2.5) = 2.
  const arma::vec x = {0, 0, 0, 10, 0, 0, 0, 0};
  const arma::vec result = MovingVariance(x, 4, 1, 0.5);
  // Windows centred at 0, 2, 4, 6 over rows [0,2], [0,4], [2,6], [4,7].
  const double v0 = 0.0;
  const double v1 = arma::var(arma::vec{0, 0, 0, 10, 0});
  const double v2 = arma::var(arma::vec{0, 10, 0, 0, 0});
  const double v3 = 0.0;
  const arma::vec expected = {v0, v1, v1, v2, v2, v3, v3, v3};
  ExpectSameColumn(expected, result, "even hop");
}

TEST(Statistics, MovingVarianceSmallInputs) {
  ExpectSameColumn(arma::vec{0.0}, MovingVariance(arma::mat{{5.0, 1.0}}, 128, 1, 0.99), "one row");
  EXPECT_THROW(MovingVariance(arma::mat(0, 3), 128, 1, 0.99), std::out_of_range);
  // Hop 64 with 10 rows: no window.
  EXPECT_THROW(MovingVariance(arma::mat(10, 1, arma::fill::zeros), 128, 1, 0.5), std::out_of_range);
}

TEST(Statistics, MovingVarianceHopBelowOneRowUsesOneRow) {
  // Rate 50 with overlap 0.99 gives W (1 - overlap) = 0.51, and an overlap
  // above 1 a negative hop; both behave as overlap 1 (every row its window).
  arma::mat x(30, 1);
  x.col(0) = arma::square(arma::regspace(0, 29));
  const arma::vec everyRow = MovingVariance(x, 50, 1, 1.0);
  ExpectSameColumn(everyRow, MovingVariance(x, 50, 1, 0.99), "hop rounds to 0");
  ExpectSameColumn(everyRow, MovingVariance(x, 50, 1, 1.5), "overlap above 1");
  ExpectSameColumn(everyRow, MovingVariance(x, 50, 1, std::nan("")), "undefined overlap");
  // A hop far longer than the signal leaves no window.
  EXPECT_THROW(MovingVariance(x, 50, 1, -1e300), std::out_of_range);
}

TEST(Statistics, MovingVarianceRejectsWindowsThatAreNoLength) {
  const arma::mat x(30, 2, arma::fill::ones);
  for (const double rate : {-128.0, kNan, kInf}) {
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
  x(25) = kNan;
  const arma::vec result = MovingVariance(x, 10, 1, 1.0);  // window 11, half 5
  for (arma::uword r = 0; r < x.n_elem; ++r) {
    const bool windowHasNan = r + 5 >= 25 && r <= 30;
    if (windowHasNan) {
      EXPECT_TRUE(std::isnan(result(r))) << r;
    } else {
      EXPECT_EQ(0.0, result(r)) << r;
    }
  }
}

// ---------------------------------------------------------------------------
// Matrix and element operations.

TEST(Statistics, MagnitudeOfRows) {
  ExpectSameColumn(arma::vec{-3, 4}, Magnitude(arma::mat(arma::vec{-3, 4})), "single column");
  ExpectSameColumn(arma::vec{5, kNan}, Magnitude(arma::mat{{3, 4}, {0, kNan}}), "two columns");
  ExpectSameColumn(arma::vec{3}, Magnitude(arma::mat{{1, 2, 2}}), "three columns");
  EXPECT_EQ(0u, Magnitude(arma::mat(4, 0)).n_elem);
}

TEST(Statistics, RemoveMeanPerColumnKeepsNan) {
  const arma::mat x = {{1, kNan, 2}, {kNan, kNan, 4}, {3, kNan, 6}};
  const arma::mat r = RemoveMean(x);
  ExpectSameColumn(arma::vec{-1, kNan, 1}, r.col(0), "column 0");
  ExpectSameColumn(arma::vec{kNan, kNan, kNan}, r.col(1), "column 1");
  ExpectSameColumn(arma::vec{-2, 0, 2}, r.col(2), "column 2");
}

TEST(Statistics, RemoveNanKeepsFiniteInOrder) {
  ExpectSameColumn(arma::vec{3, -1, 2}, RemoveNan(arma::vec{kNan, 3, kInf, -1, -kInf, 2}), "mixed");
  EXPECT_EQ(0u, RemoveNan(arma::vec{kNan, kInf}).n_elem);
  EXPECT_EQ(0u, RemoveNan(arma::vec()).n_elem);
}

TEST(Statistics, ScalarOperationsLeaveNan) {
  const arma::vec v = {0, 2, kNan, -3};
  ExpectSameColumn(arma::vec{0, 6, kNan, -9}, ScalarMultiply(v, 3), "multiply");
  ExpectSameColumn(arma::vec{0, 0.5, kNan, -0.75}, ScalarDivide(v, 4), "divide");
  ExpectSameColumn(arma::vec{kNan, kInf, kNan, -kInf}, ScalarDivide(v, 0), "divide by zero");
  ExpectSameColumn(arma::vec{1, 3, kNan, -2}, ScalarAdd(v, 1), "add");
  ExpectSameColumn(arma::vec{0, 4, kNan, 9}, ScalarPower(v, 2), "power");
  EXPECT_EQ(0u, ScalarAdd(arma::vec(), 1).n_elem);
}

TEST(Statistics, BitwiseOperationsWidenMaskWithZeros) {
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
  const arma::vec result = Assign(v, arma::uvec{2, 7}, 9);
  ExpectSameColumn(arma::vec{0, 0, 9}, result, "returned");
  ExpectSameColumn(arma::vec{0, 0, 9}, v, "argument");
}

}  // namespace
}  // namespace qumo
