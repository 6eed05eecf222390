/*
 * Holds what analysers share: the two output files, the metrics, and a table of events filled with
 * empty entries from the catalogue at construction. A derived class adds its metrics and
 * occurrences to these public members. WriteMetricsToDetails and WriteHaldenOutput then write them
 * out, each returning quietly when its file is absent.
 */
#include "metrics/algorithm.h"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/resources.h"
#include "foundation/scoped_log.h"
#include "hdf/hdf_datasets.h"
#include "recording/monitor_set.h"

namespace qumo {

Algorithm::Algorithm(monitors::MonitorSet& monitorSet)
    : monitorSet(monitorSet), detailsFile(monitorSet.detailsFile), outputFile(monitorSet.outputFile) {
  static const std::string kFunctionName = "qumo::Algorithm::Algorithm(monitors::MonitorSet &monitorSet)";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  // CheckRequirements cannot be called from here, because the derived part that implements it does
  // not exist yet. SetLocation calls it later.
  ConfigureFromJSON();
}

Algorithm::~Algorithm() = default;

void Algorithm::ConfigureFromJSON() {
  static const std::string kFunctionName = "qumo::Algorithm::ConfigureFromJSON()";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  // Parsed once, thread-safely, and kept: the JSON library's documents
  // allocate while they are destroyed, and an allocation that fails in a
  // destructor ends the process, so no document may die in each analyser's
  // construction, where memory may run out. Each entry: identifier, path.
  static const std::vector<std::pair<std::string, std::string>> definitions = [] {
    // If reading or parsing throws, the static stays uninitialised and the next construction tries
    // again.
    const std::string text(resources::Get("event_definitions.json"));
    const nlohmann::json catalogue = nlohmann::json::parse(text);
    std::vector<std::pair<std::string, std::string>> read;
    for (const nlohmann::json& entry : catalogue) {
      std::string path = entry.at("path").get<std::string>();
      // Must come before front(), which is undefined on an empty string.
      AssertCondition(!path.empty(), kFunctionName, INVALID_FILE);
      // Writers append to this path, so it is made absolute once here: "A/B" becomes "/A/B".
      if (path.front() != '/') {
        path.insert(path.begin(), '/');
      }
      read.emplace_back(entry.at("identifier").get<std::string>(), std::move(path));
    }
    return read;
  }();
  for (const auto& [identifier, path] : definitions) {
    // Creates the entry or empties an existing one, so calling this again discards the occurrences
    // of every catalogue event. Entries under other identifiers are left alone.
    EventsAndIntervals& event = events[identifier];
    event.startTimes.reset();
    event.durations.reset();
    event.path = path;
  }
}

void Algorithm::SetLocation(const monitors::Location& newLocation) {
  static const std::string kFunctionName = "qumo::Algorithm::SetLocation(const monitors::Location &location)";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  // Stored before the check so that an override of CheckRequirements sees the new location. If the
  // check throws, the new location stays in place.
  location = newLocation;
  CheckRequirements();
}

// Returns a copy, so changes the caller makes do not reach the analyser.
std::vector<Metric> Algorithm::GetMetrics() { return metrics; }

void Algorithm::WriteMetricsToDetails(const std::string& prefix, bool validOnly) {
  static const std::string kFunctionName = "qumo::Algorithm::WriteMetrics(const std::string &prefix)";
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  if (!detailsFile) {
    QUMO_LOG_WARNING << kFunctionName << " called with empty details file. Doing nothing and just returning.";
    return;
  }
  for (const Metric& metric : metrics) {
    if (validOnly) {
      metric.WriteValidValues(detailsFile, prefix);
    } else {
      metric.WriteValues(detailsFile, prefix);
    }
  }
  QUMO_LOG_INFO << "Leaving " << kFunctionName;
}

void Algorithm::WriteHaldenOutput() {
  static const std::string kFunctionName = "qumo::Algorithm::WriteHaldenOutput()";
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  if (!outputFile) {
    QUMO_LOG_WARNING << kFunctionName << " had empty output filename. Doing nothing and just returning.";
    return;
  }
  for (const Metric& metric : metrics) {
    metric.WriteHaldenOutput(outputFile);
  }
  // Ascending identifier order: of two events sharing a path, the later one's
  // data sets replace the earlier one's.
  for (const auto& [identifier, event] : events) {
    // Guards against an entry that an analyser created by using an identifier absent from the
    // catalogue, since `events[...]` would make one with an empty path. It is checked even when
    // the event has no occurrences.
    AssertCondition(!event.path.empty(), kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
    if (event.startTimes.n_elem > 0) {
      hdf::WriteH5DataSet(outputFile, event.path + "/startTimes", event.startTimes);
    }
    // Tested apart from the start times, so an event without durations still gets its "startTimes"
    // data set.
    if (event.durations.n_elem > 0) {
      hdf::WriteH5DataSet(outputFile, event.path + "/durations", event.durations);
    }
  }
  QUMO_LOG_INFO << "Leaving " << kFunctionName;
}

}  // namespace qumo
