// The details-file layout of a metric: definition attributes, all rows or the
// valid rows within tolerances, and where the metric group lies.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "metrics/metric.h"
#include "metrics/metric_file.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

using testing::AttributeDouble;
using testing::AttributeString;
using testing::Column;
using testing::DataSetDims;
using testing::DataSetDoubles;
using testing::DataSetUInt64;
using testing::ExpectNear;
using testing::FlagColumn;
using testing::GroupMembers;
using testing::HasAttribute;
using testing::MakeMetric;
using testing::ObjectExists;
using testing::RowMajor;
using testing::ScratchFile;
using testing::ThrownMessage;

using qumo::testing::kNaN;
// Ends in a slash because the tests append the metric name to it directly, giving group paths such
// as /Algorithms/Gait/Metrics/Stride Length.
const std::string kGaitMetricsPrefix = "/Algorithms/Gait/Metrics/";
const std::vector<std::string> kAttributes = {"decimalPrecision", "lowerLimit", "upperLimit", "name",
                                              "description",      "units",      "unitsLaTeX", "order"};

// Takes the metric by value and returns the changed copy. The texts and numbers differ from one
// another, so an attribute stored under another's name would show up. 0.8 and 1.6 have no exact
// binary form and are compared with EXPECT_EQ, so a detour through single precision would fail.
Metric Described(Metric metric) {
  metric.description = "Distance covered by one stride.";
  metric.units = "m";
  metric.unitsLaTeX = "$m$";
  metric.decimalPrecision = 2;
  metric.lowerLimit = 0.8;
  metric.upperLimit = 1.6;
  metric.order = 42;
  return metric;
}

TEST(MetricDetailsWriter, SeriesOfEveryLengthRoundTrip) {
  // Zero rows leave only attributes and one row gives data sets without statistics, so 0, 1 and 2
  // are the lengths where the layout changes.
  for (const arma::uword n : {0u, 1u, 2u, 3u, 4u, 120u}) {
    SCOPED_TRACE("rows " + std::to_string(n));
    arma::umat flags(n, 1, arma::fill::zeros);
    // From three rows on, row 1 is invalid. WriteValues must still store it, so the data sets
    // below keep all n rows.
    if (n > 2) {
      flags(1, 0) = 5;
    }
    Metric metric = Described(MakeMetric("Stride Length", arma::mat(arma::linspace<arma::vec>(1, 2, n)), flags));
    ScratchFile scratch;
    metric.WriteValues(scratch.handle(), kGaitMetricsPrefix);
    const H5::H5File file = scratch.Reopen();
    const std::string group = kGaitMetricsPrefix + "Stride Length";
    for (const std::string& attribute : kAttributes) {
      EXPECT_TRUE(HasAttribute(file, group, attribute)) << attribute;
    }
    // Numeric attributes are read back as doubles, including the precision and the order, which
    // are whole numbers in the metric.
    EXPECT_EQ(2.0, AttributeDouble(file, group, "decimalPrecision"));
    EXPECT_EQ(0.8, AttributeDouble(file, group, "lowerLimit"));
    EXPECT_EQ(1.6, AttributeDouble(file, group, "upperLimit"));
    EXPECT_EQ(42.0, AttributeDouble(file, group, "order"));
    EXPECT_EQ("Stride Length", AttributeString(file, group, "name"));
    EXPECT_EQ("Distance covered by one stride.", AttributeString(file, group, "description"));
    EXPECT_EQ("m", AttributeString(file, group, "units"));
    EXPECT_EQ("$m$", AttributeString(file, group, "unitsLaTeX"));
    // Without rows the group still exists and carries its attributes, but it has no members, so
    // the data set checks below cannot apply.
    if (n == 0) {
      EXPECT_TRUE(GroupMembers(file, group).empty());
      continue;
    }
    // A one-column series is stored with rank one: three rows give dimensions {3}, not {3, 1}.
    for (const char* name : {"values", "epochDays", "seconds", "validity"}) {
      EXPECT_EQ(std::vector<hsize_t>{n}, DataSetDims(file, group + "/" + name)) << name;
    }
    {
      SCOPED_TRACE("values");
      ExpectNear(DataSetDoubles(file, group + "/values"), RowMajor(metric.values), 0.0);
    }
    {
      SCOPED_TRACE("epochDays");
      ExpectNear(DataSetDoubles(file, group + "/epochDays"), RowMajor(metric.epochDays), 0.0);
    }
    {
      SCOPED_TRACE("seconds");
      ExpectNear(DataSetDoubles(file, group + "/seconds"), RowMajor(metric.times), 0.0);
    }
    // Flags are stored as they are, not reduced to 0 and 1: for three rows the file holds 0, 5, 0.
    EXPECT_EQ(std::vector<unsigned long long>(flags.begin(), flags.end()), DataSetUInt64(file, group + "/validity"));
    // MakeMetric sets no bout indices, and without them the data set is left out rather than
    // written empty.
    EXPECT_FALSE(ObjectExists(file, group + "/boutIndices"));
    // Statistics appear from two rows on. The flagged row does not disturb this: with n = 3, rows
    // 0 and 2 are still valid.
    EXPECT_EQ(n > 1, ObjectExists(file, group + "/Statistics"));
  }
}

// Armadillo keeps matrices column by column, while the file holds them row by row, so the expected
// lists show whether the writer reorders. In column order the values would start 0.5, 0.7, 0.9,
// and the flag 3 of row 1, column 1 would be at index 4 instead of index 3.
TEST(MetricDetailsWriter, TwoColumnsGiveTwoDimensionalDataSetsAndBoutIndicesPerRow) {
  Metric metric =
      MakeMetric("Step Time", arma::mat{{0.5, 0.6}, {0.7, 0.8}, {0.9, 1.0}}, arma::umat{{0, 0}, {0, 3}, {0, 0}});
  metric.boutIndices = arma::uvec{4, 4, 9};
  ScratchFile scratch;
  metric.WriteValues(scratch.handle(), kGaitMetricsPrefix);
  const H5::H5File file = scratch.Reopen();
  const std::string group = kGaitMetricsPrefix + "Step Time";
  for (const char* name : {"values", "epochDays", "seconds", "validity"}) {
    EXPECT_EQ((std::vector<hsize_t>{3, 2}), DataSetDims(file, group + "/" + name)) << name;
  }
  {
    SCOPED_TRACE("values");
    ExpectNear(DataSetDoubles(file, group + "/values"), {0.5, 0.6, 0.7, 0.8, 0.9, 1.0}, 0.0);
  }
  EXPECT_EQ((std::vector<unsigned long long>{0, 0, 0, 3, 0, 0}), DataSetUInt64(file, group + "/validity"));
  // Bout indices belong to rows, not elements: three entries for a series of six elements, in a
  // rank-one data set.
  EXPECT_EQ((std::vector<hsize_t>{3}), DataSetDims(file, group + "/boutIndices"));
  EXPECT_EQ((std::vector<unsigned long long>{4, 4, 9}), DataSetUInt64(file, group + "/boutIndices"));
}

// An empty prefix makes the writers build the path themselves, as /Metrics/, the metric's group, a
// folder for its location and its name. Location 0 adds no folder; 1 and 16 add one between group
// and name. Both writers must agree on this, so each location is run through both, with a new
// metric and file each time.
TEST(MetricDetailsWriter, EmptyPrefixSelectsGroupAndLocationFolder) {
  struct Case {
    int location;
    std::string group;
  };
  for (const Case& c : {Case{0, "/Metrics/Gait/Cadence"}, Case{1, "/Metrics/Gait/Feet/Cadence"},
                        Case{16, "/Metrics/Gait/left Upper Arm/Cadence"}}) {
    SCOPED_TRACE(c.group);
    for (const bool validOnly : {false, true}) {
      Metric metric = MakeMetric("Cadence", Column({100, 110}));
      metric.location = Metric::Location(c.location);
      ScratchFile scratch;
      if (validOnly) {
        metric.WriteValidValues(scratch.handle(), "");
      } else {
        metric.WriteValues(scratch.handle(), "");
      }
      const H5::H5File file = scratch.Reopen();
      EXPECT_TRUE(ObjectExists(file, c.group + "/values")) << validOnly;
    }
  }
}

// Both writers run against the same file, so the checks after reopening it cover the two together.
// Each must throw INVALID_OBJECT and name itself as the origin.
TEST(MetricDetailsWriter, FailedChecksThrowBeforeWritingAnything) {
  Metric noGroup = MakeMetric("Cadence", Column({100, 110}));
  // The default path is built from this field, so clearing it matters only together with the empty
  // prefix used for this case below.
  noGroup.algorithm.clear();
  Metric inconsistent = MakeMetric("Cadence", Column({100, 110, 120}));
  inconsistent.times = Column({1.0, 1.0, 2.0});  // not increasing
  struct Case {
    const char* name;
    Metric metric;
    std::string prefix;
  };
  for (const Case& c : {Case{"no group for the default prefix", noGroup, ""},
                        Case{"inconsistent series", inconsistent, kGaitMetricsPrefix}}) {
    SCOPED_TRACE(c.name);
    ScratchFile scratch;
    const Message all = ThrownMessage([&] { c.metric.WriteValues(scratch.handle(), c.prefix); });
    EXPECT_EQ(INVALID_OBJECT, all.code);
    // The origins are compared literally. The two signatures are spelled differently: this one
    // names its h5File parameter, the one for WriteValidValues does not.
    EXPECT_EQ("qumo::Metric::WriteValues(const std::shared_ptr<H5::H5File> h5File,const std::string &prefix) const",
              all.origination);
    EXPECT_EQ("Assertion check failed.", all.specificMessage);
    const Message valid = ThrownMessage([&] { c.metric.WriteValidValues(scratch.handle(), c.prefix); });
    EXPECT_EQ(INVALID_OBJECT, valid.code);
    EXPECT_EQ("qumo::Metric::WriteValidValues(const std::shared_ptr<H5::H5File>,const std::string &prefix) const",
              valid.origination);
    const H5::H5File file = scratch.Reopen();
    // Only the valid-value writer records its message, and no metric data exist.
    EXPECT_FALSE(ObjectExists(file, "/Metrics"));
    // Together with the check above, this covers the default and the explicit location in both
    // cases, so metric data written to either one would be noticed.
    EXPECT_FALSE(ObjectExists(file, kGaitMetricsPrefix));
    EXPECT_TRUE(ObjectExists(file, "/Messages/INVALID_OBJECT"));
  }
}

// The metric itself is consistent, so the missing leading slash is the only cause of failure. It
// is reported as INVALID_ARGUMENT, unlike the INVALID_OBJECT used when the metric's own state is
// at fault.
TEST(MetricDetailsWriter, RelativePrefixIsRejected) {
  Metric metric = MakeMetric("Cadence", Column({100, 110}));
  ScratchFile scratch;
  EXPECT_EQ(INVALID_ARGUMENT, ThrownMessage([&] { metric.WriteValues(scratch.handle(), "Metrics/"); }).code);
}

// A null handle means there is nothing to write to and is accepted silently by the two series
// writers as well as by WriteAttributes and WriteStatistics.
TEST(MetricDetailsWriter, EmptyHandleWritesNothing) {
  Metric metric = MakeMetric("Cadence", Column({100, 110}));
  metric.algorithm.clear();  // would fail the checks, which come after the handle test
  EXPECT_NO_THROW(metric.WriteValues(nullptr, ""));
  EXPECT_NO_THROW(metric.WriteValidValues(nullptr, ""));
  EXPECT_NO_THROW(metric.WriteAttributes(nullptr, kGaitMetricsPrefix));
  EXPECT_NO_THROW(metric.WriteStatistics(nullptr, kGaitMetricsPrefix));
}

// One input series with its tolerances and the zero-based rows expected in the file. A tolerance
// of NaN means that this bound is not set.
struct KeptCase {
  const char* name;
  arma::mat values;
  arma::umat flags;
  double lowerTolerance;
  double upperTolerance;
  std::vector<arma::uword> kept;  // rows written
};

// A row is written when its flags are all 0 and every element lies within the bounds that are set,
// the bounds themselves included. Rows that fail are dropped whole, not blanked.
TEST(MetricDetailsWriter, ValidValuesKeepValidRowsWithinInclusiveTolerances) {
  // In the first case, with bounds 2 to 5, row 0 is too low, row 2 is flagged, row 3 is NaN and
  // row 5 is too high, which leaves rows 1 and 4. Without bounds NaN is compared with nothing and
  // stays, as in the second case. In the last case the 9 removes row 1 although its other element
  // is within 1 to 4.
  const std::vector<KeptCase> cases = {
      {"bounds inclusive, NaN fails a set bound",
       Column({1, 2, 3, kNaN, 5, 5.5}),
       FlagColumn({0, 0, 1, 0, 0, 0}),
       2.0,
       5.0,
       {1, 4}},
      {"no tolerances keep NaN values", Column({1, kNaN, 3}), FlagColumn({0, 0, 2}), kNaN, kNaN, {0, 1}},
      {"lower bound only", Column({-1, 0, 1}), FlagColumn({0, 0, 0}), 0.0, kNaN, {1, 2}},
      {"two columns: every element must lie within",
       arma::mat{{1, 2}, {1, 9}, {3, 4}, {0, 4}},
       arma::umat{{0, 0}, {0, 0}, {0, 0}, {1, 0}},
       1.0,
       4.0,
       {0, 2}},
  };
  for (const KeptCase& c : cases) {
    SCOPED_TRACE(c.name);
    Metric metric = MakeMetric("Gait Speed", c.values, c.flags);
    metric.lowerTolerance = c.lowerTolerance;
    metric.upperTolerance = c.upperTolerance;
    // Each row gets its own bout index, 100 plus the row number, so that a selection that drifts
    // from the values is visible. For the first case the file must hold 101 and 104.
    metric.boutIndices = arma::regspace<arma::uvec>(100, 100 + c.values.n_rows - 1);
    ScratchFile scratch;
    metric.WriteValidValues(scratch.handle(), kGaitMetricsPrefix);
    const H5::H5File file = scratch.Reopen();
    const std::string group = kGaitMetricsPrefix + "Gait Speed";
    const arma::uvec kept(c.kept);
    const std::vector<hsize_t> dims =
        c.values.n_cols == 1 ? std::vector<hsize_t>{kept.n_elem} : std::vector<hsize_t>{kept.n_elem, c.values.n_cols};
    for (const char* name : {"values", "epochDays", "seconds"}) {
      EXPECT_EQ(dims, DataSetDims(file, group + "/" + name)) << name;
    }
    {
      SCOPED_TRACE("values");
      ExpectNear(DataSetDoubles(file, group + "/values"), RowMajor(c.values.rows(kept)), 0.0);
    }
    {
      SCOPED_TRACE("seconds");
      ExpectNear(DataSetDoubles(file, group + "/seconds"), RowMajor(metric.times.rows(kept)), 0.0);
    }
    {
      SCOPED_TRACE("epochDays");
      ExpectNear(DataSetDoubles(file, group + "/epochDays"), RowMajor(metric.epochDays.rows(kept)), 0.0);
    }
    const arma::uvec bouts = metric.boutIndices.elem(kept);
    EXPECT_EQ(std::vector<unsigned long long>(bouts.begin(), bouts.end()), DataSetUInt64(file, group + "/boutIndices"));
    // Written rows have only zero flags, and this writer stores no validity data set, unlike
    // WriteValues.
    EXPECT_FALSE(ObjectExists(file, group + "/validity"));
    EXPECT_EQ("Gait Speed", AttributeString(file, group, "name"));
  }
}

// Covers a series without rows and one whose rows are all flagged. The root group must stay empty,
// so neither the metric group nor its attributes may be created. WriteValues differs here: for
// zero rows it leaves a group with attributes.
TEST(MetricDetailsWriter, ValidValuesWithNothingKeptLeaveNoTrace) {
  for (const Metric& metric :
       {MakeMetric("Gait Speed", arma::mat(0, 1)), MakeMetric("Gait Speed", Column({1, 2}), FlagColumn({1, 1}))}) {
    ScratchFile scratch;
    metric.WriteValidValues(scratch.handle(), kGaitMetricsPrefix);
    const H5::H5File file = scratch.Reopen();
    EXPECT_TRUE(GroupMembers(file, "/").empty());
  }
}

// The value 30 lies above the tolerance of 10, yet it counts in the statistics: (1 + 2 + 30) / 3 =
// 11 over 3 points. Restricted to the tolerances, the average would be 1.5 over 2 points.
TEST(MetricDetailsWriter, ValidValueStatisticsIgnoreTolerances) {
  Metric metric = MakeMetric("Gait Speed", Column({1, 2, 30}));
  metric.upperTolerance = 10.0;
  ScratchFile scratch;
  metric.WriteValidValues(scratch.handle(), kGaitMetricsPrefix);
  const H5::H5File file = scratch.Reopen();
  const std::string statistics = kGaitMetricsPrefix + "Gait Speed/Statistics/";
  EXPECT_EQ(3.0, AttributeDouble(file, statistics + "Average", "nPoints"));
  {
    SCOPED_TRACE("average");
    ExpectNear(DataSetDoubles(file, statistics + "Average/statistic"), {11.0}, 0.0);
  }
}

// Writes twice through the same handle with a text, two numbers and the values changed in between.
// The description keeps its first wording, while upperLimit goes from 1.6 to 2.5, order from 42 to
// 7, and the data set takes the new values.
TEST(MetricDetailsWriter, RewriteKeepsTextsAndReplacesNumbersAndData) {
  Metric metric = Described(MakeMetric("Stride Length", Column({1.0, 1.1, 1.2})));
  ScratchFile scratch;
  metric.WriteValues(scratch.handle(), kGaitMetricsPrefix);
  metric.description = "Changed.";
  metric.upperLimit = 2.5;
  metric.order = 7;
  metric.values = Column({3.0, 3.1, 3.2});
  metric.WriteValues(scratch.handle(), kGaitMetricsPrefix);
  const H5::H5File file = scratch.Reopen();
  const std::string group = kGaitMetricsPrefix + "Stride Length";
  EXPECT_EQ("Distance covered by one stride.", AttributeString(file, group, "description"));
  EXPECT_EQ(2.5, AttributeDouble(file, group, "upperLimit"));
  EXPECT_EQ(7.0, AttributeDouble(file, group, "order"));
  {
    SCOPED_TRACE("values");
    ExpectNear(DataSetDoubles(file, group + "/values"), {3.0, 3.1, 3.2}, 0.0);
  }
}

}  // namespace
}  // namespace qumo
