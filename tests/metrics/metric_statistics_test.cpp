// The statistics group of a metric in the details file: which statistics are
// written for how many valid rows, their values against numpy
// (tests/metrics/reference/make_metric_statistics.py), and their attributes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/logging.h"
#include "metrics/metric.h"
#include "metrics/metric_file.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/non_finite.h"
#include "support/reference_matrices.h"

namespace qumo {
namespace {

using testing::AttributeDouble;
using testing::AttributeString;
using testing::DataSetDims;
using testing::DataSetDoubles;
using testing::ExpectNearRelative;
using testing::GroupMembers;
using testing::MakeMetric;
using testing::ObjectExists;
using testing::ReferenceMatrices;
using testing::ScratchFile;

using qumo::testing::kNaN;
// The trailing slash matters because metric names are appended directly, so the prefix plus
// "Metric" gives /Algorithms/Test/Metric. The same string goes to WriteStatistics and into the
// paths read back, which keeps both sides on one group.
const std::string kTestAlgorithmPrefix = "/Algorithms/Test/";

// WrittenStatistics reports names in this sequence, and the selection cases compare ordered
// vectors, so their expected lists must follow it. A new statistic has to be added here too, or
// the member count check in WrittenStatistics fails.
const std::vector<std::string> kOrder = {"Average",
                                         "Median",
                                         "Standard Deviation",
                                         "Median Absolute Deviation",
                                         "Coefficient of Variation",
                                         "Left-Right Average",
                                         "Left-Right Percent of Mean",
                                         "Left-Right Standard Deviation",
                                         "5th Percentile",
                                         "95th Percentile",
                                         "Trend",
                                         "Intercept"};

// Written statistics in writing order, each with "+" when it has halves.
std::vector<std::string> WrittenStatistics(const H5::H5File& file, const std::string& metricGroup) {
  std::vector<std::string> written;
  const std::string statistics = metricGroup + "/Statistics";
  // A metric without a statistics group yields an empty list, which is what the cases expecting {}
  // compare against.
  if (!ObjectExists(file, statistics)) {
    return written;
  }
  const std::vector<std::string> members = GroupMembers(file, statistics);
  // The set serves only for lookup. The order of the result comes from kOrder, so the order in
  // which the file lists its members has no effect.
  const std::set<std::string> present(members.begin(), members.end());
  for (const std::string& name : kOrder) {
    if (present.count(name) == 0) {
      continue;
    }
    // The first half alone decides the "+"; the check after it requires the second half to be
    // present or absent along with it.
    const bool halves = ObjectExists(file, statistics + "/" + name + "/firstHalf");
    EXPECT_EQ(halves, ObjectExists(file, statistics + "/" + name + "/secondHalf")) << name;
    written.push_back(name + (halves ? "+" : ""));
  }
  // The loop passes over group members whose names are not in kOrder, so this count is what
  // reveals an unexpected statistic.
  EXPECT_EQ(members.size(), written.size());
  return written;
}

// The cases fill this by position, so the order of the fields is part of the table's format.
struct SelectionCase {
  const char* name;
  arma::uword rows;
  arma::uword columns;
  arma::uword invalidRows;  // the last rows are flagged
  // In the table, the two statistics relative to the mean, Coefficient of Variation and Left-Right
  // Percent of Mean, are expected only when this is true.
  bool nonNegative;
  std::vector<std::string> expected;
};

// The row counts sit on the thresholds. Average and Median need one valid row, the spread and fit
// statistics three, the percentiles 21. Halves appear once both halves have enough rows: two valid
// rows split 1 and 1 for the Average, four split 2 and 2 for the Standard Deviation, and 42 split
// 21 and 21 for the percentiles, while 41 leave one half with at most 20. Left-right statistics
// need exactly two columns.
TEST(MetricStatistics, WhichStatisticsAndHalvesDependOnValidRows) {
  const std::vector<SelectionCase> cases = {
      {"one row in total", 1, 1, 0, true, {}},
      {"two rows, none valid", 2, 1, 2, true, {}},
      {"one valid row", 2, 1, 1, true, {"Average", "Median"}},
      {"two valid rows, two columns",
       2,
       2,
       0,
       true,
       {"Average+", "Median+", "Left-Right Average", "Left-Right Percent of Mean", "Left-Right Standard Deviation"}},
      {"three valid rows",
       3,
       1,
       0,
       true,
       {"Average+", "Median+", "Standard Deviation", "Median Absolute Deviation", "Coefficient of Variation", "Trend",
        "Intercept"}},
      {"four valid rows",
       5,
       1,
       1,
       true,
       {"Average+", "Median+", "Standard Deviation+", "Median Absolute Deviation+", "Coefficient of Variation+",
        "Trend+", "Intercept+"}},
      {"four valid rows, signed, two columns",
       4,
       2,
       0,
       false,
       {"Average+", "Median+", "Standard Deviation+", "Median Absolute Deviation+", "Left-Right Average+",
        "Left-Right Standard Deviation+", "Trend+", "Intercept+"}},
      {"three columns have no left-right statistics",
       4,
       3,
       0,
       true,
       {"Average+", "Median+", "Standard Deviation+", "Median Absolute Deviation+", "Coefficient of Variation+",
        "Trend+", "Intercept+"}},
      {"21 valid rows: percentiles without halves",
       21,
       1,
       0,
       true,
       {"Average+", "Median+", "Standard Deviation+", "Median Absolute Deviation+", "Coefficient of Variation+",
        "5th Percentile", "95th Percentile", "Trend+", "Intercept+"}},
      {"41 valid rows: still no percentile halves",
       43,
       1,
       2,
       true,
       {"Average+", "Median+", "Standard Deviation+", "Median Absolute Deviation+", "Coefficient of Variation+",
        "5th Percentile", "95th Percentile", "Trend+", "Intercept+"}},
      {"42 valid rows: percentiles with halves",
       42,
       1,
       0,
       true,
       {"Average+", "Median+", "Standard Deviation+", "Median Absolute Deviation+", "Coefficient of Variation+",
        "5th Percentile+", "95th Percentile+", "Trend+", "Intercept+"}},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    arma::mat values(c.rows, c.columns);
    for (arma::uword r = 0; r < c.rows; ++r) {
      for (arma::uword col = 0; col < c.columns; ++col) {
        // The remainder runs from 0 to 10, so values stay between 1.0 and 2.0 and suit the
        // nonNegative cases. In column 0, row 1 gives 1.7 and row 2 gives 14 % 11 = 3, hence 1.3.
        values(r, col) = 1.0 + 0.1 * static_cast<double>((r * 7 + col * 3) % 11);
      }
    }
    arma::umat flags(c.rows, c.columns, arma::fill::zeros);
    // The subtraction is unsigned, so invalidRows must not exceed rows. With 5 rows and 1 invalid,
    // only row 4 is flagged; with 0 invalid the loop does not run.
    for (arma::uword r = c.rows - c.invalidRows; r < c.rows; ++r) {
      flags(r, 0) = 1;
    }
    Metric metric = MakeMetric("Metric", values, flags);
    metric.nonNegative = c.nonNegative;
    ScratchFile scratch;
    metric.WriteStatistics(scratch.handle(), kTestAlgorithmPrefix);
    const H5::H5File file = scratch.Reopen();
    const std::vector<std::string> written = WrittenStatistics(file, kTestAlgorithmPrefix + "Metric");
    EXPECT_EQ(c.expected, written);
    // The name is taken by value because the "+" marker is cut off below; it is not part of the
    // group name in the file.
    for (std::string name : written) {
      if (name.back() == '+') {
        name.pop_back();
      }
      // The attribute counts the valid rows of the whole series, also for a statistic with halves:
      // 43 rows with 2 flagged give 41.
      EXPECT_EQ(static_cast<double>(c.rows - c.invalidRows),
                AttributeDouble(file, kTestAlgorithmPrefix + "Metric/Statistics/" + name, "nPoints"))
          << name;
    }
  }
}

// The matrix has two values but one row, so it is rows that count towards the minimum, not
// elements.
TEST(MetricStatistics, OneRowLogsAndSkips) {
  Metric metric = MakeMetric("Single", arma::mat{{1.0, 2.0}});
  ScratchFile scratch;
  {
    testing::LogCapture log(Logging::kDebug);
    metric.WriteStatistics(scratch.handle(), kTestAlgorithmPrefix);
    EXPECT_TRUE(log.Contains("Only one value present for Single, skipping statistics."));
  }
  const H5::H5File file = scratch.Reopen();
  // Even the root group is empty, so the skip must happen before the /Algorithms group is created.
  EXPECT_TRUE(GroupMembers(file, "/").empty());
}

// With 44 valid rows, two columns and nonNegative set, the metric meets the condition of every
// statistic and of its halves, so one file covers the whole symbol table.
TEST(MetricStatistics, SymbolsShapesAndPointCounts) {
  const std::map<std::string, std::string> symbols = {
      {"Average", "$\\mu$"},
      {"Median", "md"},
      {"Standard Deviation", "$\\sigma$"},
      {"Median Absolute Deviation", "mdad"},
      {"Coefficient of Variation", "cov"},
      {"Left-Right Average", "$\\delta$"},
      {"Left-Right Percent of Mean", "$\\delta_\\mu$"},
      {"Left-Right Standard Deviation", "$\\sigma_d$"},
      {"5th Percentile", "5$^{\\textrm{th}}$"},
      {"95th Percentile", "95$^{\\textrm{th}}$"},
      {"Trend", "$m$"},
      {"Intercept", "$b$"},
  };
  arma::mat values(44, 2);
  values.col(0) = arma::linspace<arma::vec>(1, 2, 44);
  values.col(1) = arma::linspace<arma::vec>(2, 1, 44);
  Metric metric = MakeMetric("Pair", values);
  metric.nonNegative = true;
  ScratchFile scratch;
  metric.WriteStatistics(scratch.handle(), kTestAlgorithmPrefix);
  const H5::H5File file = scratch.Reopen();
  const std::vector<std::string> members = GroupMembers(file, kTestAlgorithmPrefix + "Pair/Statistics");
  // This count together with the lookups by name below shows that the group holds the names in the
  // table and no others.
  ASSERT_EQ(12u, members.size());
  for (const auto& [name, symbol] : symbols) {
    SCOPED_TRACE(name);
    const std::string group = kTestAlgorithmPrefix + "Pair/Statistics/" + name;
    EXPECT_EQ(symbol, AttributeString(file, group, "latexSymbol"));
    EXPECT_EQ(44.0, AttributeDouble(file, group, "nPoints"));
    // A left-right statistic combines the two columns into one number, while the others keep one
    // number per column. The rfind from position 0 is a test for the prefix.
    const hsize_t k = name.rfind("Left-Right", 0) == 0 ? 1 : 2;
    for (const char* part : {"statistic", "firstHalf", "secondHalf"}) {
      EXPECT_EQ((std::vector<hsize_t>{1, k}), DataSetDims(file, group + "/" + part)) << part;
    }
  }
}

TEST(MetricStatistics, NanAmongValidValuesIsSkipped) {
  // One missing value must not cost the metric its statistics.
  Metric metric = MakeMetric("Gappy", arma::mat(arma::vec{2.0, kNaN, 4.0, 6.0}));
  ScratchFile scratch;
  ASSERT_NO_THROW(metric.WriteStatistics(scratch.handle(), kTestAlgorithmPrefix));
  const H5::H5File file = scratch.Reopen();
  const std::string statistics = kTestAlgorithmPrefix + "Gappy/Statistics/";
  // The NaN row is not flagged, so it still counts as a point, although the mean (2 + 4 + 6) / 3 =
  // 4 uses three values.
  EXPECT_EQ(4.0, AttributeDouble(file, statistics + "Average", "nPoints"));
  EXPECT_DOUBLE_EQ(4.0, DataSetDoubles(file, statistics + "Average/statistic").at(0));
  EXPECT_DOUBLE_EQ(4.0, DataSetDoubles(file, statistics + "Median/statistic").at(0));
  // The squared deviations 4, 0 and 4 divided by 3 - 1 give a variance of 4, so the missing value
  // is left out of the divisor as well.
  EXPECT_DOUBLE_EQ(2.0, DataSetDoubles(file, statistics + "Standard Deviation/statistic").at(0));
  // Halves (2.0, NaN) and (4.0, 6.0).
  EXPECT_DOUBLE_EQ(2.0, DataSetDoubles(file, statistics + "Average/firstHalf").at(0));
  EXPECT_DOUBLE_EQ(5.0, DataSetDoubles(file, statistics + "Average/secondHalf").at(0));
  // One finite value has no sample deviation. The half is still written, as NaN, because its row
  // count is sufficient.
  EXPECT_TRUE(std::isnan(DataSetDoubles(file, statistics + "Standard Deviation/firstHalf").at(0)));
  // The fit passes over the gap: (10, 2), (12, 4), (13, 6) give 9/7 and -11.
  EXPECT_NEAR(9.0 / 7.0, DataSetDoubles(file, statistics + "Trend/statistic").at(0), 1e-12);
  // The mean position is 35/3 and the mean value 4, so the intercept is 4 - 9/7 * 35/3 = 4 - 15 =
  // -11.
  EXPECT_NEAR(-11.0, DataSetDoubles(file, statistics + "Intercept/statistic").at(0), 1e-12);
}

// The second write goes to the same paths with a shorter series. The mean must move from 2.5 to 7
// and the count from 4 to 3, and the symbol must remain readable.
TEST(MetricStatistics, RewriteReplacesDataAndPointCount) {
  Metric metric = MakeMetric("Again", arma::mat(arma::vec{1, 2, 3, 4}));
  ScratchFile scratch;
  metric.WriteStatistics(scratch.handle(), kTestAlgorithmPrefix);
  metric = MakeMetric("Again", arma::mat(arma::vec{5, 7, 9}));
  metric.WriteStatistics(scratch.handle(), kTestAlgorithmPrefix);
  const H5::H5File file = scratch.Reopen();
  EXPECT_EQ(3.0, AttributeDouble(file, kTestAlgorithmPrefix + "Again/Statistics/Average", "nPoints"));
  EXPECT_DOUBLE_EQ(7.0, DataSetDoubles(file, kTestAlgorithmPrefix + "Again/Statistics/Average/statistic").at(0));
  EXPECT_EQ("$\\mu$", AttributeString(file, kTestAlgorithmPrefix + "Again/Statistics/Average", "latexSymbol"));
}

// ---------------------------------------------------------------------------
// Against numpy.

TEST(MetricStatistics, ValuesMatchNumpy) {
  // Being static, the reference file is loaded once, on the first run of this test body.
  static const ReferenceMatrices reference("metrics/reference/metric_statistics_reference.txt");
  for (const std::string name : {"stride", "swing", "angle", "xyz"}) {
    SCOPED_TRACE(name);
    // The first element is the expected point count and the second, if not zero, marks the metric
    // as nonNegative.
    const arma::mat& settings = reference[name + "_settings"];
    ASSERT_EQ(settings.n_elem, 2u);
    const double nPoints = settings(0);
    Metric metric =
        MakeMetric(name, reference[name + "_values"], arma::conv_to<arma::umat>::from(reference[name + "_flags"]));
    metric.times = reference[name + "_times"];
    // Times are in seconds, so dividing by 86400 turns them into days and keeps both time series
    // in the same order.
    metric.epochDays = 20000.0 + metric.times / 86400.0;
    metric.nonNegative = settings(1) != 0.0;
    ScratchFile scratch;
    metric.WriteStatistics(scratch.handle(), kTestAlgorithmPrefix);
    const H5::H5File file = scratch.Reopen();
    const std::string statistics = kTestAlgorithmPrefix + name + "/Statistics/";
    std::set<std::string> expectedGroups;
    for (const std::string& statistic : kOrder) {
      std::string key = name + "_" + statistic + "_";
      // Reference keys have underscores where group names have spaces: "Standard Deviation" of
      // stride becomes stride_Standard_Deviation_whole. The file paths below use the unchanged
      // name.
      std::replace(key.begin(), key.end(), ' ', '_');
      const std::pair<const char*, const char*> parts[] = {
          {"whole", "statistic"}, {"first", "firstHalf"}, {"second", "secondHalf"}};
      for (const auto& [part, dataSet] : parts) {
        // The reference decides what is expected: a part without a key is not looked up, and a
        // statistic with no key at all stays out of expectedGroups.
        if (!reference.Contains(key + part)) {
          continue;
        }
        SCOPED_TRACE(key + part);
        expectedGroups.insert(statistic);
        ExpectNearRelative(arma::rowvec(DataSetDoubles(file, statistics + statistic + "/" + dataSet)),
                           reference[key + part], 1e-9);
        EXPECT_EQ(nPoints, AttributeDouble(file, statistics + statistic, "nPoints"));
      }
    }
    const std::vector<std::string> members = GroupMembers(file, kTestAlgorithmPrefix + name + "/Statistics");
    // Comparing the sets catches both a statistic written without a reference and a referenced one
    // that is missing.
    EXPECT_EQ(expectedGroups, std::set<std::string>(members.begin(), members.end()));
  }
}

}  // namespace
}  // namespace qumo
