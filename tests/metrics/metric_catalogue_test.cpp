// The built-in metric catalogue: its content, that it is parsed once per
// process, and how a metric finds its path in it.
#include "metrics/metric_catalogue.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/logging.h"
#include "foundation/resources.h"
#include "metric_keys.h"
#include "support/log_capture.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

using nlohmann::json;

// Tests that change the parsed catalogue put the built-in one back.
class CatalogueState : public ::testing::Test {
 protected:
  // The parsed catalogue is static and shared by all tests in the process. TearDown also runs
  // after a failed ASSERT, so a changed catalogue does not reach the next test.
  void TearDown() override { Metric::ParseJSON(); }
};

// The reference is to the shared static object, not to a copy, so it shows later changes to
// Metric::parsedJSON.
const json& Catalogue() {
  Metric(testing::C(1), testing::L(0));  // makes sure the catalogue has been parsed
  return Metric::parsedJSON;
}

// A linear search that returns a pointer into the shared catalogue, or nullptr if no entry has the
// identifier. The pointer must not be used after the catalogue is parsed again or resized.
const json* Entry(const std::string& identifier) {
  for (const auto& entry : Catalogue()) {
    if (entry.at("identifier") == identifier) {
      return &entry;
    }
  }
  return nullptr;
}

TEST_F(CatalogueState, FirstConfigurationParsesAndLaterOnesDoNot) {
  // A null value stands for the state before the first parse, whichever tests ran earlier in this
  // process.
  Metric::parsedJSON = nullptr;
  Metric first(testing::C(1), testing::L(0));
  ASSERT_TRUE(Metric::parsedJSON.is_array());
  ASSERT_EQ(Metric::parsedJSON.size(), 722u);
  EXPECT_EQ(first.path, "/Measures/Duration");

  // A later metric reads the parsed catalogue as it is now: a parse would
  // have thrown this change away.
  for (auto& entry : Metric::parsedJSON) {
    if (entry["identifier"] == "D") {
      // Written without a leading slash, like the stored paths. The expected "/Measures/..." below
      // therefore also shows that the slash is added at look-up and not while parsing.
      entry["path"] = "Measures/Changed after parsing";
    }
  }
  EXPECT_EQ(Metric(testing::C(1), testing::L(0)).path, "/Measures/Changed after parsing");
  // SetCode looks the path up again on an existing metric, and it too must read the changed
  // catalogue without parsing.
  Metric reused(testing::C(2), testing::L(0));
  reused.SetCode(testing::C(1));
  EXPECT_EQ(reused.path, "/Measures/Changed after parsing");

  // A direct call parses even though the catalogue is filled, and replaces the changed entry.
  // TearDown depends on this.
  Metric::ParseJSON();
  EXPECT_EQ(Metric(testing::C(1), testing::L(0)).path, "/Measures/Duration");
}

TEST_F(CatalogueState, EmptyCatalogueIsParsedAgain) {
  // What triggers a parse is emptiness, not only null: an empty array and an empty object both
  // count as not yet parsed.
  for (const json& empty : {json::array(), json::object()}) {
    Metric::parsedJSON = empty;
    EXPECT_EQ(Metric(testing::C(186), testing::L(1)).path, "/Measures/Gait/Ankles/Stance Proportion");
    EXPECT_EQ(Metric::parsedJSON.size(), 722u);
  }
}

TEST_F(CatalogueState, PathWithoutLeadingSlashGetsOneAndAnEmptyPathStaysEmpty) {
  // Called for its effect alone. On an unparsed catalogue the loop below would change nothing, and
  // the first metric built afterwards would parse the unchanged text.
  Catalogue();
  for (auto& entry : Metric::parsedJSON) {
    if (entry["identifier"] == "GAS") {
      entry["path"] = "/Already/Absolute";
    }
    if (entry["identifier"] == "D") {
      // An empty path means that the metric has no place in the output. Turning it into "/" would
      // make it name the root group.
      entry["path"] = "";
    }
  }
  EXPECT_EQ(Metric(testing::C(186), testing::L(1)).path, "/Already/Absolute");
  EXPECT_EQ(Metric(testing::C(1), testing::L(0)).path, "");
}

TEST_F(CatalogueState, PathThatIsNotTextIsATypeError) {
  Catalogue();
  for (auto& entry : Metric::parsedJSON) {
    if (entry["identifier"] == "D") {
      // The identifier still matches, so the entry is found and the failure comes from converting
      // its path to a string.
      entry["path"] = 5;
    }
  }
  try {
    Metric(testing::C(1), testing::L(0));
    FAIL() << "no exception";
  } catch (const json::type_error& error) {
    // In the JSON library, 302 is the type error for reading a value as the wrong type. It comes
    // out of the Metric constructor unchanged, not turned into a Message. Only a fragment of its
    // text is compared, which leaves the rest free to differ.
    EXPECT_EQ(error.id, 302);
    EXPECT_NE(std::string(error.what()).find("type must be string, but is number"), std::string::npos);
  }
}

TEST(MetricCatalogue, IdentifiersMatchExactly) {
  Metric metric(testing::C(20), testing::L(0));
  // The starting path must be found, or the empty paths below would prove nothing about the near
  // misses.
  ASSERT_EQ(metric.path, "/Measures/Turn Analysis/Turn Direction");
  for (const char* identifier : {"TRNDIR ", "TRNDI", "trndir", " TRNDIR", ""}) {
    // The identifier is set directly and only the JSON step is run, because a full configuration
    // would set the identifier from the code again. The near misses cover blanks at either end, a
    // shortened form, lower case and the empty string.
    metric.identifier = identifier;
    // Without clearing, the path found by the constructor could remain and hide whether this
    // look-up found anything.
    metric.path.clear();
    metric.ConfigureFromJSON();
    EXPECT_TRUE(metric.path.empty()) << "'" << identifier << "'";
  }
}

TEST(MetricCatalogue, MetricWithoutIdentifierHasNoPathAndSaysSoEachTime) {
  // The capture starts before the metric is built, since the constructor already logs the first of
  // the two expected messages.
  testing::LogCapture log(Logging::kInfo);
  Metric metric(testing::C(2), testing::L(0));
  EXPECT_TRUE(metric.identifier.empty());
  EXPECT_TRUE(metric.path.empty());
  // Setting the code the metric already has still configures it again, which gives the second
  // message.
  metric.SetCode(testing::C(2));
  EXPECT_EQ(log.Count("Metric identifier for Rotation Amplitude at location Unknown was empty"), 2);
}

TEST(MetricCatalogue, UnknownIdentifierIsLoggedAsAnError) {
  // Built before the capture starts, with a key that has a catalogue entry, so the captured error
  // belongs to the explicit call below.
  Metric metric(testing::C(186), testing::L(1));
  testing::LogCapture log(Logging::kError);
  metric.identifier = "NOTTHERE";
  metric.path.clear();
  // An identifier missing from the catalogue is logged and leaves the path empty, and the caller
  // gets no exception.
  EXPECT_NO_THROW(metric.ConfigureFromJSON());
  EXPECT_TRUE(metric.path.empty());
  EXPECT_TRUE(log.Contains("Could not find Stance Proportion with identifier NOTTHERE in the JSON data base"));
}

// Calls `visit` with a metric for every code, metric location, cohort and
// aggregation period 0 and 1.
void ForEveryKeyCombination(const std::function<void(Metric&)>& visit) {
  for (int code = 1; code < Metric::kCodeEnd; ++code) {
    for (int location = 0; location <= Metric::kLastLocation; ++location) {
      // One counter covers both two-valued keys: the quotient by 2 is the cohort and the remainder
      // the aggregation period. Variant 2, for example, is cohort 1 with period 0.
      for (int variant = 0; variant < 4; ++variant) {
        Metric metric(testing::C(0), testing::L(location));
        metric.SetCohort(Metric::Cohort(variant / 2));
        metric.SetAggregationPeriod(Metric::AggregationPeriod(variant % 2));
        // The code is set last, so the configuration it triggers sees the cohort and period chosen
        // above. Setting it earlier could give the visitor an identifier for other keys.
        metric.SetCode(testing::C(code));
        visit(metric);
      }
    }
  }
}

TEST(MetricCatalogue, GetJSONIndexFindsEveryIdentifierOfTheTable) {
  const json& catalogue = Catalogue();
  std::set<int> indices;
  // The look-up reads the identifier alone, and most identifiers recur over
  // the combinations: each is looked up once.
  std::map<std::string, int> indexOf;
  ForEveryKeyCombination([&](Metric& metric) {
    auto known = indexOf.find(metric.identifier);
    if (known == indexOf.end()) {
      // The catalogue does not change during this test, so the first result for an identifier
      // holds for all its later combinations.
      known = indexOf.emplace(metric.identifier, GetJSONIndex(catalogue, metric)).first;
    }
    const int index = known->second;
    // Many combinations define no metric and have an empty identifier. They must give -1, and the
    // return leaves only this visit.
    if (metric.identifier.empty()) {
      EXPECT_EQ(index, -1);
      return;
    }
    // These two assertions protect the subscript below, as the const operator[] does not check its
    // range. A failure ends only the current visit, so the remaining combinations still run.
    ASSERT_GE(index, 0) << metric.identifier;
    ASSERT_LT(index, 722);
    EXPECT_EQ(catalogue[index]["identifier"], metric.identifier);
    indices.insert(index);
  });
  // The set counts distinct entries: 722 in the catalogue less the 55 that no metric produces
  // gives 667.
  EXPECT_EQ(indices.size(), 667u);
}

TEST(MetricCatalogue, GetJSONIndexFailures) {
  Metric metric(testing::C(1), testing::L(0));
  try {
    // An object is passed where an array of entries is expected. Error 305 is the library's answer
    // to operator[] on a value of the wrong kind, and it is let through as it is.
    GetJSONIndex(json{{"identifier", "D"}}, metric);
    FAIL() << "no exception";
  } catch (const json::type_error& error) {
    EXPECT_EQ(error.id, 305);
  }
  const Message message = testing::ThrownMessage([&] {
    // The entry without an identifier stands before the one that matches, so the search meets it
    // first. It must stop there with an error and not skip ahead to "D".
    GetJSONIndex(json::array({json{{"name", "x"}}, json{{"identifier", "D"}}}), metric);
  });
  EXPECT_EQ(message.code, INVALID_OBJECT);
  // The text is compared exactly, spacing included, so changing the signature text reported by
  // GetJSONIndex means changing this line too.
  EXPECT_EQ(message.origination, "int GetJSONIndex(const nlohmann::json & json, qumo::Metric &metric)");
  EXPECT_EQ(message.specificMessage, "Assertion check failed.");
  // The result is a zero-based position: "X" is at 0 and "D" at 1.
  EXPECT_EQ(GetJSONIndex(json::array({json{{"identifier", "X"}}, json{{"identifier", "D"}}}), metric), 1);
  // An empty array is a valid catalogue without a match and gives -1, unlike the malformed inputs
  // above.
  EXPECT_EQ(GetJSONIndex(json::array(), metric), -1);
}

TEST(MetricCatalogueContent, StoredTextLayout) {
  const std::string_view text = resources::Get("metric_catalogue.json");
  EXPECT_EQ(text.substr(0, 22), "[\n  {\n    \"cardinality");
  EXPECT_EQ(text.back(), '\n');
  // Parsing and writing the text again must reproduce it byte for byte. A hand edit with other
  // spacing, unsorted keys or a number such as 40.00 fails here even if the JSON is valid.
  EXPECT_EQ(json::parse(text).dump(2) + "\n", text) << "two-space indentation, sorted keys";
}

TEST(MetricCatalogueContent, EntriesAndCounts) {
  // Each entry must have exactly these 24 keys. A field without a value is stored as null or as
  // empty text and not left out, so a new field has to be added to all entries and to this set.
  const std::set<std::string> keys = {"cardinality",
                                      "decimalPrecision",
                                      "definition",
                                      "displayName",
                                      "groupDisplayColor",
                                      "groupDisplayName",
                                      "groupName",
                                      "identifier",
                                      "includeInExport",
                                      "includeInReport",
                                      "jointAxis",
                                      "latexUnits",
                                      "name",
                                      "path",
                                      "requiredSensors",
                                      "scrape",
                                      "supportedTests",
                                      "svgPath",
                                      "symmetry",
                                      "units",
                                      "valueRange",
                                      "visualizationClass",
                                      "visualizationRange",
                                      "visualizationType"};
  const json& catalogue = Catalogue();
  ASSERT_EQ(catalogue.size(), 722u);
  std::set<std::string> identifiers;
  std::map<std::string, int> groupSizes;
  int withPath = 0;
  for (const auto& entry : catalogue) {
    std::set<std::string> entryKeys;
    for (const auto& item : entry.items()) {
      entryKeys.insert(item.key());
    }
    EXPECT_EQ(entryKeys, keys);
    const std::string identifier = entry.at("identifier");
    // insert reports false for an identifier already seen. A duplicate would make one of the two
    // entries unreachable, since the look-up returns a single index.
    EXPECT_TRUE(identifiers.insert(identifier).second) << identifier << " twice";
    EXPECT_FALSE(identifier.empty());
    EXPECT_LE(identifier.size(), 12u);
    const std::string path = entry.at("path");
    const std::string group = entry.at("groupName");
    ++groupSizes[group];
    // Only feedback groups may lack a path, so an entry elsewhere whose path was forgotten fails
    // here.
    if (path.empty()) {
      EXPECT_NE(group.find("_FEEDBACK"), std::string::npos) << identifier;
    } else {
      ++withPath;
      // Stored paths are relative. The leading slash seen in Metric::path is added when a metric
      // is configured.
      EXPECT_EQ(path.rfind("Measures/", 0), 0u) << identifier;
    }
    EXPECT_TRUE(entry.at("definition").is_string());
  }
  // Together with the 36 feedback entries counted at the end this makes 722. As only feedback
  // entries may have an empty path, it follows that none of them has one.
  EXPECT_EQ(withPath, 686);
  EXPECT_EQ(groupSizes.size(), 72u);
  // This names 36 of the 72 groups. The remaining ones are covered by the number of groups and by
  // the two sums below, not by a size of their own.
  const std::map<std::string, int> expectedSizes = {{"COMMON", 1},
                                                    {"TUG", 1},
                                                    {"ACTIGRAPHY_WRIST", 92},
                                                    {"ACTIGRAPHY_SLEEP_WRIST", 7},
                                                    {"ACTIGRAPHY_LUMBAR", 91},
                                                    {"ACTIGRAPHY_SLEEP_LUMBAR", 7},
                                                    {"APA", 5},
                                                    {"FINGER_TAPPING", 6},
                                                    {"FINGER_TO_NOSE", 6},
                                                    {"HEEL_SLIDE", 6},
                                                    {"HEEL_TAPPING", 3},
                                                    {"GAIT_ANKLES", 19},
                                                    {"PASSIVE_ANKLE", 6},
                                                    {"GAIT_LOWER_BI", 19},
                                                    {"GAIT_LUMBAR", 3},
                                                    {"GAIT_TRUNK", 3},
                                                    {"GAIT_UPPER", 2},
                                                    {"GAIT_ROM_KNEE", 9},
                                                    {"GAIT_ROM_ELBOW", 6},
                                                    {"GAIT_ROM_WRIST", 6},
                                                    {"PASSIVE_FOOT", 8},
                                                    {"GYMNASTICS", 6},
                                                    {"POSTURAL_SWAY_LUMBAR_ACC", 25},
                                                    {"POSTURAL_SWAY_STERNUM_ANGLES", 8},
                                                    {"POSTURAL_SWAY_LUMBAR_ORIENTATION", 31},
                                                    {"HAND_PRONATION_SUPINATION", 3},
                                                    {"TOE_TAPPING", 3},
                                                    {"SIT_TO_STAND", 3},
                                                    {"STAND_TO_SIT", 3},
                                                    {"TREMOR_RIGHT_WRIST", 7},
                                                    {"TURNING", 10},
                                                    {"GAIT_TURNING", 8},
                                                    {"TURNING_LEGACY", 5},
                                                    {"TBI_ML_SWAY", 6},
                                                    {"TBI_SIDE_SIDE", 7},
                                                    {"TBI_UP_DOWN", 7}};
  for (const auto& [group, size] : expectedSizes) {
    // operator[] adds a missing group with size 0, so a renamed group shows as a wrong size.
    // Because it can add keys, the number of groups is checked before this loop.
    EXPECT_EQ(groupSizes[group], size) << group;
  }
  int lumbarPassive = 0;
  int feedback = 0;
  for (const auto& [group, size] : groupSizes) {
    // rfind with position 0 tests for a prefix, while the feedback marker on the next line may
    // stand anywhere in the group name.
    lumbarPassive += group.rfind("MOBILISED_", 0) == 0 ? size : 0;
    feedback += group.find("_FEEDBACK") != std::string::npos ? size : 0;
  }
  EXPECT_EQ(lumbarPassive, 104);
  EXPECT_EQ(feedback, 36);
}

// The entries that serve front ends only: no key combination of the
// definition table produces them.
TEST(MetricCatalogueContent, FrontEndEntriesAreTheOnesNoMetricProduces) {
  const std::set<std::string> frontEnd = {
      "ACGCALCL",    "ACGCAMCL",    "ACGCAMVPAL",   "ACGCASCL",    "ACGCAVCL",     "ACGHCALCL",   "ACGHCAMCL",
      "ACGHCAMVPAL", "ACGHCASCL",   "ACGHCAVCL",    "AHSTEPSL",    "TBIUDFFTVT",   "TBIUDFFTVP",  "TBIUDFTRT",
      "TBIUDFFTRP",  "TBISSFTVT",   "TBISSFTVP",    "TBISSFTRT",   "TBISSFTRP",    "TBIUDFNTMVT", "TBIUDFNTMVTP",
      "TBIUDFNTRT",  "TBIUDFNTRP",  "TBISSNTRT",    "TBISSNTMVT",  "TBISSNTMVTP",  "TBISSNTRP",   "TBISSSSAMT",
      "TBISSSSAMTP", "TBIUDFSSAMT", "TBIUDFSSAMTP", "TBIUDFSTMVT", "TBIUDFSTMVTP", "TBIUDFSTRP",  "TBISSSTRT",
      "TBIUDFSTRT",  "TBISSSTMVT",  "TBISSSTMVTP",  "TBISSSTRP",   "TBIGPICTT",    "TBIGPICTTP",  "TBIGPATOT",
      "TBIGPATOTP",  "TBIGSTSDT",   "TBIGSTP",      "TBIGSLT",     "TBIGSTLP",     "GCD",         "GCTTS",
      "GCTTYI",      "GMSS",        "GNC",          "GTRI",        "TBILSAMX",     "TBISSAMX"};
  // A set silently drops repeated names, so this count catches an identifier listed twice above.
  ASSERT_EQ(frontEnd.size(), 55u);
  std::set<std::string> produced;
  ForEveryKeyCombination([&](Metric& metric) {
    if (!metric.identifier.empty()) {
      produced.insert(metric.identifier);
    }
  });
  EXPECT_EQ(produced.size(), 667u);
  std::set<std::string> rest;
  for (const auto& entry : Catalogue()) {
    const std::string identifier = entry.at("identifier");
    if (produced.count(identifier) == 0) {
      rest.insert(identifier);
    }
  }
  // Equality works in both directions. It fails when an entry loses the metric that produced it,
  // and also when a metric begins to produce an identifier listed as front-end only.
  EXPECT_EQ(rest, frontEnd);
}

TEST(MetricCatalogueContent, TellingEntries) {
  const json* duration = Entry("D");
  // A failed look-up must end the test here, before the pointer is dereferenced.
  ASSERT_NE(duration, nullptr);
  const json expectedDuration = {{"cardinality", "ONE"},
                                 {"decimalPrecision", 3},
                                 {"definition", "The duration of the trial. The countdown period is not included."},
                                 {"displayName", "Trial Duration"},
                                 {"groupDisplayColor", "#479a44"},
                                 {"groupDisplayName", ""},
                                 {"groupName", "COMMON"},
                                 {"identifier", "D"},
                                 {"includeInExport", true},
                                 {"includeInReport", true},
                                 {"jointAxis", nullptr},
                                 {"latexUnits", ""},
                                 {"name", "Trial Duration"},
                                 {"path", "Measures/Duration"},
                                 {"requiredSensors", json::array()},
                                 {"scrape", true},
                                 {"supportedTests", {"All"}},
                                 {"svgPath", "../../brindle_app/res/duration_vis.svg"},
                                 {"symmetry", "UNILATERAL"},
                                 {"units", "sec"},
                                 {"valueRange", {nullptr, nullptr}},
                                 {"visualizationClass", "UnilateralNumericVis"},
                                 {"visualizationRange", {258.0, 14.0}},
                                 {"visualizationType", "QUMO_VIS"}};
  // The whole entry is compared, so an added, missing or changed field fails. The order of the
  // keys does not matter.
  EXPECT_EQ(*duration, expectedDuration);

  // Fields fixed for other entries, and fields the definition table supplies
  // for an entry it produces (GAS).
  const std::vector<std::tuple<std::string, std::string, json>> fields = {
      {"TBIGSLT", "name", "Stride Length/Target"},
      {"TBIGSLT", "displayName", "Stride Length Target"},
      {"TBIGSLT", "groupName", "TBI_GAIT_FEEDBACK"},
      {"TBIGSLT", "path", ""},
      {"TBIGSLT", "requiredSensors", {"LEFT_FOOT", "RIGHT_FOOT"}},
      {"TBIGSLT",
       "supportedTests",
       {"Walking with Head Turns:Up-Down", "Walking with Head Turns:Side-Side", "Horizontal Walking",
        "Vertical Walking", "Core Horizontal Walking", "Core Vertical Walking"}},
      {"TBIGSLT", "includeInExport", true},
      {"TBIGSLT", "scrape", false},
      {"GRKFX", "name", "Flexion/Maximum"},
      {"GRKFX", "jointAxis", "Z"},
      {"GRKFX", "groupDisplayName", "Knee"},
      {"GRKFX", "path", "Measures/Gait/Joint/Knee/Flexion/Maximum"},
      {"GRKFX", "requiredSensors", {"LEFT_UPPER_LEG", "LEFT_LOWER_LEG"}},
      {"PSAN95ER1", "groupName", "POSTURAL_SWAY_LUMBAR_ANGLES"},
      {"PSAN95ER1", "supportedTests", {"Sway", "SAW"}},
      {"PSAN95ER1", "includeInReport", false},
      {"GAS", "name", "Stance Proportion"},
      {"GAS", "units", "%"},
      {"GAS", "latexUnits", "\\%"},
      {"GAS", "valueRange", {40.0, 80.0}},
      {"GAS", "groupName", "GAIT_ANKLES"},
      {"GAC", "units", "steps/min"},
      {"GAC", "latexUnits", "steps/min"},
      {"GLLC", "units", "steps/min"},
  };
  for (const auto& [identifier, key, value] : fields) {
    const json* entry = Entry(identifier);
    // The first identifier that is missing ends the test, and the fields listed after it are not
    // compared.
    ASSERT_NE(entry, nullptr) << identifier;
    // at() throws for a missing key, whereas operator[] on a const object requires the key to
    // exist.
    EXPECT_EQ(entry->at(key), value) << identifier << " " << key;
  }
}

}  // namespace
}  // namespace qumo
