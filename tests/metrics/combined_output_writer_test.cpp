// Every location's rows at one output path: the metrics (and events) of a
// location loop written together, with the location and code of each row, and
// nothing of an earlier write left beside them.
#include "metrics/combined_output_writer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "hdf/hdf_datasets.h"
#include "metrics/metric.h"
#include "metrics/metric_file.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

// Cases are written into a scratch HDF5 file through WriteCombinedOutput and WriteCombinedEvents,
// and the file is then reopened and its data sets and attributes compared with rows worked out by
// hand. The table-driven test first puts older contents at both paths, so what is left afterwards
// shows replacement as well as writing. The other two tests cover input that is refused with
// INVALID_ARGUMENT and input that is skipped without an error. Metric rows and event rows use
// separate paths, and a case checks only the half it gives an expectation for.
const std::string kCombinedPath = "/Measures/Rotation/Rotation Amplitude";
const std::string kCombinedEventPath = "/Events/Heel Taps";
// NaN is unequal to itself, so EXPECT_EQ would fail even on a correct result. Expected values that
// may be NaN therefore go through ExpectNear.
const double kCombinedNaN = arma::datum::nan;

// A metric of `code` at `location` on the shared path; times 10, 11, ... s.
Metric AtLocation(int code, int location, const arma::mat& values, const arma::umat& flags) {
  // The fields are assigned directly and SetCode is not called, so no catalogue look-up replaces
  // the shared path with one of its own.
  Metric metric = testing::MakeMetric("Rotation Amplitude", values, flags);
  metric.code = Metric::Code(code);
  metric.location = Metric::Location(location);
  metric.path = kCombinedPath;
  return metric;
}
Metric AtLocation(int code, int location, const arma::mat& values) {
  // The flags take the shape of the values, which also holds for an empty matrix: arma::mat() gets
  // a 0 by 0 flag matrix.
  return AtLocation(code, location, values, arma::umat(values.n_rows, values.n_cols, arma::fill::zeros));
}
// The metric is taken and returned by value, so a call can wrap AtLocation inside a case's braces.
Metric WithTolerances(Metric metric, double lower, double upper) {
  metric.lowerTolerance = lower;
  metric.upperTolerance = upper;
  return metric;
}

// The counts are in rows, not elements: the two-column case has 1 + 2 rows and six elements, and
// nValues is 3. nValues includes rows that are not written, while the vectors below describe only
// what is in the file.
struct ExpectedRows {
  std::vector<hsize_t> dims;   // of "values"; empty: no data sets at all
  std::vector<double> values;  // row-major
  std::vector<double> seconds;
  std::vector<unsigned long long> locations;
  std::vector<unsigned long long> codes;
  double nValues;
  double nValidValues;
  double valuesMin;
  double valuesMax;
};

// One entry per occurrence, in the order the locations were given. An occurrence without a
// duration is NaN here as soon as another location at the path has durations.
struct ExpectedEvents {
  std::vector<double> startTimes;
  std::vector<double> durations;  // empty: no "durations"
  std::vector<unsigned long long> locations;
};

struct CombinedCase {
  const char* name;
  std::vector<Metric> earlier;  // written at the path first, one by one
  std::vector<Metric> metrics;
  std::vector<LocationEvents> events;
  // An absent expectation means that this half is not checked, not that the path must be empty. To
  // expect a path without data sets, give ExpectedRows with empty dims.
  std::optional<ExpectedRows> rows;
  std::optional<ExpectedEvents> eventRows;
};

TEST(CombinedOutputWriter, RowsOfEveryLocationAtOnePath) {
  // Two kinds of bad row are told apart. A flagged row is dropped: values 1, 2, 3 with flags 0, 1,
  // 0 leave 1 and 3 at 10 s and 12 s, so with the two rows of the second metric nValues is 5 and
  // nValidValues 4. A row outside the tolerances stays as NaN: 11 against 0 to 10 is masked, yet
  // -1 passes because its own metric allows -5 to 20, giving four rows of which three are valid.
  const std::vector<CombinedCase> cases = {
      {"two metrics with 3 and 2 rows, one row invalid",
       {},
       {AtLocation(2, 20, testing::Column({1, 2, 3}), testing::FlagColumn({0, 1, 0})),
        AtLocation(2, 21, testing::Column({4, 5}))},
       {},
       ExpectedRows{{4}, {1, 3, 4, 5}, {10, 12, 10, 11}, {20, 20, 21, 21}, {2, 2, 2, 2}, 5, 4, 1, 5},
       std::nullopt},
      {"different codes at one path",
       {},
       {AtLocation(2, 20, testing::Column({7})), AtLocation(3, 20, testing::Column({6, 8}))},
       {},
       ExpectedRows{{3}, {7, 6, 8}, {10, 10, 11}, {20, 20, 20}, {2, 3, 3}, 3, 3, 6, 8},
       std::nullopt},
      {"a path that held rows, rewritten with no valid row",
       {AtLocation(2, 20, testing::Column({7, 8, 9})), AtLocation(2, 21, testing::Column({1}))},
       {AtLocation(2, 20, testing::Column({1}), testing::FlagColumn({3})), AtLocation(2, 21, arma::mat())},
       {},
       ExpectedRows{{}, {}, {}, {}, {}, 1, 0, kCombinedNaN, kCombinedNaN},
       std::nullopt},
      {"one metric alone",
       {AtLocation(2, 20, testing::Column({7, 8, 9}))},
       {AtLocation(2, 21, testing::Column({4, 5}))},
       {},
       ExpectedRows{{2}, {4, 5}, {10, 11}, {21, 21}, {2, 2}, 2, 2, 4, 5},
       std::nullopt},
      {"tolerance masking, each metric by its own tolerances",
       {},
       {WithTolerances(AtLocation(2, 20, testing::Column({1, 11})), 0, 10),
        WithTolerances(AtLocation(2, 21, testing::Column({-1, 12})), -5, 20)},
       {},
       ExpectedRows{{4}, {1, kCombinedNaN, -1, 12}, {10, 11, 10, 11}, {20, 20, 21, 21}, {2, 2, 2, 2}, 4, 3, -1, 12},
       std::nullopt},
      {"two columns from two locations",
       {},
       {AtLocation(2, 6, arma::mat{{1, 2}}), AtLocation(2, 7, arma::mat{{3, 4}, {5, 6}})},
       {},
       ExpectedRows{{3, 2}, {1, 2, 3, 4, 5, 6}, {10, 10, 10, 10, 11, 11}, {6, 7, 7}, {2, 2, 2}, 3, 3, 1, 6},
       std::nullopt},
      {"an event given for two locations",
       {},
       {},
       {{Metric::Location(6), testing::Column({1, 2}), testing::Column({0.5, 0.25}), kCombinedEventPath},
        {Metric::Location(7), testing::Column({3}), testing::Column({0.75}), kCombinedEventPath}},
       std::nullopt,
       ExpectedEvents{{1, 2, 3}, {0.5, 0.25, 0.75}, {6, 6, 7}}},
      {"an event with durations at one location only, and one without occurrences",
       {},
       {},
       {{Metric::Location(6), testing::Column({1}), arma::mat(), kCombinedEventPath},
        {Metric::Location(20), arma::mat(), arma::mat(), kCombinedEventPath},
        {Metric::Location(7), testing::Column({3}), testing::Column({0.75}), kCombinedEventPath}},
       std::nullopt,
       ExpectedEvents{{1, 3}, {kCombinedNaN, 0.75}, {6, 7}}},
      {"an event without durations",
       {},
       {},
       {{Metric::Location(21), testing::Column({4, 5}), arma::mat(), kCombinedEventPath}},
       std::nullopt,
       ExpectedEvents{{4, 5}, {}, {21, 21}}},
  };
  for (const CombinedCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchFile scratch;
    for (const Metric& metric : c.earlier) {
      metric.WriteHaldenOutput(scratch.handle());
    }
    // Rows and a data set that no event write makes: both must go.
    hdf::WriteH5DataSet(scratch.handle(), kCombinedEventPath + "/startTimes", arma::vec{9, 9, 9, 9});
    hdf::WriteH5DataSet(scratch.handle(), kCombinedEventPath + "/stale", arma::vec{9});
    // Both writers run in every case, one of them with an empty vector, so a call with nothing to
    // write must also return without throwing.
    WriteCombinedOutput(scratch.handle(), c.metrics);
    WriteCombinedEvents(scratch.handle(), c.events);
    const H5::H5File file = scratch.Reopen();
    if (c.rows) {
      const ExpectedRows& e = *c.rows;
      EXPECT_EQ(e.nValues, testing::AttributeDouble(file, kCombinedPath, "nValues"));
      EXPECT_EQ(e.nValidValues, testing::AttributeDouble(file, kCombinedPath, "nValidValues"));
      testing::ExpectNear(testing::AttributeDouble(file, kCombinedPath, "valuesMin"), e.valuesMin, 0.0);
      testing::ExpectNear(testing::AttributeDouble(file, kCombinedPath, "valuesMax"), e.valuesMax, 0.0);
      // The attributes were read just above, so the group itself must survive. Only its data sets
      // go, including those of the earlier metrics.
      if (e.dims.empty()) {
        EXPECT_TRUE(testing::GroupMembers(file, kCombinedPath).empty());
      } else {
        // Times are stored per element and share the shape of "values". With two columns each time
        // appears twice in row-major order, as in 10, 10, 10, 10, 11, 11.
        for (const char* name : {"values", "epochDays", "seconds"}) {
          EXPECT_EQ(e.dims, testing::DataSetDims(file, kCombinedPath + "/" + name)) << name;
        }
        testing::ExpectNear(testing::DataSetDoubles(file, kCombinedPath + "/values"), e.values, 0.0);
        testing::ExpectNear(testing::DataSetDoubles(file, kCombinedPath + "/seconds"), e.seconds, 0.0);
        std::vector<double> epochDays;
        for (const double s : e.seconds) epochDays.push_back(20000.0 + s / 86400.0);
        testing::ExpectNear(testing::DataSetDoubles(file, kCombinedPath + "/epochDays"), epochDays, 1e-12);
        // Locations and codes are stored once per row whatever the number of columns: three rows
        // of two columns give 6, 7, 7.
        EXPECT_EQ(e.locations, testing::DataSetUInt64(file, kCombinedPath + "/locations"));
        EXPECT_EQ(e.codes, testing::DataSetUInt64(file, kCombinedPath + "/codes"));
      }
    }
    if (c.eventRows) {
      const ExpectedEvents& e = *c.eventRows;
      testing::ExpectNear(testing::DataSetDoubles(file, kCombinedEventPath + "/startTimes"), e.startTimes, 0.0);
      EXPECT_EQ(e.locations, testing::DataSetUInt64(file, kCombinedEventPath + "/locations"));
      EXPECT_FALSE(testing::ObjectExists(file, kCombinedEventPath + "/stale"));
      // The data set is left out only when no location gives durations. If one does, the others
      // are filled with NaN, as in NaN, 0.75 for locations 6 and 7.
      if (e.durations.empty()) {
        EXPECT_FALSE(testing::ObjectExists(file, kCombinedEventPath + "/durations"));
      } else {
        testing::ExpectNear(testing::DataSetDoubles(file, kCombinedEventPath + "/durations"), e.durations, 0.0);
      }
    }
  }
}

TEST(CombinedOutputWriter, RowsThatDoNotFitTogetherAreRefusedBeforeThePathIsTouched) {
  testing::ScratchFile scratch;
  const Metric earlier = AtLocation(2, 20, testing::Column({7}));
  earlier.WriteHaldenOutput(scratch.handle());
  // One column beside two columns cannot form a single matrix, although each metric would be valid
  // alone.
  const std::vector<Metric> mixed = {AtLocation(2, 20, testing::Column({1})), AtLocation(2, 21, arma::mat{{1, 2}})};
  EXPECT_EQ(testing::ThrownMessage([&] { WriteCombinedOutput(scratch.handle(), mixed); }).code, INVALID_ARGUMENT);
  // Two start times with one duration: the counts must agree unless the durations are empty.
  const std::vector<LocationEvents> badDurations = {
      {Metric::Location(6), testing::Column({1, 2}), testing::Column({0.5}), kCombinedEventPath}};
  EXPECT_EQ(testing::ThrownMessage([&] { WriteCombinedEvents(scratch.handle(), badDurations); }).code,
            INVALID_ARGUMENT);
  // The path lacks its leading slash, and a relative event path is refused, not completed.
  const std::vector<LocationEvents> relative = {{Metric::Location(6), testing::Column({1}), arma::mat(), "Events"}};
  EXPECT_EQ(testing::ThrownMessage([&] { WriteCombinedEvents(scratch.handle(), relative); }).code, INVALID_ARGUMENT);
  const H5::H5File file = scratch.Reopen();
  // The earlier value 7 is still readable, so the column check comes before the old data sets are
  // removed. Moving the removal ahead of the check would lose data on a refused write.
  testing::ExpectNear(testing::DataSetDoubles(file, kCombinedPath + "/values"), std::vector<double>{7}, 0.0);
}

TEST(CombinedOutputWriter, MetricsWithoutAPathAndAMissingFileWriteNothing) {
  Metric unplaced = AtLocation(5, 20, testing::Column({1}));
  unplaced.path.clear();
  testing::ScratchFile scratch;
  WriteCombinedOutput(scratch.handle(), {unplaced});
  // Nothing in the scratch file can reveal what this call does. It is tested by returning at all,
  // since an exception or a crash on the null handle would fail the test.
  WriteCombinedOutput(nullptr, {AtLocation(2, 20, testing::Column({1}))});
  const H5::H5File file = scratch.Reopen();
  EXPECT_FALSE(testing::ObjectExists(file, "/Measures"));
}

}  // namespace
}  // namespace qumo
