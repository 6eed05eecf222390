// The output-file layout of a metric: summary attributes at its catalogue
// path, valid rows only, values outside the tolerances blanked.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "foundation/logging.h"
#include "metrics/metric.h"
#include "metrics/metric_file.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"

namespace qumo {
namespace {

using testing::AttributeDouble;
using testing::Column;
using testing::DataSetDims;
using testing::DataSetDoubles;
using testing::ExpectNear;
using testing::FlagColumn;
using testing::GroupMembers;
using testing::HasAttribute;
using testing::MakeMetric;
using testing::ObjectExists;
using testing::RowMajor;
using testing::ScratchFile;

using qumo::testing::kNaN;

// The full path of the metric's group. Unlike the details writers, this writer takes no prefix and
// adds no name; attributes and data sets go directly here.
const std::string kPath = "/Measures/Gait/Lower Limb/Stride Length";

// MakeMetric leaves the path empty, and a metric without a path is not written, so every test that
// expects output needs this step.
Metric WithPath(Metric metric) {
  metric.path = kPath;
  return metric;
}

// No row is flagged and no tolerance is set, so all n rows pass through unchanged and both counts
// equal n.
TEST(MetricOutputWriter, SeriesOfEveryLengthRoundTrip) {
  for (const arma::uword n : {0u, 1u, 2u, 3u, 4u, 250u}) {
    SCOPED_TRACE("rows " + std::to_string(n));
    const arma::vec values = arma::linspace<arma::vec>(0.5, 9.5, n);
    Metric metric = WithPath(MakeMetric("Stride Length", arma::mat(values)));
    ScratchFile scratch;
    metric.WriteHaldenOutput(scratch.handle());
    const H5::H5File file = scratch.Reopen();
    EXPECT_EQ(static_cast<double>(n), AttributeDouble(file, kPath, "nValues"));
    EXPECT_EQ(static_cast<double>(n), AttributeDouble(file, kPath, "nValidValues"));
    // Tolerances that are not set are still written, as NaN, so a reader finds the attributes in
    // every file.
    EXPECT_TRUE(std::isnan(AttributeDouble(file, kPath, "lowerTolerance")));
    EXPECT_TRUE(std::isnan(AttributeDouble(file, kPath, "upperTolerance")));
    if (n == 0) {
      // Without rows there is no smallest or largest value. Both attributes exist as NaN, and the
      // group holds no data sets.
      EXPECT_TRUE(std::isnan(AttributeDouble(file, kPath, "valuesMin")));
      EXPECT_TRUE(std::isnan(AttributeDouble(file, kPath, "valuesMax")));
      EXPECT_TRUE(GroupMembers(file, kPath).empty());
      continue;
    }
    EXPECT_EQ(values.min(), AttributeDouble(file, kPath, "valuesMin"));
    EXPECT_EQ(values.max(), AttributeDouble(file, kPath, "valuesMax"));
    for (const char* name : {"values", "epochDays", "seconds"}) {
      EXPECT_EQ(std::vector<hsize_t>{n}, DataSetDims(file, kPath + "/" + name)) << name;
    }
    {
      SCOPED_TRACE("values");
      ExpectNear(DataSetDoubles(file, kPath + "/values"), RowMajor(values), 0.0);
    }
    {
      SCOPED_TRACE("epochDays");
      ExpectNear(DataSetDoubles(file, kPath + "/epochDays"), RowMajor(metric.epochDays), 0.0);
    }
    {
      SCOPED_TRACE("seconds");
      ExpectNear(DataSetDoubles(file, kPath + "/seconds"), RowMajor(metric.times), 0.0);
    }
  }
}

// The input series and what the file must hold. Rows with a non-zero flag are missing from both
// expectations; rows outside the tolerances are NaN in the values but keep their seconds. The
// seconds are listed row by row, so with two columns each time appears twice.
struct MaskCase {
  const char* name;
  arma::mat values;
  arma::umat flags;
  double lowerTolerance;
  double upperTolerance;
  arma::mat expectedValues;  // valid rows, masked
  std::vector<double> expectedSeconds;
};

// Flags and tolerances act differently: a flag removes the row, a tolerance only blanks its
// values. Values equal to a bound stay.
TEST(MetricOutputWriter, ValidRowsAndStrictToleranceMasking) {
  // The nextafter value is the smallest double above 2.0, so even a tiny margin in the comparison
  // would let it through. In the fifth case the -1 lies below 0 and blanks its whole row,
  // including the 5 that is within bounds. In the last case the single flag 4 removes row 1, so
  // the seconds jump from 10 to 12.
  const std::vector<MaskCase> cases = {
      {"value equal to upper tolerance stays, just above is blanked but counted",
       Column({1.0, 2.0, std::nextafter(2.0, 3.0)}),
       FlagColumn({0, 0, 0}),
       0.0,
       2.0,
       Column({1.0, 2.0, kNaN}),
       {10, 11, 12}},
      {"value equal to lower tolerance stays",
       Column({0.5, 0.49, 3.0}),
       FlagColumn({0, 0, 0}),
       0.5,
       kNaN,
       Column({0.5, kNaN, 3.0}),
       {10, 11, 12}},
      {"no tolerances mask nothing",
       Column({-1e9, kNaN, 1e9}),
       FlagColumn({0, 0, 0}),
       kNaN,
       kNaN,
       Column({-1e9, kNaN, 1e9}),
       {10, 11, 12}},
      {"non-zero flags drop rows",
       Column({1, 2, 3, 4}),
       FlagColumn({1, 0, 7, 0}),
       kNaN,
       kNaN,
       Column({2, 4}),
       {11, 13}},
      {"two columns: one element below blanks the row",
       arma::mat{{1, 5}, {-1, 5}, {2, 6}},
       arma::umat{{0, 0}, {0, 0}, {0, 0}},
       0.0,
       10.0,
       arma::mat{{1, 5}, {kNaN, kNaN}, {2, 6}},
       {10, 10, 11, 11, 12, 12}},
      {"two columns: one non-zero flag drops the row",
       arma::mat{{1, 5}, {2, 5}, {3, 6}},
       arma::umat{{0, 0}, {0, 4}, {0, 0}},
       kNaN,
       kNaN,
       arma::mat{{1, 5}, {3, 6}},
       {10, 10, 12, 12}},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.name);
    Metric metric = WithPath(MakeMetric("Stride Length", c.values, c.flags));
    metric.lowerTolerance = c.lowerTolerance;
    metric.upperTolerance = c.upperTolerance;
    ScratchFile scratch;
    metric.WriteHaldenOutput(scratch.handle());
    const H5::H5File file = scratch.Reopen();
    // Counts the rows of the input, before any are dropped or blanked: 4 in the case where flags
    // leave two rows.
    EXPECT_EQ(static_cast<double>(c.values.n_rows), AttributeDouble(file, kPath, "nValues"));
    // The attributes describe the written values: rows left with a number,
    // and their extremes.
    arma::uword rowsWithNumbers = 0;
    // NaN stands for no number seen so far, which is also what the attributes hold when no number
    // is written.
    double minimum = kNaN;
    double maximum = kNaN;
    for (arma::uword r = 0; r < c.expectedValues.n_rows; ++r) {
      const arma::rowvec row = c.expectedValues.row(r);
      // Picks the numbers of one row, skipping blanked elements. A row counts once if it has at
      // least one number, however many columns it has.
      const arma::vec numbers = arma::vec(row.t()).elem(arma::find_finite(row));
      rowsWithNumbers += numbers.is_empty() ? 0 : 1;
      if (!numbers.is_empty()) {
        // The NaN start value has to be replaced explicitly. std::min and std::max return their
        // first argument when a comparison with NaN is false, so the result would otherwise stay
        // NaN.
        minimum = std::isnan(minimum) ? numbers.min() : std::min(minimum, numbers.min());
        maximum = std::isnan(maximum) ? numbers.max() : std::max(maximum, numbers.max());
      }
    }
    // For the first case this is 2 while nValues is 3, since the row just above the tolerance is
    // written as NaN.
    EXPECT_EQ(static_cast<double>(rowsWithNumbers), AttributeDouble(file, kPath, "nValidValues"));
    ExpectNear(AttributeDouble(file, kPath, "valuesMin"), minimum, 0.0);
    ExpectNear(AttributeDouble(file, kPath, "valuesMax"), maximum, 0.0);
    // As in the details file, one column gives rank one and more columns give rows by columns.
    const std::vector<hsize_t> dims = c.values.n_cols == 1
                                          ? std::vector<hsize_t>{c.expectedValues.n_rows}
                                          : std::vector<hsize_t>{c.expectedValues.n_rows, c.values.n_cols};
    for (const char* name : {"values", "epochDays", "seconds"}) {
      EXPECT_EQ(dims, DataSetDims(file, kPath + "/" + name)) << name;
    }
    {
      SCOPED_TRACE("values");
      ExpectNear(DataSetDoubles(file, kPath + "/values"), RowMajor(c.expectedValues), 0.0);
    }
    {
      SCOPED_TRACE("seconds");
      ExpectNear(DataSetDoubles(file, kPath + "/seconds"), c.expectedSeconds, 0.0);
    }
    // Tolerances never mask times.
    for (const double e : DataSetDoubles(file, kPath + "/epochDays")) {
      EXPECT_FALSE(std::isnan(e));
    }
  }
}

// The first value, 3, lies within the tolerances of 0 to 5, so it is the flags alone that remove
// it. The group and its attributes are still written, with the tolerances as set and all three
// rows counted in nValues.
TEST(MetricOutputWriter, AllRowsInvalidWritesAttributesOnly) {
  Metric metric = WithPath(MakeMetric("Stride Length", Column({3.0, -2.0, 8.0}), FlagColumn({1, 2, 1})));
  metric.lowerTolerance = 0.0;
  metric.upperTolerance = 5.0;
  ScratchFile scratch;
  metric.WriteHaldenOutput(scratch.handle());
  const H5::H5File file = scratch.Reopen();
  EXPECT_EQ(3.0, AttributeDouble(file, kPath, "nValues"));
  EXPECT_EQ(0.0, AttributeDouble(file, kPath, "nValidValues"));
  EXPECT_EQ(0.0, AttributeDouble(file, kPath, "lowerTolerance"));
  EXPECT_EQ(5.0, AttributeDouble(file, kPath, "upperTolerance"));
  // Nothing is written, so there are no extremes.
  EXPECT_TRUE(std::isnan(AttributeDouble(file, kPath, "valuesMin")));
  EXPECT_TRUE(std::isnan(AttributeDouble(file, kPath, "valuesMax")));
  EXPECT_TRUE(GroupMembers(file, kPath).empty());
}

// In the first block each row has one NaN and one number, in different columns, so the extremes
// must be searched over all elements: -1 and 4. In the second block the rows are unflagged but
// hold no number, so nValidValues is 0 although no row is invalid.
TEST(MetricOutputWriter, ExtremesSkipNanAndAreNanWithoutNumbers) {
  {
    Metric metric = WithPath(MakeMetric("Stride Length", arma::mat{{kNaN, 4.0}, {-1.0, kNaN}}));
    ScratchFile scratch;
    metric.WriteHaldenOutput(scratch.handle());
    const H5::H5File file = scratch.Reopen();
    EXPECT_EQ(-1.0, AttributeDouble(file, kPath, "valuesMin"));
    EXPECT_EQ(4.0, AttributeDouble(file, kPath, "valuesMax"));
  }
  {
    Metric metric = WithPath(MakeMetric("Stride Length", Column({kNaN, kNaN})));
    ScratchFile scratch;
    metric.WriteHaldenOutput(scratch.handle());
    const H5::H5File file = scratch.Reopen();
    EXPECT_TRUE(std::isnan(AttributeDouble(file, kPath, "valuesMin")));
    EXPECT_TRUE(std::isnan(AttributeDouble(file, kPath, "valuesMax")));
    EXPECT_EQ(0.0, AttributeDouble(file, kPath, "nValidValues"));
  }
}

// A metric without a path is skipped with a log message instead of an error, and not even an empty
// group is created.
TEST(MetricOutputWriter, EmptyPathLeavesFileUntouched) {
  Metric metric = MakeMetric("Unlisted Metric", Column({1.0, 2.0}));
  // Stops the test here if the fixture ever sets a path, since the checks below would then test
  // something else.
  ASSERT_TRUE(metric.path.empty());
  ScratchFile scratch;
  {
    testing::LogCapture log(Logging::kInfo);
    metric.WriteHaldenOutput(scratch.handle());
    EXPECT_TRUE(log.Contains("Data path for metric 'Unlisted Metric' was not specified. Not writing to output file."));
  }
  const H5::H5File file = scratch.Reopen();
  EXPECT_TRUE(GroupMembers(file, "/").empty());
}

// The path is set, so the null handle is the only reason why nothing is written.
TEST(MetricOutputWriter, EmptyHandleWritesNothingAndDoesNotThrow) {
  Metric metric = WithPath(MakeMetric("Stride Length", Column({1.0, 2.0})));
  EXPECT_NO_THROW(metric.WriteHaldenOutput(nullptr));
}

// The second series is shorter, so data sets kept at their old length would still show a third
// value. The attributes must follow as well: valuesMin goes from 1 to 7.
TEST(MetricOutputWriter, SecondWriteReplacesFirst) {
  Metric metric = WithPath(MakeMetric("Stride Length", Column({1.0, 2.0, 3.0})));
  ScratchFile scratch;
  metric.WriteHaldenOutput(scratch.handle());
  metric = WithPath(MakeMetric("Stride Length", Column({7.0, 8.0})));
  metric.WriteHaldenOutput(scratch.handle());
  const H5::H5File file = scratch.Reopen();
  EXPECT_EQ(2.0, AttributeDouble(file, kPath, "nValues"));
  EXPECT_EQ(7.0, AttributeDouble(file, kPath, "valuesMin"));
  {
    SCOPED_TRACE("values");
    ExpectNear(DataSetDoubles(file, kPath + "/values"), {7.0, 8.0}, 0.0);
  }
  // Exactly values, epochDays and seconds remain, so the second write adds no copies beside the
  // first ones.
  EXPECT_EQ(3u, GroupMembers(file, kPath).size());
}

}  // namespace
}  // namespace qumo
