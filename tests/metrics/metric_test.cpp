// The metric record: construction, the key setters and when they
// reconfigure, Clear, Append, ValidStructures, and the metric locations.
#include "metrics/metric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/logging.h"
#include "metric_keys.h"
#include "support/log_capture.h"
#include "support/run_concurrently.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

// A metric of `rows` consistent one-column rows starting at `firstTime`.
Metric FilledMetric(int code, arma::uword rows, double firstTime) {
  // The location is fixed at 0, whose display name is "Unknown"; the diagnostics test relies on
  // that.
  Metric metric(testing::C(code), testing::L(0));
  metric.values = arma::linspace<arma::vec>(1, rows, rows);
  metric.validityFlags = arma::zeros<arma::umat>(rows, 1);
  // Rows are one second apart: 2 rows from 10.0 give 10 and 11. The function needs at least one
  // row, because regspace from 0 to -1 counts down and would return two times.
  metric.times = firstTime + arma::regspace<arma::vec>(0, static_cast<double>(rows) - 1);
  metric.epochDays = 20000.0 + metric.times / 86400.0;
  // The same bout number in each row makes these entries easy to tell from the ones that the
  // append tests add.
  metric.boutIndices = arma::uvec(rows, arma::fill::value(7));
  return metric;
}

// Code 0 is the neutral starting point for metrics whose code is set later, so its defaults are
// pinned here. Limits and tolerances that are not set are NaN, which needs isnan because NaN does
// not equal itself.
TEST(Metric, CodeZeroHasAnEmptyDefinition) {
  const Metric metric(testing::C(0), testing::L(0));
  EXPECT_TRUE(metric.name.empty());
  EXPECT_TRUE(metric.identifier.empty());
  EXPECT_TRUE(metric.path.empty());
  EXPECT_TRUE(metric.algorithm.empty());
  EXPECT_TRUE(metric.description.empty());
  EXPECT_TRUE(metric.units.empty());
  EXPECT_TRUE(metric.unitsLaTeX.empty());
  EXPECT_EQ(metric.decimalPrecision, -1);
  EXPECT_TRUE(std::isnan(metric.lowerLimit));
  EXPECT_TRUE(std::isnan(metric.upperLimit));
  EXPECT_TRUE(std::isnan(metric.lowerTolerance));
  EXPECT_TRUE(std::isnan(metric.upperTolerance));
  // The flag is true here but false after Clear, so a cleared metric is not the same as a new one
  // with code 0.
  EXPECT_TRUE(metric.nonNegative);
  EXPECT_EQ(metric.order, 0);
  EXPECT_TRUE(metric.values.is_empty());
  EXPECT_TRUE(metric.validityFlags.is_empty());
  EXPECT_TRUE(metric.epochDays.is_empty());
  EXPECT_TRUE(metric.times.is_empty());
  EXPECT_TRUE(metric.boutIndices.is_empty());
}

// The path says Ankles while the location reads Feet: the path does not follow the location's
// display name, and the two need not agree.
TEST(Metric, ConstructionConfiguresFromTableAndCatalogue) {
  const Metric metric(testing::C(186), testing::L(1));
  EXPECT_EQ(GetMetricCodeInteger(metric.code), 186);
  EXPECT_EQ(GetMetricLocationInteger(metric.location), 1);
  EXPECT_EQ(metric.name, "Stance Proportion");
  EXPECT_EQ(metric.identifier, "GAS");
  EXPECT_EQ(metric.path, "/Measures/Gait/Ankles/Stance Proportion");
  EXPECT_EQ(metric.GetLocationString(), "Feet");
}

// A case description as a test name: letters and digits, the rest '_'.
std::string TestName(std::string text) {
  for (char& c : text) {
    // The cast keeps isalnum defined for negative char values. GoogleTest requires unique names
    // within a suite, so descriptions must still differ after the replacement; "SetLocation same"
    // becomes SetLocation_same.
    c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  return text;
}

struct SetterCase {
  const char* setter;
  std::function<void(Metric&)> call;
  bool reconfigures;

  // GoogleTest uses this operator to print the parameter, so a failure shows the setter's name
  // instead of raw bytes.
  friend std::ostream& operator<<(std::ostream& out, const SetterCase& c) { return out << c.setter; }
};

// Starting from code 2 at the right foot, with a hand-written name and path.
class KeySetter : public ::testing::TestWithParam<SetterCase> {};

// The hand-written name and path act as markers. Configuration overwrites them, so whether they
// survive shows whether the setter reconfigured the metric.
TEST_P(KeySetter, ReconfiguresAsItsRuleSays) {
  Metric metric(testing::C(2), testing::L(7));
  metric.values = {1.0, 2.0};
  metric.name = "hand-written";
  metric.path = "/hand/written";
  GetParam().call(metric);
  if (GetParam().reconfigures) {
    // It is enough that the marker is gone; the exact text that replaces it is checked in the test
    // for restoring the definition.
    EXPECT_NE(metric.name, "hand-written");
    EXPECT_NE(metric.path, "/hand/written");
  } else {
    EXPECT_EQ(metric.name, "hand-written");
    EXPECT_EQ(metric.path, "/hand/written");
  }
  EXPECT_EQ(metric.values.n_elem, 2u) << "series survive every setter";
}

// SetLocation reconfigures only when the stored location changes, whereas the code setters do so
// even for the current key. The body overload compares after mapping: body location 1 maps to 7,
// the starting location, and 12 maps to 20.
INSTANTIATE_TEST_SUITE_P(
    AllSetters, KeySetter,
    ::testing::Values(
        SetterCase{"SetLocation same", [](Metric& m) { m.SetLocation(testing::L(7)); }, false},
        SetterCase{"SetLocation other", [](Metric& m) { m.SetLocation(testing::L(20)); }, true},
        SetterCase{"SetLocation body same", [](Metric& m) { m.SetLocation(monitors::Location(1)); }, false},
        SetterCase{"SetLocation body other", [](Metric& m) { m.SetLocation(monitors::Location(12)); }, true},
        SetterCase{"SetCode same", [](Metric& m) { m.SetCode(testing::C(2)); }, true},
        SetterCase{"SetCode other", [](Metric& m) { m.SetCode(testing::C(3)); }, true},
        SetterCase{"SetCodeAndLocation same", [](Metric& m) { m.SetCodeAndLocation(testing::C(2), testing::L(7)); },
                   true},
        SetterCase{"SetAlgorithmVersion", [](Metric& m) { m.SetAlgorithmVersion(Metric::AlgorithmVersion(1)); }, true},
        SetterCase{"SetCohort", [](Metric& m) { m.SetCohort(Metric::Cohort(1)); }, true},
        SetterCase{"SetAggregationPeriod", [](Metric& m) { m.SetAggregationPeriod(Metric::AggregationPeriod(1)); },
                   true}),
    [](const ::testing::TestParamInfo<SetterCase>& info) { return TestName(info.param.setter); });

// Setting the same code again is the way to discard manual edits to the definition, so SetCode
// must not return early when the code is unchanged.
TEST(Metric, SetCodeWithTheCurrentCodeRestoresTheDefinition) {
  Metric metric(testing::C(2), testing::L(7));
  metric.name = "hand-written";
  metric.path = "/hand/written";
  metric.SetCode(testing::C(2));
  EXPECT_EQ(metric.name, "Rotation Amplitude");
  EXPECT_EQ(metric.path, "/Measures/Rotation/Rotation Amplitude");
}

// The code comes last, so the definition is looked up with version, cohort, period and location
// already in place. Body location 16 maps to metric location 24, the lumbar spine.
TEST(Metric, DailyLifeOrderOfSettersSelectsTheVariant) {
  Metric metric(testing::C(0), testing::L(0));
  metric.SetAlgorithmVersion(Metric::AlgorithmVersion(2));
  metric.SetCohort(Metric::Cohort(1));
  metric.SetAggregationPeriod(Metric::AggregationPeriod(1));
  metric.SetLocation(monitors::Location(16));
  EXPECT_EQ(GetMetricLocationInteger(metric.location), 24);
  metric.SetCode(testing::C(404));
  EXPECT_EQ(metric.identifier, "LPMTNSID");
  EXPECT_EQ(metric.path, "/Measures/LumbarPassive/Number of steps daily, therapeutic indications");
}

TEST(Metric, ChangingTheCodeKeepsTheSeries) {
  Metric metric = FilledMetric(186, 4, 1.0);
  // A copy is taken first, because the comparison after SetCode needs the old values; the
  // tolerance of 0.0 demands exact equality.
  const arma::mat values = metric.values;
  metric.SetCode(testing::C(187));
  EXPECT_TRUE(arma::approx_equal(metric.values, values, "absdiff", 0.0));
  EXPECT_EQ(metric.validityFlags.n_rows, 4u);
  EXPECT_EQ(metric.times.n_rows, 4u);
  EXPECT_EQ(metric.boutIndices.n_elem, 4u);
  EXPECT_EQ(metric.identifier, "GADS");
}

// Mapped body locations run from 0 to 23, so 24 is the first that fails. The mapping throws before
// anything is assigned, which leaves location 7 and its identifier in place.
TEST(Metric, UnmappableBodyLocationStoresNothing) {
  Metric metric(testing::C(2), testing::L(7));
  const Message message = testing::ThrownMessage([&] { metric.SetLocation(monitors::Location(24)); });
  EXPECT_EQ(message.code, UNDEVELOPED_FUNCTIONALITY);
  EXPECT_EQ(message.origination, "qumo::GetMetricLocation(qumo::monitors::Location location)");
  EXPECT_EQ(GetMetricLocationInteger(metric.location), 7);
  EXPECT_EQ(metric.identifier, "RTFAMP");
}

// Clear empties the definition but not the keys or the path, so the metric still knows where it
// belongs in the output.
TEST(Metric, ClearKeepsPathAndKeys) {
  Metric metric(testing::C(186), testing::L(1));
  metric.Clear();
  EXPECT_EQ(metric.path, "/Measures/Gait/Ankles/Stance Proportion");
  EXPECT_EQ(GetMetricCodeInteger(metric.code), 186);
  EXPECT_EQ(GetMetricLocationInteger(metric.location), 1);
  EXPECT_TRUE(metric.name.empty());
  EXPECT_TRUE(metric.identifier.empty());
  EXPECT_TRUE(metric.algorithm.empty());
  EXPECT_TRUE(metric.units.empty());
  EXPECT_EQ(metric.decimalPrecision, -1);
  // Clear sets false, unlike construction with code 0, which gives true.
  EXPECT_FALSE(metric.nonNegative);
  EXPECT_EQ(metric.order, 0);
  EXPECT_TRUE(std::isnan(metric.lowerLimit));
  EXPECT_TRUE(std::isnan(metric.upperTolerance));
}

// Changing the copy's matrix and name must leave the source alone, so a metric can be copied and
// edited without touching shared data.
TEST(Metric, CopyOwnsItsMatrices) {
  const Metric first = FilledMetric(186, 3, 0.0);
  Metric copy = first;
  copy.values(0, 0) = 99.0;
  copy.name = "changed";
  EXPECT_EQ(first.values(0, 0), 1.0);
  EXPECT_EQ(first.name, "Stance Proportion");
}

TEST(MetricAppend, ConcatenatesEverySeries) {
  Metric metric = FilledMetric(186, 3, 0.0);
  Metric other = FilledMetric(186, 2, 10.0);
  // Bout numbers other than 7 make the order of the joined rows visible.
  other.boutIndices = {1, 2};
  metric.Append(other);
  EXPECT_EQ(metric.values.n_rows, 5u);
  // Row 3 is the first appended row. Its value is 1.0 because each filled metric starts counting
  // again from 1.
  EXPECT_EQ(metric.values(3, 0), 1.0);
  EXPECT_EQ(metric.validityFlags.n_rows, 5u);
  EXPECT_EQ(metric.epochDays.n_rows, 5u);
  EXPECT_EQ(metric.times(4, 0), 11.0);
  const arma::uvec expectedBouts = {7, 7, 7, 1, 2};
  EXPECT_TRUE(arma::all(metric.boutIndices == expectedBouts));
  // The joined times 0, 1, 2, 10, 11 still increase, so the result is valid; Append keeps the rows
  // in the order given.
  EXPECT_TRUE(metric.ValidStructures());
  EXPECT_EQ(other.values.n_rows, 2u) << "the other metric is not changed";
}

TEST(MetricAppend, EmptyOnEitherSide) {
  Metric metric = FilledMetric(186, 3, 0.0);
  Metric empty(testing::C(186), testing::L(3));  // location and definition are not compared
  // An empty series has no columns, so its width differs from the target's, yet this must count as
  // nothing to add and not as a mismatch.
  metric.Append(empty);
  EXPECT_EQ(metric.values.n_rows, 3u);
  EXPECT_EQ(metric.boutIndices.n_elem, 3u);

  Metric target(testing::C(186), testing::L(0));
  // In the other direction the empty target takes over the width and rows of the metric it
  // receives.
  target.Append(metric);
  EXPECT_TRUE(arma::approx_equal(target.values, metric.values, "absdiff", 0.0));
  EXPECT_TRUE(arma::all(arma::vectorise(target.validityFlags == metric.validityFlags)));
  EXPECT_TRUE(arma::approx_equal(target.times, metric.times, "absdiff", 0.0));
  EXPECT_TRUE(arma::approx_equal(target.epochDays, metric.epochDays, "absdiff", 0.0));
  EXPECT_EQ(target.boutIndices.n_elem, 3u);
}

// Append does not pad bout indices to the number of rows. With none on the left and one on the
// right, the result has 4 rows but a single index, so code must not assume that the two lengths
// match.
TEST(MetricAppend, BoutIndicesGrowOnlyByTheOthersEntries) {
  Metric metric = FilledMetric(186, 2, 0.0);
  metric.boutIndices.reset();
  Metric other = FilledMetric(186, 2, 5.0);
  other.boutIndices = {4};
  metric.Append(other);
  EXPECT_EQ(metric.values.n_rows, 4u);
  // An assertion is used because the next line reads element 0, which must exist.
  ASSERT_EQ(metric.boutIndices.n_elem, 1u);
  EXPECT_EQ(metric.boutIndices(0), 4u);
}

// The code is compared before any series is joined, so a refused append leaves values and bout
// indices at 3 entries.
TEST(MetricAppend, DifferentCodeIsRefusedAndNothingChanges) {
  Metric metric = FilledMetric(186, 3, 0.0);
  Metric other = FilledMetric(187, 2, 10.0);
  const Message message = testing::ThrownMessage([&] { metric.Append(other); });
  EXPECT_EQ(message.code, INVALID_OBJECT);
  EXPECT_EQ(message.origination, "qumo::Metric::Append(Metric & metricAppend)");
  EXPECT_EQ(message.specificMessage, "Tried to append a metric with a different metric code.");
  EXPECT_EQ(metric.values.n_rows, 3u);
  EXPECT_EQ(metric.boutIndices.n_elem, 3u);
}

// The codes match, so the failure comes from joining one column to two. All series must keep their
// 3 rows: if some had grown before the exception, the metric would be left with unequal lengths.
TEST(MetricAppend, DifferentWidthThrowsAndLeavesTheMetricWhole) {
  Metric metric = FilledMetric(186, 3, 0.0);
  Metric other(testing::C(186), testing::L(0));
  other.values = arma::mat(2, 2, arma::fill::ones);
  other.validityFlags = arma::umat(2, 2, arma::fill::zeros);
  other.epochDays = arma::mat(2, 2, arma::fill::ones);
  other.times = arma::mat(2, 2, arma::fill::ones);
  // Armadillo reports incompatible sizes as std::logic_error, so a caller sees this type and not a
  // Message.
  EXPECT_THROW(metric.Append(other), std::logic_error);
  EXPECT_EQ(metric.values.n_rows, 3u);
  EXPECT_EQ(metric.validityFlags.n_rows, 3u);
  EXPECT_EQ(metric.times.n_rows, 3u);
  EXPECT_EQ(metric.epochDays.n_rows, 3u);
  EXPECT_EQ(metric.boutIndices.n_elem, 3u);
  EXPECT_TRUE(metric.ValidStructures());
}

struct StructureCase {
  const char* what;
  // The change is applied to a consistent metric of three rows, so each case needs to state only
  // what differs from that.
  std::function<void(Metric&)> change;
  bool valid;

  friend std::ostream& operator<<(std::ostream& out, const StructureCase& c) { return out << c.what; }
};

class ValidStructures : public ::testing::TestWithParam<StructureCase> {};

// The starting metric has times 0, 1, 2 and one column, and is itself valid, as the first case
// confirms.
TEST_P(ValidStructures, ChecksShapesAndOrder) {
  Metric metric = FilledMetric(186, 3, 0.0);
  GetParam().change(metric);
  EXPECT_EQ(metric.ValidStructures(), GetParam().valid) << GetParam().what;
}

// Both time series get the same matrix, and values and flags take its shape. Bout indices keep
// their three entries, so the valid cases with zero or two rows also show that their length is not
// checked.
Metric& Rows(Metric& m, const arma::mat& times) {
  m.values = arma::ones(times.n_rows, times.n_cols);
  m.validityFlags = arma::zeros<arma::umat>(times.n_rows, times.n_cols);
  m.times = times;
  m.epochDays = times;
  return m;
}

// The cases pin two rules: the four matrices have the same shape, and from three rows on both time
// series strictly increase in each column. Empty matrices pass as long as all four are empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValidStructures,
    ::testing::Values(StructureCase{"consistent", [](Metric&) {}, true},
                      StructureCase{"all empty", [](Metric& m) { Rows(m, arma::mat()); }, true},
                      StructureCase{"two rows decreasing",
                                    [](Metric& m) {
                                      // The difference is -4, yet the metric is valid, because
                                      // order is not checked with fewer than three rows.
                                      Rows(m, arma::vec{5.0, 1.0});
                                    },
                                    true},
                      StructureCase{"three rows, equal neighbours",
                                    [](Metric& m) {
                                      // The differences are 1 and 0; a zero step already fails, so
                                      // repeated times are not accepted.
                                      Rows(m, arma::vec{1.0, 2.0, 2.0});
                                    },
                                    false},
                      StructureCase{"three rows, decreasing",
                                    [](Metric& m) {
                                      Rows(m, arma::vec{1.0, 3.0, 2.0});
                                    },
                                    false},
                      StructureCase{"NaN among differences",
                                    [](Metric& m) {
                                      // Both differences are NaN, which must not count as a wrong
                                      // order, so a gap in the times does not make the metric
                                      // invalid.
                                      Rows(m, arma::vec{1.0, arma::datum::nan, 3.0});
                                    },
                                    true},
                      StructureCase{"second column out of order",
                                    [](Metric& m) {
                                      // The first column steps by 1 and 1, the second by 2 and -1,
                                      // so checking the first column alone would miss this.
                                      Rows(m, arma::mat{{1.0, 1.0}, {2.0, 3.0}, {3.0, 2.0}});
                                    },
                                    false},
                      StructureCase{"only epoch days out of order",
                                    [](Metric& m) {
                                      // The times still rise, so this fails only if epoch days are
                                      // checked on their own.
                                      m.epochDays = arma::vec{3.0, 2.0, 1.0};
                                    },
                                    false},
                      StructureCase{"times empty", [](Metric& m) { m.times.reset(); }, false},
                      StructureCase{"flags one row short", [](Metric& m) { m.validityFlags.shed_row(0); }, false},
                      StructureCase{"epoch days wider",
                                    [](Metric& m) { m.epochDays = arma::join_rows(m.epochDays, m.epochDays); }, false},
                      StructureCase{"invalid location does not throw",
                                    [](Metric& m) {
                                      m.location = Metric::Location(99);
                                      // Without times the metric is inconsistent, which leads into
                                      // the diagnostics. They include the location's name, and a
                                      // location without one must not turn the false result into
                                      // an exception.
                                      m.times.reset();
                                    },
                                    false}),
    [](const ::testing::TestParamInfo<StructureCase>& info) { return TestName(info.param.what); });

TEST(Metric, InconsistentMetricLogsItsDiagnostics) {
  Metric metric = FilledMetric(186, 3, 0.0);
  // The steps are 2 and -1, so the smallest is the logged -1. Epoch days keep their increasing
  // values, and their minimum is matched without its number.
  metric.times = arma::vec{1.0, 3.0, 2.0};
  testing::LogCapture log(Logging::kDebug);
  EXPECT_FALSE(metric.ValidStructures());
  // The padding inside these strings is part of the match, so a change to the alignment of the log
  // output has to be repeated here.
  for (const char* line : {"name = Stance Proportion", "algorithm = Gait", "location = Unknown",
                           "min(diff(times))     = -1", "min(diff(epochDays)) = ", "values       .n_rows = 3",
                           "validityFlags.n_cols = 1", "epochDays    .n_rows = 3", "times        .n_cols = 1"}) {
    EXPECT_TRUE(log.Contains(line)) << line;
  }
}

TEST(Metric, ConfigureTracesEntryAndExit) {
  testing::LogCapture log(Logging::kInfo);
  Metric metric(testing::C(1), testing::L(0));
  // A count of 1 also shows that construction configures the metric once and not once per key.
  EXPECT_EQ(log.Count("Entering qumo::Metric::Configure()"), 1);
  EXPECT_EQ(log.Count("Leaving qumo::Metric::Configure()"), 1);
  // The result is dropped because only the trace lines of the call matter here.
  GetMetricLocation(monitors::Location(0));
  EXPECT_TRUE(log.Contains("Entering qumo::GetMetricLocation(qumo::monitors::Location location)"));
  EXPECT_TRUE(log.Contains("Leaving qumo::GetMetricLocation(qumo::monitors::Location location)"));
}

TEST(MetricLocation, BodyLocationsMapToSingleSites) {
  // The index is the body location and the entry its metric location. The order is not monotonic:
  // 11 gives 17, 12 gives 20, and 17 and 18 go back to 18 and 19. The last entry, 23, maps to 0,
  // the unknown location, without an error.
  const int expected[24] = {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 20, 21, 22, 23, 24, 18, 19, 25, 26, 27, 28, 0};
  for (int body = 0; body < 24; ++body) {
    EXPECT_EQ(GetMetricLocationInteger(GetMetricLocation(monitors::Location(body))), expected[body])
        << "body location " << body;
  }
  // These values lie on both sides of the mapped range from 0 to 23, with 24 directly behind its
  // end.
  for (int body : {-1, 24, 100}) {
    const Message message = testing::ThrownMessage([&] { GetMetricLocation(monitors::Location(body)); });
    EXPECT_EQ(message.code, UNDEVELOPED_FUNCTIONALITY);
    EXPECT_EQ(message.specificMessage,
              "This function was probably called with a monitor location that could not be mapped to a metric "
              "location.");
  }
}

TEST(MetricLocation, DisplayNames) {
  // The names are compared exactly, including the lower-case first letter for location 16.
  const std::vector<std::pair<int, std::string>> names = {{0, "Unknown"},          {1, "Feet"},
                                                          {5, "Combination"},      {16, "left Upper Arm"},
                                                          {17, "Right Upper Arm"}, {18, "Left Upper Elbow"},
                                                          {24, "Lumbar Spine"},    {28, "Occiput"},
                                                          {29, "Ankle Joints"},    {35, "Neck Joint"},
                                                          {36, "Back Joint"}};
  for (const auto& [location, name] : names) {
    EXPECT_EQ(GetMetricLocationString(testing::L(location)), name);
  }
  // Locations 0 and 36 have names, so -1 and 37 are the nearest values that fail.
  for (int location : {-1, 37}) {
    const Message message = testing::ThrownMessage([&] { GetMetricLocationString(testing::L(location)); });
    EXPECT_EQ(message.code, UNDEVELOPED_FUNCTIONALITY);
    EXPECT_EQ(message.origination, "qumo::GetMetricLocationString(qumo::Metric::Location location)");
    EXPECT_EQ(message.specificMessage, "Tried to find a string to represent a metric location that is not yet mapped.");
  }
  // Construction accepts a location without a name; the error appears only when the name is
  // requested.
  Metric metric(testing::C(0), testing::L(37));
  EXPECT_EQ(testing::ThrownMessage([&] { metric.GetLocationString(); }).code, UNDEVELOPED_FUNCTIONALITY);
}

// A paired location needs both sensors, left before right, and the vector comparison makes that
// order part of the contract. Single sites need one.
TEST(MetricLocation, RequiredSensors) {
  EXPECT_EQ(GetRequiredSensors(testing::L(1)), (std::vector<std::string>{"LEFT_FOOT", "RIGHT_FOOT"}));
  EXPECT_EQ(GetRequiredSensors(testing::L(2)), (std::vector<std::string>{"LEFT_ANKLE", "RIGHT_ANKLE"}));
  EXPECT_EQ(GetRequiredSensors(testing::L(4)), (std::vector<std::string>{"LEFT_WRIST", "RIGHT_WRIST"}));
  EXPECT_EQ(GetRequiredSensors(testing::L(24)), (std::vector<std::string>{"LUMBAR"}));
  EXPECT_EQ(GetRequiredSensors(testing::L(23)), (std::vector<std::string>{"RIGHT_HAND"}));
  EXPECT_EQ(GetRequiredSensors(testing::L(25)), (std::vector<std::string>{"STERNUM"}));
  // Having a display name does not imply having sensors: 5, 16 and 36 are named in the test above
  // but are refused here.
  for (int location : {0, 3, 5, 8, 12, 16, 19, 26, 30, 36, 37}) {
    const Message message = testing::ThrownMessage([&] { GetRequiredSensors(testing::L(location)); });
    EXPECT_EQ(message.code, UNDEVELOPED_FUNCTIONALITY) << location;
    EXPECT_EQ(message.origination, "qumo::GetRequiredSensors(qumo::Metric::Location location)");
    EXPECT_EQ(message.specificMessage, "Tried to find a required sensor for a metric location that is not yet mapped.");
  }
}

// Name, identifier, output path and the code found back from the identifier,
// of every code at location 0: the definition table, the catalogue and the
// identifier maps in one list.
std::vector<std::string> DescribeEveryCode() {
  std::vector<std::string> lines;
  // Code 0 is left out because its definition is empty; the last code is included.
  for (int code = 1; code <= Metric::kLastCode; ++code) {
    const Metric metric(testing::C(code), testing::L(0));
    // The lookup runs on a scratch metric: the one that builds the maps gets
    // its definition back without the catalogue path.
    Metric scratch(testing::C(0), testing::L(0));
    // Looking the code up from the identifier brings the identifier map into the comparison as
    // well.
    const int found = GetMetricCodeInteger(scratch.GetCodeFromIdentifier(metric.identifier));
    // Joining the fields into one string lets a plain vector comparison cover them, and a failure
    // shows the whole entry.
    lines.push_back(metric.name + "|" + metric.identifier + "|" + metric.path + "|" + std::to_string(found));
  }
  return lines;
}

TEST(MetricThreads, FirstConfigurationFromSeveralThreadsAgrees) {
  // Both process-wide tables start unbuilt, so the threads race to build them.
  Metric::parsedJSON = nullptr;
  // Earlier tests in the same process may have filled these maps. They must be emptied before the
  // threads start, since a filled map would leave nothing to race for.
  Metric::identifierToCode.clear();
  Metric::identifierToLocations.clear();
  ::testing::internal::CaptureStdout();  // the map builder's report of repeated keys
  // Each of the 8 threads walks the full code list and returns its own lines, so the comparison
  // needs no shared result.
  const std::vector<std::vector<std::string>> described =
      testing::RunConcurrently<std::vector<std::string>>(8, DescribeEveryCode);
  // The serial pass runs after the threads and reads the tables they left behind, so it would also
  // expose damage that lasts beyond the race.
  const std::vector<std::string> serial = DescribeEveryCode();
  ::testing::internal::GetCapturedStdout();
  // One line per code from 1 to the last makes 443, so the number must change when codes are
  // added. The assertion also guards the call to front below.
  ASSERT_EQ(serial.size(), 443u);
  EXPECT_EQ(serial.front(), "Duration|D|/Measures/Duration|1");
  for (const auto& lines : described) {
    EXPECT_EQ(lines, serial);
  }
}

}  // namespace
}  // namespace qumo
