// The analyser base: construction from a recording, the event catalogue, the
// event layout in the output file, and writing metrics to both files.
#include "metrics/algorithm.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "foundation/logging.h"
#include "foundation/message.h"
#include "foundation/resources.h"
#include "metrics/metric_file.h"
#include "recording/monitor_set.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/monitor_set_fixture.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

using testing::DataSetDims;
using testing::DataSetDoubles;
using testing::GroupMembers;
using testing::MakeMetric;
using testing::ObjectExists;
using testing::ThrownMessage;

// The smallest analyser: it records how often its requirements were checked
// and can be told to refuse them.
class Probe : public Algorithm {
 public:
  // The flag is optional and not owned. A test that passes one must keep it alive longer than the
  // probe, because the destructor writes through it.
  explicit Probe(monitors::MonitorSet& set, bool* destroyed = nullptr) : Algorithm(set), destroyed_(destroyed) {}
  ~Probe() override {
    if (destroyed_ != nullptr) {
      *destroyed_ = true;
    }
  }
  // The call is counted before it can be refused, so checks includes the calls that threw.
  void CheckRequirements() override {
    ++checks;
    if (refuse) {
      Message message;
      message.Configure(INVALID_OBJECT);
      // Thrown by value as a Message, the type that the refusing test expects to come out of
      // SetLocation unchanged.
      throw message;
    }
  }
  int checks = 0;
  bool refuse = false;

 private:
  // Null when the test does not care about destruction.
  bool* destroyed_;
};

// Builds the monitor set a probe is constructed on and keeps its own share of the output and
// details files, so that a test can read back what the probe wrote while the set still holds them.
class AlgorithmTest : public ::testing::Test {
 protected:
  // A recording with one still unit, and output and details files as asked.
  std::unique_ptr<monitors::MonitorSet> Set(bool withOutput, bool withDetails) {
    testing::Recording recording;
    recording.units = {testing::StillUnit("SI-000001", "Lumbar", 256)};
    // The number keeps the file names of repeated calls in one test apart: the first call makes
    // input-1.h5, the next input-2.h5.
    const std::string n = std::to_string(++files_);
    // A file that is not asked for stays a null pointer, which is the state MissingFilesOnlyWarn
    // needs. A second call replaces the shares kept from the first.
    output_ = withOutput ? testing::CreateFile(folder_, "output-" + n + ".h5") : nullptr;
    details_ = withDetails ? testing::CreateFile(folder_, "details-" + n + ".h5") : nullptr;
    return std::make_unique<monitors::MonitorSet>(testing::WriteAndOpen(folder_, "input-" + n + ".h5", recording),
                                                  output_, details_);
  }

  // Declared before the file handles because members are destroyed in reverse order: the fixture
  // lets go of its files before the folder object goes.
  testing::TempDirectory folder_;
  int files_ = 0;
  std::shared_ptr<H5::H5File> output_;
  std::shared_ptr<H5::H5File> details_;
};

// Holds only the catalogue fields that differ between entries. Those with one value throughout,
// such as the units, are checked directly in the test loop.
struct EventRow {
  std::string identifier;
  std::string path;
  std::string name;
  std::string displayName;
  std::string groupName;
  std::string groupDisplayName;
  std::string symmetry;
  bool includeInReport;
  std::string color;
  std::vector<std::string> tests;
  std::string definition;
};

// The expected catalogue, built on the first call and shared by reference afterwards. The rows are
// compared by index, so their order matters: they are sorted by path, and GLLGCD_T and GLLIC_T,
// which share one path, follow each other by identifier. A new event needs its row at the matching
// place and a new count in ConstructionTakesFilesAndAllEvents.
const std::vector<EventRow>& CatalogueRows() {
  static const std::string kBout = "The start time and duration of each bout.";
  static const std::string kInitial = "The time of the initial foot contact for each gait cycle.";
  static const std::vector<std::string> kWalk = {"Walk", "SAW"};
  static const std::vector<EventRow> rows = {
      {"ACSLSO_T",
       "Events/Actigraphy/Sleep Onset",
       "Sleep Onset Time",
       "Sleep Onset Time",
       "ACTIGRAPHY_SLEEP",
       "Actigraphy - Sleep",
       "UNILATERAL",
       true,
       "#00a38b",
       {"Actigraphy"},
       "The time of sleep onset."},
      {"PBOUTA_T",
       "Events/Gait/Ankles/Bouts",
       "Start",
       "Bouts",
       "GAIT_ANKLES",
       "Gait - Ankles",
       "UNILATERAL",
       true,
       "#5e6fb4",
       {"Passive Ankles"},
       kBout},
      {"GLLACC_T", "Events/Gait/Lower Limb/All Cycles Initial Contact", "All Cycles Initial Contact",
       "All Cycles Initial Contact", "GAIT_LOWER_BI", "Gait - Lower Limb", "BILATERAL", false, "#bcbec0", kWalk,
       "The time of the terminal foot contact for each gait cycle, including invalid gait cycles."},
      {"PBOUTF_T",
       "Events/Gait/Lower Limb/Bouts",
       "Start",
       "Bouts",
       "GAIT_LOWER_BI",
       "Gait - Lower Limb",
       "UNILATERAL",
       true,
       "#5e6fb4",
       {"Passive Feet"},
       kBout},
      {"GLLGCD_T", "Events/Gait/Lower Limb/Initial Contact", "Gait Cycle", "Gait Cycle", "GAIT_LOWER_BI",
       "Gait - Lower Limb", "BILATERAL", true, "#bcbec0", kWalk, kInitial},
      {"GLLIC_T", "Events/Gait/Lower Limb/Initial Contact", "Initial Contact", "Initial Contact", "GAIT_LOWER_BI",
       "Gait - Lower Limb", "BILATERAL", false, "#bcbec0", kWalk, kInitial},
      {"GLLICN_T", "Events/Gait/Lower Limb/Initial Contact Next", "Initial Contact Next", "Initial Contact Next",
       "GAIT_LOWER_BI", "Gait - Lower Limb", "BILATERAL", false, "#bcbec0", kWalk,
       "The time of the terminal foot contact for each gait cycle."},
      {"GLLCM_T", "Events/Gait/Lower Limb/Midswing", "Midswing", "Midswing", "GAIT_LOWER_BI", "Gait - Lower Limb",
       "BILATERAL", false, "#b2235a", kWalk, "The time of the midswing for each gait cycle."},
      {"GLLTTN_T", "Events/Gait/Lower Limb/Toe Off", "Toe Off", "Toe Off", "GAIT_LOWER_BI", "Gait - Lower Limb",
       "BILATERAL", false, "#993493", kWalk, "The time of the toe-off for each gait cycle."},
      {"SSTS_T",
       "Events/Sit to Stand/Start",
       "Start",
       "Sit to Stand",
       "SIT_TO_STAND",
       "Sit to Stand",
       "UNILATERAL",
       true,
       "#479a44",
       {"Sit to Stand", "TUG"},
       "The time of the beginning of the sit to stand event"},
      {"STSS_T",
       "Events/Stand to Sit/Start",
       "Start",
       "Stand to Sit",
       "STAND_TO_SIT",
       "Stand to Sit",
       "UNILATERAL",
       true,
       "#00a38b",
       {"Sit to Stand", "TUG"},
       "The time of the beginning of the stand to sit event"},
      {"TPS_T",
       "Events/Turns/Start",
       "Start",
       "Turn",
       "TURNING",
       "Turns",
       "UNILATERAL",
       true,
       "#5e6fb4",
       {"Walk", "TUG", "SAW", "360 Degree Turn"},
       "The time of the start of the turn."},
  };
  return rows;
}

// Checks the raw text rather than the parsed JSON, so a change of spacing or line breaks fails
// here even when the content stays the same.
TEST(EventCatalogue, TextHasTheStoredLayout) {
  const std::string text(resources::Get("event_definitions.json"));
  EXPECT_EQ(6354u, text.size());
  // Searching backwards from position 0 can only match at the very start, which makes this a test
  // for the prefix.
  EXPECT_EQ(0u, text.rfind("[ {\n  \"cardinality\" : \"MANY\",\n", 0));
  // The last four characters are a line break, the closing brace, a space and the closing bracket,
  // so the text must not end with a newline.
  EXPECT_EQ("\n} ]", text.substr(text.size() - 4));
  EXPECT_NE(std::string::npos, text.find("\n}, {\n"));
  EXPECT_NE(std::string::npos,
            text.find("  \"supportedTests\" : [ \"Walk\", \"TUG\", \"SAW\", \"360 Degree Turn\" ],\n"));
}

TEST(EventCatalogue, EntriesInStoredOrderWithEveryField) {
  const nlohmann::json catalogue = nlohmann::json::parse(std::string(resources::Get("event_definitions.json")));
  const std::vector<EventRow>& rows = CatalogueRows();
  // Stops the test on a mismatch, because the loop uses one index for both lists.
  ASSERT_EQ(rows.size(), catalogue.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const nlohmann::json& entry = catalogue[i];
    const EventRow& row = rows[i];
    SCOPED_TRACE(row.identifier);
    // The JSON library keeps object keys sorted, so the expected list is alphabetical whatever
    // order the text has. Comparing the whole list catches an extra key as well as a missing one.
    std::vector<std::string> keys;
    for (auto it = entry.begin(); it != entry.end(); ++it) {
      keys.push_back(it.key());
    }
    EXPECT_EQ(
        (std::vector<std::string>{"cardinality", "decimalPrecision", "definition", "displayName", "eventColor",
                                  "groupDisplayName", "groupName", "identifier", "includeInExport", "includeInReport",
                                  "name", "path", "scrape", "supportedTests", "symmetry", "units"}),
        keys);
    EXPECT_EQ(row.identifier, entry["identifier"]);
    EXPECT_EQ(row.path, entry["path"]);
    EXPECT_EQ(row.name, entry["name"]);
    EXPECT_EQ(row.displayName, entry["displayName"]);
    EXPECT_EQ(row.groupName, entry["groupName"]);
    EXPECT_EQ(row.groupDisplayName, entry["groupDisplayName"]);
    EXPECT_EQ(row.symmetry, entry["symmetry"]);
    // The typed read throws if the field is not a JSON boolean, so the text "true" would not pass
    // for the value true.
    EXPECT_EQ(row.includeInReport, entry["includeInReport"].get<bool>());
    EXPECT_EQ(row.color, entry["eventColor"]);
    EXPECT_EQ(row.tests, entry["supportedTests"].get<std::vector<std::string>>());
    EXPECT_EQ(row.definition, entry["definition"]);
    // From here on the values are the same for every event, which is why EventRow has no fields
    // for them.
    EXPECT_EQ("MANY", entry["cardinality"]);
    EXPECT_EQ(3, entry["decimalPrecision"].get<int>());
    EXPECT_TRUE(entry["includeInExport"].get<bool>());
    EXPECT_TRUE(entry["scrape"].get<bool>());
    EXPECT_EQ("sec", entry["units"]);
  }
}

TEST_F(AlgorithmTest, ConstructionTakesFilesAndAllEvents) {
  auto set = Set(true, true);
  Probe probe(*set);
  // Constructing an analyser checks nothing; the requirements are checked when a location is set.
  EXPECT_EQ(0, probe.checks);
  EXPECT_EQ(monitors::Unknown, probe.location);
  EXPECT_TRUE(probe.detailsPrefix.empty());
  EXPECT_TRUE(probe.extraText.empty());
  EXPECT_TRUE(probe.metrics.empty());
  // Comparing the shared pointers shows that the analyser uses the very file objects of the set
  // and does not open the files again.
  EXPECT_EQ(set->outputFile, probe.outputFile);
  EXPECT_EQ(set->detailsFile, probe.detailsFile);
  // The analyser refers to the set instead of copying it, so the set has to outlive it. The tests
  // ensure this by declaring the set first.
  EXPECT_EQ(&*set, &probe.monitorSet);
  // The size together with the lookup of each of the 12 different identifiers proves that no other
  // event is present.
  ASSERT_EQ(12u, probe.events.size());
  for (const EventRow& row : CatalogueRows()) {
    ASSERT_EQ(1u, probe.events.count(row.identifier)) << row.identifier;
    const Algorithm::EventsAndIntervals& event = probe.events.at(row.identifier);
    // The analyser puts a slash before the catalogue path: Events/Turns/Start becomes
    // /Events/Turns/Start.
    EXPECT_EQ("/" + row.path, event.path);
    EXPECT_EQ(0u, event.path.rfind("/Events/", 0));
    EXPECT_TRUE(event.startTimes.is_empty());
    EXPECT_TRUE(event.durations.is_empty());
  }
}

// Setting the same location again is not skipped as a repeat, so two equal calls give two checks.
TEST_F(AlgorithmTest, SetLocationChecksRequirementsEveryTime) {
  auto set = Set(false, false);
  Probe probe(*set);
  probe.SetLocation(monitors::LumbarSpine);
  probe.SetLocation(monitors::LumbarSpine);
  EXPECT_EQ(2, probe.checks);
  probe.refuse = true;
  EXPECT_THROW(probe.SetLocation(monitors::Sternum), Message);
  // The location is stored before the requirements are checked, so a refused call still leaves the
  // new location behind.
  EXPECT_EQ(monitors::Sternum, probe.location);
}

TEST_F(AlgorithmTest, DestroyedThroughTheBase) {
  auto set = Set(false, false);
  bool destroyed = false;
  // Deleting through a base pointer is defined only if the base destructor is virtual. The flag
  // shows that the derived destructor really ran.
  std::unique_ptr<Algorithm> analyser = std::make_unique<Probe>(*set, &destroyed);
  analyser.reset();
  EXPECT_TRUE(destroyed);
}

TEST_F(AlgorithmTest, GetMetricsReturnsACopy) {
  auto set = Set(false, false);
  Probe probe(*set);
  probe.metrics.push_back(MakeMetric("Cadence", arma::mat(arma::vec{100, 110})));
  std::vector<Metric> copy = probe.GetMetrics();
  ASSERT_EQ(1u, copy.size());
  // The matrix belongs to the copy, so overwriting 100 with 1 here must leave the probe's own
  // metric at 100.
  copy[0].values(0, 0) = 1.0;
  EXPECT_EQ(100.0, probe.metrics[0].values(0, 0));
}

TEST_F(AlgorithmTest, EventLayoutInOutputFile) {
  auto set = Set(true, false);
  Probe probe(*set);
  probe.events["TPS_T"].startTimes = arma::mat(arma::vec{1.0, 4.5, 9.0});
  probe.events["TPS_T"].durations = arma::mat(arma::vec{2.0, 2.5, 1.5});
  // Two columns with different values show the storage order: Armadillo keeps a matrix by columns,
  // while the file is expected to hold it by rows.
  arma::mat midswing(5, 2);
  midswing.col(0) = arma::linspace<arma::vec>(1, 5, 5);
  midswing.col(1) = arma::linspace<arma::vec>(1.5, 5.5, 5);
  probe.events["GLLCM_T"].startTimes = midswing;
  // Has start times but no durations, to show that an empty matrix leaves no data set behind.
  probe.events["ACSLSO_T"].startTimes = arma::mat(arma::vec{3600.0});
  probe.WriteHaldenOutput();

  const H5::H5File& file = *output_;
  // A column of three times is stored with two dimensions, 3 by 1, and not as a plain list.
  EXPECT_EQ((std::vector<hsize_t>{3, 1}), DataSetDims(file, "/Events/Turns/Start/startTimes"));
  EXPECT_EQ((std::vector<double>{2.0, 2.5, 1.5}), DataSetDoubles(file, "/Events/Turns/Start/durations"));
  EXPECT_EQ((std::vector<hsize_t>{5, 2}), DataSetDims(file, "/Events/Gait/Lower Limb/Midswing/startTimes"));
  // Read row by row, the first row gives 1 and 1.5 and the second 2 and 2.5. Written column by
  // column, the list would start 1, 2, 3.
  EXPECT_EQ((std::vector<double>{1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 5.5}),
            DataSetDoubles(file, "/Events/Gait/Lower Limb/Midswing/startTimes"));
  EXPECT_EQ((std::vector<std::string>{"startTimes"}), GroupMembers(file, "/Events/Actigraphy/Sleep Onset"));
  // Events without occurrences leave nothing, not even a group.
  EXPECT_EQ((std::vector<std::string>{"Actigraphy", "Gait", "Turns"}), GroupMembers(file, "/Events"));
  EXPECT_EQ((std::vector<std::string>{"Midswing"}), GroupMembers(file, "/Events/Gait/Lower Limb"));
}

// GLLGCD_T and GLLIC_T write into the same group. Events are written in identifier order, so
// GLLIC_T comes second and its start times replace those of GLLGCD_T. It has no durations, so the
// earlier ones stay, and the group ends up with data from both events.
TEST_F(AlgorithmTest, SharedPathTakesTheLaterIdentifiersStartTimes) {
  auto set = Set(true, false);
  Probe probe(*set);
  probe.events["GLLGCD_T"].startTimes = arma::mat{{1.0, 1.5}, {2.0, 2.5}};
  probe.events["GLLGCD_T"].durations = arma::mat{{1.0, 1.0}, {1.1, 1.2}};
  probe.events["GLLIC_T"].startTimes = arma::mat{{7.0, 7.5}, {8.0, 8.5}};
  probe.WriteHaldenOutput();
  const std::string group = "/Events/Gait/Lower Limb/Initial Contact/";
  EXPECT_EQ((std::vector<double>{7.0, 7.5, 8.0, 8.5}), DataSetDoubles(*output_, group + "startTimes"));
  EXPECT_EQ((std::vector<double>{1.0, 1.0, 1.1, 1.2}), DataSetDoubles(*output_, group + "durations"));
}

TEST_F(AlgorithmTest, NothingToWriteStillChecksEveryEventPath) {
  auto set = Set(true, true);
  Probe probe(*set);
  probe.WriteHaldenOutput();
  // With no metrics and no event times the file stays empty, without even an Events group.
  EXPECT_TRUE(GroupMembers(*output_, "/").empty());
  // Even with nothing to write, every path is checked.
  probe.events["STSS_T"].path.clear();
  // STSS_T has no times to write, yet its empty path is refused, so the path check does not depend
  // on there being data.
  EXPECT_EQ(INVALID_OBJECT, ThrownMessage([&] { probe.WriteHaldenOutput(); }).code);
  EXPECT_FALSE(ObjectExists(*output_, "/Events"));
  // Restored because STSS_T sorts before TPS_T and would otherwise be the event that fails in the
  // second half.
  probe.events["STSS_T"].path = "/Events/Stand to Sit/Start";

  // An empty path fails after the metrics, and the message reaches both files.
  Metric metric = MakeMetric("Cadence", arma::mat(arma::vec{100, 110}));
  metric.path = "/Measures/Gait/Cadence";
  probe.metrics.push_back(metric);
  probe.events["TPS_T"].path.clear();
  probe.events["ACSLSO_T"].startTimes = arma::mat(arma::vec{5.0});  // sorts before TPS_T
  // The steps run in this order: the Cadence metric is written, then ACSLSO_T, and then TPS_T
  // throws on its empty path. What was written before the failure is not taken back, which the
  // checks on the metric and on Sleep Onset rely on.
  const Message message = ThrownMessage([&] { probe.WriteHaldenOutput(); });
  EXPECT_EQ(INVALID_OBJECT, message.code);
  EXPECT_EQ("qumo::Algorithm::WriteHaldenOutput()", message.origination);
  EXPECT_EQ("Assertion check failed.", message.specificMessage);
  EXPECT_TRUE(ObjectExists(*output_, "/Measures/Gait/Cadence/values"));
  EXPECT_TRUE(ObjectExists(*output_, "/Events/Actigraphy/Sleep Onset/startTimes"));
  // Raising the message also records it under its code name, in the details file as well as in the
  // output file.
  EXPECT_TRUE(ObjectExists(*output_, "/Messages/INVALID_OBJECT"));
  EXPECT_TRUE(ObjectExists(*details_, "/Messages/INVALID_OBJECT"));
}

TEST_F(AlgorithmTest, MetricsReachBothFiles) {
  auto set = Set(true, true);
  Probe probe(*set);
  // The 500 lies above the upper tolerance of 200 set below. Each of the three ways of writing
  // treats such a value differently, and the checks at the end tell them apart.
  Metric cadence = MakeMetric("Cadence", arma::mat(arma::vec{100, 110, 500}));
  cadence.path = "/Measures/Gait/Cadence";
  cadence.upperTolerance = 200.0;
  probe.metrics.push_back(cadence);
  // A missing value must not stop the metrics after it or the events.
  Metric gappy = MakeMetric("Step Time", arma::mat(arma::vec{0.5, arma::datum::nan, 0.6, 0.7}));
  gappy.path = "/Measures/Gait/Step Time";
  probe.metrics.push_back(gappy);
  Metric last = MakeMetric("Stride Time", arma::mat(arma::vec{1.0, 1.1, 1.2}));
  last.path = "/Measures/Gait/Stride Time";
  probe.metrics.push_back(last);
  probe.events["TPS_T"].startTimes = arma::mat(arma::vec{2.0});

  // With an empty prefix the place comes from the metric's own path, with Measures replaced by
  // Metrics: /Measures/Gait/Cadence goes to /Metrics/Gait/Cadence. All values are kept.
  probe.WriteMetricsToDetails("", false);
  // With a prefix the metric's name is appended to it, giving /Algorithms/Probe/Valid/Cadence. The
  // prefix must therefore end in a slash. The flag leaves out values beyond the tolerance.
  probe.WriteMetricsToDetails("/Algorithms/Probe/Valid/", true);
  probe.WriteHaldenOutput();

  EXPECT_EQ((std::vector<double>{100, 110, 500}), DataSetDoubles(*details_, "/Metrics/Gait/Cadence/values"));
  // The average is still written for the metric with a NaN among its values.
  EXPECT_TRUE(ObjectExists(*details_, "/Metrics/Gait/Step Time/Statistics/Average/statistic"));
  EXPECT_TRUE(ObjectExists(*details_, "/Metrics/Gait/Stride Time/Statistics"));
  // The invalid 500 is removed here and the list becomes shorter, so positions no longer match
  // those of the unfiltered values.
  EXPECT_EQ((std::vector<double>{100, 110}), DataSetDoubles(*details_, "/Algorithms/Probe/Valid/Cadence/values"));
  EXPECT_TRUE(ObjectExists(*details_, "/Algorithms/Probe/Valid/Stride Time/values"));
  // In the output file the length stays at three and the invalid value becomes NaN in its place,
  // which keeps the other values at their positions.
  const std::vector<double> written = DataSetDoubles(*output_, "/Measures/Gait/Cadence/values");
  ASSERT_EQ(3u, written.size());
  // NaN compares unequal even to itself, so comparing whole vectors as above could not succeed
  // here.
  EXPECT_TRUE(std::isnan(written[2]));
  EXPECT_TRUE(ObjectExists(*output_, "/Measures/Gait/Stride Time/values"));
  EXPECT_TRUE(ObjectExists(*output_, "/Events/Turns/Start/startTimes"));
}

TEST_F(AlgorithmTest, MissingFilesOnlyWarn) {
  {
    // Both file pointers are null, so each write method has to return early even though a metric
    // is waiting.
    auto set = Set(false, false);
    Probe probe(*set);
    Metric metric = MakeMetric("Cadence", arma::mat(arma::vec{100, 110}));
    metric.path = "/Measures/Gait/Cadence";
    probe.metrics.push_back(metric);
    probe.events["TPS_T"].path.clear();  // not asserted without an output file
    // Starts after the set and the probe are built, so that warnings from their construction are
    // not captured.
    testing::LogCapture log(Logging::kWarning);
    EXPECT_NO_THROW(probe.WriteHaldenOutput());
    EXPECT_NO_THROW(probe.WriteMetricsToDetails("", false));
    // Each method warns exactly once per call, not once per metric or event. The texts are matched
    // as logged, so rewording a warning means changing it here too.
    EXPECT_EQ(1, log.Count("qumo::Algorithm::WriteHaldenOutput() had empty output filename. Doing nothing and just "
                           "returning."));
    EXPECT_EQ(1, log.Count("qumo::Algorithm::WriteMetrics(const std::string &prefix) called with empty details file. "
                           "Doing nothing and just returning."));
  }
}

}  // namespace
}  // namespace qumo
