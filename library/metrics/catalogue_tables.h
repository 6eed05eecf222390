// Maintenance tools that keep the built-in definition table and the metric
// catalogue consistent: two tab-separated tables that set the two side by
// side, a builder of a catalogue entry from a metric, and two writers of
// catalogue entries as JSON files. No program calls them; maintainers do.
// Each takes a parsed catalogue (a JSON array of entries, such as
// qumo::Metric::parsedJSON). The file writers write nothing when given an
// empty file name and throw INVALID_FILE when the file cannot be written;
// the JSON library's type and key errors of a malformed catalogue reach the
// caller.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "metrics/metric.h"

// A new catalogue entry for the metric, with default display fields: its
// value range is [lower, upper] limit, an undefined limit standing as 0 and
// 1000000 respectively, and a negative finite lower limit makes it bilateral.
nlohmann::json GetJSONStructureFromMetric(qumo::Metric& metric);

namespace qumo {

// One line per metric code (at location 0) with its definition beside the
// definition, units and value range of its catalogue entry; the catalogue
// cells are empty when the code's identifier is not in the catalogue.
void WriteMetricJSONTable(const nlohmann::json& json, const std::string& filePath);

// One line per catalogue entry and location of its identifier, the entry's
// values in JSON notation beside the definition of the metric that produces
// it; the definition cells are empty when no code gives the identifier.
void WriteJSONMetricTable(const nlohmann::json& json, const std::string& filePath);

// A JSON array of new entries for the metrics (at location 0) whose
// identifier is missing from the catalogue. Writes no file when there is
// none.
void WriteMetricsToJSONFile(const nlohmann::json& json, const std::string& filePath);

// The catalogue, one entry per entry of `json` in its order, with the display
// name, decimal precision and value range of the rotation, leg agility and
// tremor entries refreshed from their definitions (where the definition
// defines them), followed by new entries for the actigraphy metrics missing
// from it. Writes no file when the result is empty.
void UpdateJSONFile(const nlohmann::json& json, const std::string& filePath);

}  // namespace qumo
