// The catalogue maintenance tools: the entry built from a metric, the two
// tables that set the definition table beside the catalogue, and the two JSON
// writers, each read back from its file.
#include "metrics/catalogue_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "foundation/logging.h"
#include "metric_keys.h"
#include "support/log_capture.h"
#include "support/non_finite.h"
#include "support/temp_directory.h"
#include "support/thrown_message.h"
#include "text_table.h"

namespace qumo {
namespace {

using nlohmann::json;
using testing::SplitCells;
using testing::SplitLines;
using Cells = std::vector<std::string>;

// Feeds the built-in catalogue, or a changed copy of it, to the catalogue tools and checks what
// they write. A test takes a copy, alters it with EntryOf or Without, passes it to a writer with a
// path in a temporary folder, and then splits the table into cells or parses the JSON. Many
// expected values are literals from the built-in catalogue and the metric definitions, so a change
// to either can require changes here. The closing suite puts all four writers through the same
// checks for an empty file name and a path that cannot be opened.
const char* const kDurationDescription =
    "The duration of the trial. Any start and/or end delay periods are not included.";
// The catalogue's wording differs from the metric's own description above, so a table that mixed
// up the two columns would fail.
const char* const kDurationDefinition = "The duration of the trial. The countdown period is not included.";

// A copy of the built-in catalogue, which the tests change freely.
json BuiltInCatalogue() {
  Metric(testing::C(1), testing::L(0));  // makes sure the catalogue has been parsed
  return Metric::parsedJSON;
}

// Returns a reference into the given catalogue, so assigning through it edits that catalogue;
// adding or removing entries can invalidate it. The first match wins, and an absent identifier
// throws instead of creating an entry.
json& EntryOf(json& catalogue, const std::string& identifier) {
  for (auto& entry : catalogue) {
    if (entry.at("identifier") == identifier) {
      return entry;
    }
  }
  throw std::runtime_error("no catalogue entry " + identifier);
}

// Works on its own copy, so entries can be moved out of it. Order is kept, identifiers that match
// nothing are ignored, and an entry whose identifier is not text throws. Starting from an array
// makes the result [] and not null when nothing is left.
json Without(json catalogue, const std::set<std::string>& identifiers) {
  json kept = json::array();
  for (auto& entry : catalogue) {
    if (identifiers.count(entry.at("identifier").get<std::string>()) == 0) {
      kept.push_back(std::move(entry));
    }
  }
  return kept;
}

// The lines of a table file, checked to end with a line feed.
std::vector<std::string> TableLines(const std::string& file) {
  const std::string text = testing::ReadWholeFile(file);
  EXPECT_FALSE(text.empty());
  // The first half guards back(), which is undefined on an empty string. EXPECT is used because
  // ASSERT cannot appear in a function that returns a value.
  EXPECT_TRUE(text.empty() || text.back() == '\n');
  return SplitLines(text);
}

// The cell rows of a table whose given column equals `key`.
std::vector<Cells> RowsWhere(const std::vector<std::string>& lines, std::size_t column, const std::string& key) {
  // Lines too short to have the column are skipped. Cells are compared exactly as written, so a
  // JSON column needs its quotes in the key: "\"D\"" finds the row, "D" does not.
  std::vector<Cells> rows;
  for (const std::string& line : lines) {
    Cells cells = SplitCells(line);
    if (cells.size() > column && cells[column] == key) {
      rows.push_back(std::move(cells));
    }
  }
  return rows;
}

// ---- Entry built from a metric ----

TEST(CatalogueEntryFromMetric, AllFieldsOfTheDurationMetric) {
  // The entry comes from the metric and not from the catalogue: its path is
  // "Measures/Gait/Ankles/Duration" and its units are "s", where the built-in entry has
  // "Measures/Duration" and "sec".
  Metric metric(testing::C(1), testing::L(0));
  const json expected = json::parse(R"({
    "cardinality": "MANY", "decimalPrecision": -1,
    "definition": "The duration of the trial. Any start and/or end delay periods are not included.",
    "displayName": "Duration", "groupDisplayColor": "#479a44", "groupDisplayName": "Common",
    "groupName": "Common", "identifier": "D", "includeInExport": true, "includeInReport": true,
    "latexUnits": "s", "name": "Duration", "path": "Measures/Gait/Ankles/Duration", "requiredSensors": [],
    "scrape": true, "supportedTests": ["Walk"],
    "svgPath": "../../brindle_app/res/unilateral_bar_default.svg", "symmetry": "UNILATERAL", "units": "s",
    "valueRange": [0.0, 30.0], "visualizationClass": "UnilateralBarVis", "visualizationRange": [0.0, 30.0],
    "visualizationType": "QUMO_VIS"})");
  // JSON objects compare by content, so the order of keys and the line breaks in the text above do
  // not matter.
  EXPECT_EQ(GetJSONStructureFromMetric(metric), expected);
}

// The first two fields are set on the metric; the other three are what the entry must then show.
struct RangeCase {
  double lowerLimit;
  double upperLimit;
  double lowerRange;
  double upperRange;
  bool bilateral;
};

class CatalogueEntryRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(CatalogueEntryRange, RangesAndSymmetryFollowTheLimits) {
  const RangeCase& c = GetParam();
  Metric metric(testing::C(1), testing::L(0));
  // The limits are overwritten on a local metric, so one real definition serves all cases and
  // everything else in it stays valid.
  metric.lowerLimit = c.lowerLimit;
  metric.upperLimit = c.upperLimit;
  const json entry = GetJSONStructureFromMetric(metric);
  EXPECT_EQ(entry.at("valueRange"), json::array({c.lowerRange, c.upperRange}));
  EXPECT_EQ(entry.at("visualizationRange"), json::array({c.lowerRange, c.upperRange}));
  // Symmetry, visualization class and picture follow one decision and must change together, or an
  // entry would describe a bilateral value with a unilateral bar.
  EXPECT_EQ(entry.at("symmetry"), c.bilateral ? "BILATERAL" : "UNILATERAL");
  EXPECT_EQ(entry.at("visualizationClass"), c.bilateral ? "BilateralOneNormBarVis" : "UnilateralBarVis");
  EXPECT_EQ(entry.at("svgPath"),
            std::string("../../brindle_app/res/") + (c.bilateral ? "bilateral" : "unilateral") + "_bar_default.svg");
  // The key must be absent altogether; a null value would count as 1.
  EXPECT_EQ(entry.count("jointAxis"), 0u);
}

using qumo::testing::kInf;
using qumo::testing::kNaN;

// A limit that is not finite is replaced: the lower one by 0, the upper one by 1000000. The case
// from minus infinity to 3 thus becomes 0 to 3 and is unilateral, while -5 to 10 keeps its
// negative lower end and is bilateral.
INSTANTIATE_TEST_SUITE_P(Limits, CatalogueEntryRange,
                         ::testing::Values(RangeCase{-5.0, 10.0, -5.0, 10.0, true},
                                           RangeCase{kNaN, kNaN, 0.0, 1000000.0, false},
                                           RangeCase{-kInf, 3.0, 0.0, 3.0, false},
                                           RangeCase{2.0, kInf, 2.0, 1000000.0, false},
                                           RangeCase{0.0, 0.5, 0.0, 0.5, false}));

// ---- Table of the definition table beside the catalogue ----

class CatalogueFiles : public ::testing::Test {
 protected:
  // Must stay declared before file_, whose initializer uses it; members are initialized in order
  // of declaration.
  testing::TempDirectory directory_;
  std::string file_ = directory_.File("table.tsv");
};

using MetricJSONTable = CatalogueFiles;

TEST_F(MetricJSONTable, OneLineOfSixteenCellsPerCode) {
  WriteMetricJSONTable(BuiltInCatalogue(), file_);
  const auto lines = TableLines(file_);
  // One header and 443 rows. With the header at index 0, code 1 is found at lines[1] and code 20
  // at lines[20].
  ASSERT_EQ(lines.size(), 444u);
  EXPECT_EQ(lines[0],
            "Algorithm\tJSON\tName\tDescription\tJSON Definition\tUnits\tJSON Units\tUnits (LaTeX)\t"
            "JSON Units (LaTeX)\tLower Limit\tJSON Lower Range\tUpper Limit\tJSON Upper Range\tLower Tolerance\t"
            "Upper Tolerance\tNon Negative");
  for (std::size_t line = 0; line < lines.size(); ++line) {
    EXPECT_EQ(SplitCells(lines[line]).size(), 16u) << "line " << line + 1;
  }
  // Metric and catalogue values stand side by side: "s" next to "sec", and 30.000000 next to a
  // catalogue limit of null. Catalogue text appears here without quotes, unlike in the other
  // table. Tolerances that are not set print as "nan".
  EXPECT_EQ(SplitCells(lines[1]),
            (Cells{"Common", "0", "Duration", kDurationDescription, kDurationDefinition, "s", "sec", "s", "",
                   "0.000000", "null", "30.000000", "null", "nan", "nan", "Yes"}));
  // Code 20 sits at its catalogue position with the catalogue's numbers.
  const Cells turn = SplitCells(lines[20]);
  const json catalogue = BuiltInCatalogue();
  // The position is read from the row and then looked up, so the test does not depend on where
  // TRNDIR stands in the catalogue. An empty cell would make stoi throw.
  const int index = std::stoi(turn.at(1));
  EXPECT_EQ(catalogue.at(index).at("identifier"), "TRNDIR");
  EXPECT_EQ(turn.at(10), catalogue.at(index).at("valueRange").at(0).dump());
}

TEST_F(MetricJSONTable, CodeMissingFromTheCatalogueHasEmptyCatalogueCells) {
  WriteMetricJSONTable(Without(BuiltInCatalogue(), {"D"}), file_);
  const auto lines = TableLines(file_);
  ASSERT_EQ(lines.size(), 444u);
  // The row is still written, since rows follow the codes and not the catalogue. Cells 1, 4, 6, 8,
  // 10 and 12, which come from the catalogue, are empty, and the metric's own cells are unchanged.
  EXPECT_EQ(SplitCells(lines[1]), (Cells{"Common", "", "Duration", kDurationDescription, "", "s", "", "s", "",
                                         "0.000000", "", "30.000000", "", "nan", "nan", "Yes"}));
}

TEST_F(MetricJSONTable, UnitsThatAreNotTextLeaveTheirCellEmpty) {
  json catalogue = BuiltInCatalogue();
  // Null and a number are both tried, as neither can be read as text.
  EntryOf(catalogue, "D")["units"] = nullptr;
  EntryOf(catalogue, "D")["latexUnits"] = 3;
  WriteMetricJSONTable(catalogue, file_);
  const auto lines = TableLines(file_);
  ASSERT_EQ(lines.size(), 444u);
  const Cells row = SplitCells(lines[1]);
  ASSERT_EQ(row.size(), 16u);
  EXPECT_EQ(row[6], "");
  EXPECT_EQ(row[8], "");
  // The cell after the emptied ones still holds the lower limit, which shows that the columns have
  // not shifted.
  EXPECT_EQ(row[9], "0.000000");
}

TEST_F(MetricJSONTable, DefinitionThatIsNotTextStopsTheTable) {
  json catalogue = BuiltInCatalogue();
  // Unlike the units, the definition is required to be text, so a number here ends the writing
  // with an exception.
  EntryOf(catalogue, "D")["definition"] = 5;
  EXPECT_THROW(WriteMetricJSONTable(catalogue, file_), json::type_error);
  // The header written before the failing first code stays.
  EXPECT_EQ(SplitLines(testing::ReadWholeFile(file_)).size(), 1u);
}

// ---- Table of the catalogue beside the definition table ----

using JSONMetricTable = CatalogueFiles;

TEST_F(JSONMetricTable, OneLinePerEntryAndLocation) {
  const json catalogue = BuiltInCatalogue();
  WriteJSONMetricTable(catalogue, file_);
  const auto lines = TableLines(file_);
  // Strictly more than one line per entry plus the header, because an identifier with several
  // locations gets a row for each.
  ASSERT_GT(lines.size(), catalogue.size() + 1);
  EXPECT_EQ(lines[0],
            "Name\tAlgorithm\tLocation\tJSON Index\tJSON ID\tJSON Group\tJSON Name\tJSON Display Name\tJSON Path\t"
            "Description\tJSON Definition\tUnits\tJSON Units\tUnits (LaTeX)\tJSON Units (LaTeX)\tLower Limit\t"
            "JSON Lower Range\tUpper Limit\tJSON Upper Range\tLower Tolerance\tUpper Tolerance\tNon Negative");
  std::set<std::string> indices;
  for (std::size_t line = 1; line < lines.size(); ++line) {
    const Cells cells = SplitCells(lines[line]);
    ASSERT_EQ(cells.size(), 22u) << "line " << line + 1;
    // Column 3 is the catalogue index. Rows for several locations share it, so the set shrinks to
    // one element per entry, and its size shows whether an entry was left out.
    indices.insert(cells[3]);
  }
  EXPECT_EQ(indices.size(), catalogue.size());

  // Catalogue cells are printed as JSON, which is why text from there carries quotes and the
  // metric's own text does not. The single row has no location.
  EXPECT_EQ(RowsWhere(lines, 4, "\"D\""), (std::vector<Cells>{{"Duration",
                                                               "Common",
                                                               "",
                                                               "0",
                                                               "\"D\"",
                                                               "\"COMMON\"",
                                                               "\"Trial Duration\"",
                                                               "\"Trial Duration\"",
                                                               "\"Measures/Duration\"",
                                                               kDurationDescription,
                                                               std::string("\"") + kDurationDefinition + "\"",
                                                               "s",
                                                               "\"sec\"",
                                                               "s",
                                                               "\"\"",
                                                               "0.000000",
                                                               "null",
                                                               "30.000000",
                                                               "null",
                                                               "nan",
                                                               "nan",
                                                               "Yes"}}));

  const auto rotation = RowsWhere(lines, 4, "\"RTFAMP\"");
  // Both rows come from one catalogue entry, left before right, and differ in the location cell.
  ASSERT_EQ(rotation.size(), 2u);
  EXPECT_EQ(rotation[0][2], "Left Foot");
  EXPECT_EQ(rotation[1][2], "Right Foot");
  for (const Cells& row : rotation) {
    EXPECT_EQ(row[0], "Rotation Amplitude");
    EXPECT_EQ(row[15], "8.000000");
    // The metric's limit is printed with six decimals, while the catalogue's number keeps its JSON
    // form, so equal values look different: 8.000000 and 8.
    EXPECT_EQ(row[16], "8");
  }
}

TEST_F(JSONMetricTable, EntryThatNoCodeGivesHasEmptyDefinitionCells) {
  json catalogue = BuiltInCatalogue();
  // Removing a field shows that a missing one gives an empty cell and no exception.
  EntryOf(catalogue, "TBIGSLT").erase("displayName");
  WriteJSONMetricTable(catalogue, file_);
  const auto rows = RowsWhere(TableLines(file_), 4, "\"TBIGSLT\"");
  ASSERT_EQ(rows.size(), 1u);
  const Cells& row = rows[0];
  ASSERT_EQ(row.size(), 22u);
  // These are the columns filled from a metric, plus column 7, the display name erased above.
  for (std::size_t cell : {0, 1, 2, 7, 9, 11, 13, 15, 17, 19, 20, 21}) {
    EXPECT_EQ(row[cell], "") << "cell " << cell;
  }
  EXPECT_EQ(row[5], "\"TBI_GAIT_FEEDBACK\"");
  EXPECT_EQ(row[6], "\"Stride Length/Target\"");
  EXPECT_EQ(row[8], "\"\"");
  // A field that is present but null prints as "null", which keeps it apart from a missing field.
  EXPECT_EQ(row[16], "null");
}

TEST_F(JSONMetricTable, IdentifierThatIsNotTextIsATypeError) {
  json catalogue = BuiltInCatalogue();
  // The identifier links an entry to its metric, so a number is refused outright and not shown as
  // an empty cell.
  EntryOf(catalogue, "TRNDIR")["identifier"] = 12;
  EXPECT_THROW(WriteJSONMetricTable(catalogue, file_), json::type_error);
}

// ---- JSON files of new and updated entries ----

using JSONFiles = CatalogueFiles;

TEST_F(JSONFiles, NewEntriesForTheMetricsMissingFromTheCatalogue) {
  const std::string file = directory_.File("new.json");
  // Three identifiers are removed but two entries come back, in the order of their codes, 1 and
  // then 20.
  WriteMetricsToJSONFile(Without(BuiltInCatalogue(), {"D", "TRNDIR", "RTFAMP"}), file);
  const std::string text = testing::ReadWholeFile(file);
  ASSERT_FALSE(text.empty());
  // The JSON files end without a line feed, whereas the tables must end with one.
  EXPECT_NE(text.back(), '\n');
  // rfind with position 0 tests how the text starts. It fixes the two-space indent, and
  // "cardinality" comes first because nlohmann::json sorts object keys by name.
  EXPECT_EQ(text.rfind("[\n  {\n    \"cardinality\": \"MANY\",", 0), 0u);
  Metric duration(testing::C(1), testing::L(0));
  Metric turn(testing::C(20), testing::L(0));
  // RTFAMP is not an identifier of location 0, so no entry is made for it.
  EXPECT_EQ(json::parse(text), json::array({GetJSONStructureFromMetric(duration), GetJSONStructureFromMetric(turn)}));
}

TEST_F(JSONFiles, NoNewEntriesWritesNoFile) {
  const std::string file = directory_.File("new.json");
  testing::LogCapture log(Logging::kInfo);
  WriteMetricsToJSONFile(BuiltInCatalogue(), file);
  // With nothing to add, the file is not created at all, so a caller cannot count on finding an
  // empty array there.
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(log.Count("There were no metrics with identifiers that were not already in the JSON file."), 1);
  EXPECT_EQ(log.Count("If you wish to add more metrics, give them identifiers and then this function will write "
                      "them to the JSON file."),
            1);
}

TEST_F(JSONFiles, UpdateRefreshesTheDefinitionFieldsOfItsGroupsAndKeepsEverythingElse) {
  json catalogue = BuiltInCatalogue();
  // A reference into the catalogue, so the three assignments below change the input of the update
  // as well as the values compared with later.
  json& rotation = EntryOf(catalogue, "RTFAMP");
  rotation["valueRange"] = {1.0, 2.0};
  rotation["decimalPrecision"] = 4;
  rotation["name"] = "Name the catalogue keeps";
  const std::string file = directory_.File("updated.json");
  UpdateJSONFile(catalogue, file);
  const std::string text = testing::ReadWholeFile(file);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  json updated = json::parse(text);

  // One entry per entry, in the same order: an identifier with two locations
  // is not repeated.
  ASSERT_EQ(updated.size(), catalogue.size());
  // The entries an update may change. An identifier outside this list must come through identical
  // in every field.
  const std::set<std::string> refreshed = {"RTWAMP", "RTWINT", "RTWRMP", "RTFAMP", "RTFNT",
                                           "RTFRMP", "LLLAA",  "LLHTI",  "LLLARA"};
  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    const std::string identifier = catalogue[i].at("identifier");
    ASSERT_EQ(updated[i].at("identifier"), identifier) << i;
    // Being outside the list is checked on the whole entry, so a single altered field is enough to
    // fail.
    if (refreshed.count(identifier) == 0) {
      EXPECT_EQ(updated[i], catalogue[i]) << identifier;
      continue;
    }
    // Even a refreshed entry keeps these three fields from the catalogue, which protects names and
    // paths edited there.
    EXPECT_EQ(updated[i].at("name"), catalogue[i].at("name")) << identifier;
    EXPECT_EQ(updated[i].at("path"), catalogue[i].at("path")) << identifier;
    EXPECT_EQ(updated[i].at("requiredSensors"), catalogue[i].at("requiredSensors")) << identifier;
  }

  json& refreshedRotation = EntryOf(updated, "RTFAMP");
  EXPECT_EQ(refreshedRotation.at("displayName"), "Rotation Amplitude");
  // The planted values are gone: precision 4 is back to 1 and the range 1 to 2 is back to 8 to 25,
  // while the planted name survives below.
  EXPECT_EQ(refreshedRotation.at("decimalPrecision"), 1);
  EXPECT_EQ(refreshedRotation.at("valueRange"), json::array({8.0, 25.0}));
  EXPECT_EQ(refreshedRotation.at("name"), "Name the catalogue keeps");

  // Leg agility defines neither limits nor precision: the catalogue's stay.
  const json& agility = EntryOf(updated, "LLLAA");
  EXPECT_EQ(agility.at("displayName"), "Leg Agility Amplitude");
  EXPECT_EQ(agility.at("decimalPrecision"), 3);
  EXPECT_EQ(agility.at("valueRange"), json::array({0.0, 0.3}));
}

TEST_F(JSONFiles, UpdateAddsTheMissingActigraphyMetricsOnly) {
  const json catalogue = Without(BuiltInCatalogue(), {"D", "ACGFASC"});
  const std::string file = directory_.File("updated.json");
  UpdateJSONFile(catalogue, file);
  const json updated = json::parse(testing::ReadWholeFile(file));
  // Two metrics are missing but just one entry is added. WriteMetricsToJSONFile, by contrast, does
  // make an entry for "D".
  ASSERT_EQ(updated.size(), catalogue.size() + 1);
  // New entries go after the existing ones, so catalogue positions do not move.
  const json& added = updated.back();
  EXPECT_EQ(added.at("identifier"), "ACGFASC");
  EXPECT_EQ(added.at("name"), "Freedson Adult Sedentary Counts");
  EXPECT_EQ(added.at("path"), "Measures/Actigraphy/Freedson Adult Sedentary Counts");
  EXPECT_EQ(added.at("requiredSensors"), json::array());
  EXPECT_EQ(added.at("valueRange"), json::array({0.0, 1440.0}));
  std::set<std::string> identifiers;
  for (const auto& entry : updated) {
    // insert reports false for a value already in the set, so a repeated identifier fails here and
    // is named in the output.
    EXPECT_TRUE(identifiers.insert(entry.at("identifier").get<std::string>()).second) << entry.at("identifier");
  }
  EXPECT_EQ(identifiers.count("D"), 0u);
}

TEST_F(JSONFiles, UpdateOfAnIdentifierThatIsNotTextIsATypeError) {
  json catalogue = BuiltInCatalogue();
  // Null is not treated as a missing identifier; it raises the same error as a number.
  EntryOf(catalogue, "TRNDIR")["identifier"] = nullptr;
  EXPECT_THROW(UpdateJSONFile(catalogue, directory_.File("updated.json")), json::type_error);
}

// ---- Behaviour every writer shares ----

struct Writer {
  // Becomes part of the test name, so it may hold letters, digits and underscores but no spaces or
  // punctuation.
  const char* name;
  void (*write)(const nlohmann::json&, const std::string&);
  // Compared character by character with the origin in messages and log lines, so its spacing must
  // match exactly, including the comma without a space after it.
  const char* origination;
};

// A writer with the same signature that is added here gets both checks below without further code.
const Writer kWriters[] = {
    {"WriteMetricJSONTable", &WriteMetricJSONTable,
     "qumo::WriteMetricJSONTable(const nlohmann::json & json,const std::string &filePath)"},
    {"WriteJSONMetricTable", &WriteJSONMetricTable,
     "qumo::WriteJSONMetricTable(const nlohmann::json & json,const std::string &filePath)"},
    {"WriteMetricsToJSONFile", &WriteMetricsToJSONFile,
     "qumo::WriteMetricsToJSONFile(const nlohmann::json & json,const std::string &filePath)"},
    {"UpdateJSONFile", &UpdateJSONFile,
     "qumo::UpdateJSONFile(const nlohmann::json & json,const std::string &filePath)"},
};

class EveryWriter : public ::testing::TestWithParam<Writer> {};

TEST_P(EveryWriter, EmptyFileNameWritesNothing) {
  testing::LogCapture log(Logging::kDebug);
  // Taking out "D" gives each writer something to write, so the empty name is the reason that
  // nothing is written.
  EXPECT_NO_THROW(GetParam().write(Without(BuiltInCatalogue(), {"D"}), ""));
  EXPECT_EQ(log.Count("Called with empty file name"), 1);
  // The early return still logs the leaving line, so entry and exit stay paired in the log.
  EXPECT_TRUE(log.Contains(std::string("Leaving ") + GetParam().origination));
}

TEST_P(EveryWriter, UnwritableFileIsReported) {
  testing::TempDirectory directory;
  // The parent folder is not created, so opening fails, and the message ends with the system's own
  // text for a missing path.
  const std::string file = directory.File("missing folder/out.txt");
  // Without "D" every writer has something to write.
  const Message message = testing::ThrownMessage([&] { GetParam().write(Without(BuiltInCatalogue(), {"D"}), file); });
  EXPECT_EQ(message.code, INVALID_FILE);
  EXPECT_EQ(message.origination, GetParam().origination);
  EXPECT_EQ(message.specificMessage,
            "Was unable to open the text file '" + file + "' for writing: No such file or directory.");
}

// The last argument names each case after its writer, as in
// "EmptyFileNameWritesNothing/UpdateJSONFile", where the default would be a bare index.
INSTANTIATE_TEST_SUITE_P(Writers, EveryWriter, ::testing::ValuesIn(kWriters),
                         [](const ::testing::TestParamInfo<Writer>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qumo
