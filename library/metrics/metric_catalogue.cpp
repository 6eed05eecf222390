/*
 * Finds a metric's output path by matching its identifier against the built-in JSON catalogue. The
 * catalogue step parses the text if the shared array is still empty, then scans the entries; an
 * explicit parse replaces the array. Both fill it under one mutex, but the scan runs after the
 * lock is released, so the array must stay put meanwhile. The index lookup works on the catalogue
 * its caller passes and takes no lock.
 */
#include "metrics/metric_catalogue.h"

#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/resources.h"

namespace qumo {

namespace {

// Serialises every fill of Metric::parsedJSON: metrics are configured from
// several threads, and the first of them parses.
std::mutex& CatalogueMutex() {
  static std::mutex mutex;
  return mutex;
}

nlohmann::json ParseBuiltInCatalogue() {
  std::istringstream text{std::string(resources::Get("metric_catalogue.json"))};
  return nlohmann::json::parse(text, nullptr, true, false);
}

}  // namespace

nlohmann::json Metric::parsedJSON;

void Metric::ParseJSON() {
  // Parsed before the lock is taken, so a parse that throws leaves the present catalogue in place.
  nlohmann::json parsed = ParseBuiltInCatalogue();
  const std::lock_guard<std::mutex> lock(CatalogueMutex());
  parsedJSON = std::move(parsed);
}

void Metric::ConfigureFromJSON() {
  {
    const std::lock_guard<std::mutex> lock(CatalogueMutex());
    if (parsedJSON.empty()) {
      parsedJSON = ParseBuiltInCatalogue();
    }
  }
  if (identifier.empty()) {
    QUMO_LOG_INFO << "Metric identifier for " << name << " at location " << GetLocationString() << " was empty";
    return;
  }
  // The first match wins. An entry that is not an object has no "identifier" to find and is
  // skipped, whereas a matching entry without "path" makes at() throw.
  for (const auto& entry : parsedJSON) {
    const auto key = entry.find("identifier");
    if (key == entry.end() || *key != identifier) {
      continue;
    }
    path = entry.at("path").get<std::string>();
    // An entry without a path leaves the metric without one rather than at
    // the file's root.
    if (!path.empty() && path.front() != '/') {
      path.insert(path.begin(), '/');
    }
    return;
  }
  QUMO_LOG_ERROR << "Could not find " << name << " with identifier " << identifier << " in the JSON data base";
}

}  // namespace qumo

int GetJSONIndex(const nlohmann::json& catalogue, qumo::Metric& metric) {
  static const std::string kFunctionName = "int GetJSONIndex(const nlohmann::json & json, qumo::Metric &metric)";
  const nlohmann::json identifier = metric.identifier;
  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    const nlohmann::json& entry = catalogue[i];
    // The constant operator[] below requires the key to exist, so this check has to come first.
    qumo::AssertCondition(entry.is_object() && entry.contains("identifier"), kFunctionName, qumo::INVALID_OBJECT, "");
    if (entry["identifier"] == identifier) {
      return static_cast<int>(i);
    }
  }
  return -1;
}
