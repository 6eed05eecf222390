/*
 * Sets the built-in metric definitions against a parsed JSON catalogue and writes the result as
 * tab-separated tables or as JSON entries. The writers run their bodies through RunFileWriter and
 * match in one of two directions: from metric codes to catalogue positions with GetJSONIndex, or
 * from catalogue identifiers to codes and locations through a scratch Metric. UpdateJSONFile uses
 * both, first copying the existing entries and then appending new ones. The JSON writers build
 * their whole array in memory before WriteEntries opens the output, so a malformed entry throws
 * before the file is opened.
 */
#include "metrics/catalogue_tables.h"

#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>

#include "foundation/log.h"
#include "metrics/metric_catalogue.h"
#include "metrics/metric_table_output.h"

namespace {

// Stand-ins for undefined limits in a new entry's ranges.
constexpr double kDefaultLowerRange = 0.0;
constexpr double kDefaultUpperRange = 1000000.0;

// The finite test catches infinities as well as NaN; JSON has no notation for either, and the
// library would write them as null.
double LowerRange(const qumo::Metric& metric) {
  return std::isfinite(metric.lowerLimit) ? metric.lowerLimit : kDefaultLowerRange;
}

// Chosen independently of the lower limit: limits of -30 and NaN give the range -30 to 1000000.
double UpperRange(const qumo::Metric& metric) {
  return std::isfinite(metric.upperLimit) ? metric.upperLimit : kDefaultUpperRange;
}

// The entry's value as text, or empty when it is not text.
std::string TextOrEmpty(const nlohmann::json& value) { return value.is_string() ? value.get<std::string>() : ""; }

}  // namespace

nlohmann::json GetJSONStructureFromMetric(qumo::Metric& metric) {
  const double lower = LowerRange(metric);
  const double upper = UpperRange(metric);
  // Decided on the substituted limit, so a lower limit of minus infinity has already become 0 and
  // counts as unilateral, while -30 counts as bilateral. The picture, symmetry and visualization
  // class below all follow this one flag and must agree.
  const bool bilateral = lower < 0.0;
  nlohmann::json entry;
  entry["cardinality"] = "MANY";
  entry["decimalPrecision"] = metric.decimalPrecision;
  entry["definition"] = metric.description;
  entry["displayName"] = metric.name;
  entry["groupDisplayColor"] = "#479a44";
  entry["groupDisplayName"] = metric.algorithm;
  entry["groupName"] = metric.algorithm;
  entry["identifier"] = metric.identifier;
  entry["includeInExport"] = true;
  entry["includeInReport"] = true;
  entry["latexUnits"] = metric.unitsLaTeX;
  entry["name"] = metric.name;
  // The folder is the same for every algorithm; a caller that needs another one overwrites the
  // path afterwards, as UpdateJSONFile does.
  entry["path"] = "Measures/Gait/Ankles/" + metric.name;
  // The catalogue holds the required sensors as a list.
  entry["requiredSensors"] = nlohmann::json::array();
  entry["scrape"] = true;
  entry["supportedTests"] = nlohmann::json::array({"Walk"});
  entry["svgPath"] =
      std::string("../../brindle_app/res/") + (bilateral ? "bilateral" : "unilateral") + "_bar_default.svg";
  entry["symmetry"] = bilateral ? "BILATERAL" : "UNILATERAL";
  entry["units"] = metric.units;
  entry["valueRange"] = nlohmann::json::array({lower, upper});
  entry["visualizationClass"] = bilateral ? "BilateralOneNormBarVis" : "UnilateralBarVis";
  // Starts equal to valueRange, but RefreshFromDefinition later changes only valueRange, so the
  // two can differ in a refreshed entry.
  entry["visualizationRange"] = nlohmann::json::array({lower, upper});
  entry["visualizationType"] = "QUMO_VIS";
  return entry;
}

namespace qumo {
namespace {

// Writes a list of entries as the catalogue text is written: two-space
// indentation, non-ASCII characters as they are, no final line feed. An empty
// list writes no file and says how to get entries into it.
void WriteEntries(const nlohmann::json& entries, const std::string& filePath, const std::string& functionName) {
  // Returning before OpenTextFile means that a run with nothing to write does not open the output
  // path at all.
  if (entries.empty()) {
    QUMO_LOG_INFO << "There were no metrics with identifiers that were not already in the JSON file.";
    QUMO_LOG_INFO << "If you wish to add more metrics, give them identifiers and then this function will write "
                     "them to the JSON file.";
    return;
  }
  std::ofstream file = OpenTextFile(filePath, functionName);
  // With these settings the library throws on text that is not valid UTF-8, which happens here
  // after the file has been opened.
  file << entries.dump(2, ' ', false);
  CloseTextFile(file, filePath, functionName);
}

// Calls `visit` with the metric of each code (at location 0) whose
// identifier is not in the catalogue, after logging its name.
void ForEachMetricMissingFrom(const nlohmann::json& catalogue, const std::function<void(Metric&)>& visit) {
  ForEachMetricCode([&](Metric& metric) {
    // GetJSONIndex answers -1 for a metric it does not find. The search covers the catalogue as
    // passed in, not the entries a visitor has collected so far.
    if (GetJSONIndex(catalogue, metric) != -1) {
      return;
    }
    QUMO_LOG_INFO << metric.name;
    visit(metric);
  });
}

// Groups whose catalogue entries take their display fields from the
// definition table.
bool RefreshedFromDefinition(const std::string& algorithm) {
  // The comparison is exact, including case and spaces; UpdateJSONFile copies entries of other
  // groups unchanged.
  return algorithm == "Tremor" || algorithm == "Rotation Analysis" || algorithm == "Leg Agility";
}

// Sets the display name, decimal precision and value range of the entry from
// the metric. Values the definition leaves undefined keep the catalogue's,
// and the entry's own name, which its output path is built from, stays.
void RefreshFromDefinition(nlohmann::json& entry, const Metric& metric) {
  entry["displayName"] = metric.name;
  // A negative precision means undefined, whereas 0 is a real setting and replaces the catalogue's
  // value.
  if (metric.decimalPrecision >= 0) {
    entry["decimalPrecision"] = metric.decimalPrecision;
  }
  // A reference into the entry, so the assignments below change it in place. Using at() makes a
  // missing range, or one with fewer than two elements, throw instead of being created silently.
  nlohmann::json& range = entry.at("valueRange");
  // Each end is refreshed on its own: a catalogue range of 0 to 90 with limits NaN and 120 becomes
  // 0 to 120.
  if (std::isfinite(metric.lowerLimit)) {
    range.at(0) = metric.lowerLimit;
  }
  if (std::isfinite(metric.upperLimit)) {
    range.at(1) = metric.upperLimit;
  }
}

}  // namespace

void WriteMetricJSONTable(const nlohmann::json& json, const std::string& filePath) {
  static const std::string kFunctionName =
      "qumo::WriteMetricJSONTable(const nlohmann::json & json,const std::string &filePath)";
  RunFileWriter(kFunctionName, filePath, [&] {
    std::ofstream file = OpenTextFile(filePath, kFunctionName);
    file << "Algorithm\tJSON\tName\tDescription\tJSON Definition\tUnits\tJSON Units\tUnits (LaTeX)\t"
            "JSON Units (LaTeX)\tLower Limit\tJSON Lower Range\tUpper Limit\tJSON Upper Range\tLower Tolerance\t"
            "Upper Tolerance\tNon Negative\n";
    ForEachMetricCode([&](Metric& metric) {
      QUMO_LOG_INFO << metric.name;
      // The position counts from 0 and is printed as such, so the JSON column can be used directly
      // to find the entry in the array.
      const int index = GetJSONIndex(json, metric);
      // Declared outside the branch so that a code without an entry still fills all 16 columns,
      // with these cells empty.
      std::string indexText, definition, units, unitsLaTeX, lowerRange, upperRange;
      if (index >= 0) {
        const nlohmann::json& entry = json.at(index);
        indexText = std::to_string(index);
        definition = entry.at("definition").get<std::string>();
        // Units may be null or another non-text value and then give an empty cell; the definition
        // above must be text, or get throws.
        units = TextOrEmpty(entry.at("units"));
        unitsLaTeX = TextOrEmpty(entry.at("latexUnits"));
        // Printed in JSON notation, so a null range end shows as null and not as a number.
        lowerRange = entry.at("valueRange").at(0).dump();
        upperRange = entry.at("valueRange").at(1).dump();
      }
      // The cells must follow the order of the header line. Texts are written without escaping, so
      // a tab or line feed in a description would break the row.
      file << metric.algorithm << '\t' << indexText << '\t' << metric.name << '\t' << metric.description << '\t'
           << definition << '\t' << metric.units << '\t' << units << '\t' << metric.unitsLaTeX << '\t' << unitsLaTeX
           << '\t' << FixedText(metric.lowerLimit) << '\t' << lowerRange << '\t' << FixedText(metric.upperLimit) << '\t'
           << upperRange << '\t' << FixedText(metric.lowerTolerance) << '\t' << FixedText(metric.upperTolerance) << '\t'
           << YesNoText(metric.nonNegative) << '\n';
    });
    CloseTextFile(file, filePath, kFunctionName);
  });
}

void WriteJSONMetricTable(const nlohmann::json& json, const std::string& filePath) {
  static const std::string kFunctionName =
      "qumo::WriteJSONMetricTable(const nlohmann::json & json,const std::string &filePath)";
  RunFileWriter(kFunctionName, filePath, [&] {
    std::ofstream file = OpenTextFile(filePath, kFunctionName);
    file << "Name\tAlgorithm\tLocation\tJSON Index\tJSON ID\tJSON Group\tJSON Name\tJSON Display Name\tJSON Path\t"
            "Description\tJSON Definition\tUnits\tJSON Units\tUnits (LaTeX)\tJSON Units (LaTeX)\tLower Limit\t"
            "JSON Lower Range\tUpper Limit\tJSON Upper Range\tLower Tolerance\tUpper Tolerance\tNon Negative\n";
    // Serves only to call the identifier lookups, which are members of Metric; its own code and
    // location of 0 are placeholders.
    Metric scratch(Metric::Code(0), Metric::Location(0));
    for (std::size_t index = 0; index < json.size(); ++index) {
      const nlohmann::json& entry = json.at(index);
      const std::string identifier = entry.at("identifier").get<std::string>();
      const Metric::Code code = scratch.GetCodeFromIdentifier(identifier);
      // Code 0 stands for an identifier that no metric code gives.
      const bool defined = GetMetricCodeInteger(code) != 0;
      // An identifier shared by two locations gives two lines with the same JSON index, differing
      // in the location and in whatever the definition varies by location.
      for (const Metric::Location location : *scratch.GetLocationsFromIdentifier(identifier)) {
        const Metric metric(code, location);
        // A Metric is constructed even for code 0, so these two helpers blank its cells; otherwise
        // its placeholder values would look like a definition.
        const auto definitionCell = [defined](const std::string& text) { return defined ? text : std::string(); };
        const auto numberCell = [defined](double value) { return defined ? FixedText(value) : std::string(); };
        const std::string locationText =
            GetMetricLocationInteger(location) == 0 ? std::string() : GetMetricLocationString(location);
        // The display name is the one optional key and is looked up with find; the other keys are
        // read with at() and throw when absent. Because dump() keeps the quotes, an empty text
        // stays distinguishable from a missing name.
        const auto displayName = entry.find("displayName");
        file << definitionCell(metric.name) << '\t' << definitionCell(metric.algorithm) << '\t' << locationText << '\t'
             << index << '\t' << entry.at("identifier").dump() << '\t' << entry.at("groupName").dump() << '\t'
             << entry.at("name").dump() << '\t' << (displayName == entry.end() ? std::string() : displayName->dump())
             << '\t' << entry.at("path").dump() << '\t' << definitionCell(metric.description) << '\t'
             << entry.at("definition").dump() << '\t' << definitionCell(metric.units) << '\t'
             << entry.at("units").dump() << '\t' << definitionCell(metric.unitsLaTeX) << '\t'
             << entry.at("latexUnits").dump() << '\t' << numberCell(metric.lowerLimit) << '\t'
             << entry.at("valueRange").at(0).dump() << '\t' << numberCell(metric.upperLimit) << '\t'
             << entry.at("valueRange").at(1).dump() << '\t' << numberCell(metric.lowerTolerance) << '\t'
             << numberCell(metric.upperTolerance) << '\t' << definitionCell(YesNoText(metric.nonNegative)) << '\n';
      }
    }
    CloseTextFile(file, filePath, kFunctionName);
  });
}

void WriteMetricsToJSONFile(const nlohmann::json& json, const std::string& filePath) {
  static const std::string kFunctionName =
      "qumo::WriteMetricsToJSONFile(const nlohmann::json & json,const std::string &filePath)";
  RunFileWriter(kFunctionName, filePath, [&] {
    nlohmann::json newEntries = nlohmann::json::array();
    ForEachMetricMissingFrom(json, [&](Metric& metric) {
      // The identifier is what ties an entry to its metric, so a metric without one cannot become
      // an entry.
      if (!metric.identifier.empty()) {
        newEntries.push_back(GetJSONStructureFromMetric(metric));
      }
    });
    WriteEntries(newEntries, filePath, kFunctionName);
  });
}

void UpdateJSONFile(const nlohmann::json& json, const std::string& filePath) {
  static const std::string kFunctionName =
      "qumo::UpdateJSONFile(const nlohmann::json & json,const std::string &filePath)";
  RunFileWriter(kFunctionName, filePath, [&] {
    nlohmann::json result = nlohmann::json::array();
    Metric scratch(Metric::Code(0), Metric::Location(0));
    for (std::size_t index = 0; index < json.size(); ++index) {
      const nlohmann::json& entry = json.at(index);
      const std::string identifier = entry.at("identifier").get<std::string>();
      // The code and the first location together rebuild the metric behind the entry, so the
      // location list must not be empty.
      const Metric::Code code = scratch.GetCodeFromIdentifier(identifier);
      // An identifier is one entry whatever the number of locations that give
      // it; its definition is the same at each of them for the refreshed groups.
      const Metric metric(code, scratch.GetLocationsFromIdentifier(identifier)->front());
      // The catalogue is const, so the changes go to a copy; keys that this code does not know are
      // carried over with it.
      nlohmann::json copy = entry;
      // The group comes from the metric's definition, not from the entry's own groupName.
      if (RefreshedFromDefinition(metric.algorithm)) {
        RefreshFromDefinition(copy, metric);
      }
      result.push_back(std::move(copy));
    }
    ForEachMetricMissingFrom(json, [&](Metric& metric) {
      // Missing metrics of other groups have been logged by ForEachMetricMissingFrom but are not
      // added here.
      if (!metric.identifier.empty() && metric.algorithm == "Actigraphy") {
        nlohmann::json added = GetJSONStructureFromMetric(metric);
        // Location 0 gives the wrist identifiers, which the catalogue keeps in
        // the actigraphy folder.
        added["path"] = "Measures/Actigraphy/" + metric.name;
        result.push_back(std::move(added));
      }
    });
    // The copied entries count too, so the no-metrics message appears only when the catalogue was
    // empty and nothing was added.
    WriteEntries(result, filePath, kFunctionName);
  });
}

}  // namespace qumo
