// Translation between location codes and the units of a loaded recording: the
// -x option's codes, and the unit that a code names.
#include <boost/algorithm/string/predicate.hpp>

#include "foundation/label_map.h"
#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "recording/monitor_set.h"
#include "recording/unit_locations.h"

namespace qumo::monitors {
namespace {

// Compares whole strings without regard to case, so "LEFT FOOT" matches "Left Foot" but "Foot"
// does not. An empty list matches nothing.
bool MatchesAnyLabel(const std::string& text, const std::vector<std::string>& labels) {
  for (const auto& label : labels) {
    if (boost::iequals(text, label)) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Codes collapse into a set, so a repeated code yields one location. A code given explicitly is
// not checked against the loaded units, so the result can hold a location the recording lacks.
std::set<Location> MonitorSet::ParseLocations(std::vector<std::string> codes) {
  static const std::string kFunctionName =
      "qumo::monitors::ParseLocations(std::vector<std::string> locationCodesSpecified)";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  std::set<Location> locations;
  if (codes.empty()) {
    locations = GetLocations();
  }
  for (const auto& code : codes) {
    // Validated before translation; the first bad code ends the call, and the locations gathered
    // so far are dropped.
    if (!IsValidLocationCode(code)) {
      Raise(kFunctionName, INVALID_LOCATION_CODE,
            "The application was called with an invalid location code: '" + code + "'.");
    }
    locations.insert(GetLocationFromLocationCode(code));
  }
  return locations;
}

// Resolves a code in up to three passes: the units' own stored codes, then their labels, then
// their label ids. The first pass is for codes that are not customised, the last for customised
// ones.
Location MonitorSet::GetMonitorLocationFromLocationCode(const std::string& locationCode) {
  static const std::string kFunctionName =
      "qumo::monitors::MonitorSet::GetMonitorLocationFromLocationCode(const std::string &locationCode)";
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  if (!IsValidLocationCode(locationCode)) {
    Raise(kFunctionName, INVALID_ARGUMENT,
          "The specified location code for this monitor (" + locationCode + ") is not valid.");
  }
  LabelMap& labelMap = *LabelMap::Instance();
  const bool customized = labelMap.LocationCodeCustomized(locationCode);

  if (!customized) {
    std::vector<Location> matches;
    for (const auto& [location, monitor] : monitors) {
      // Exact, case-sensitive comparison, unlike the label search below.
      if (MonitorHasValidLocationCode(monitor) && monitor.locationCode == locationCode) {
        matches.push_back(location);
      }
    }
    if (matches.size() == 1) {
      QUMO_LOG_INFO << "Leaving  " << kFunctionName;
      return matches.front();
    }
    // No stored match is final for a code that is not customised; labels are consulted only to
    // settle several matches.
    if (matches.empty()) {
      Raise(kFunctionName, NEEDED_SENSOR_MISSING,
            "Could not find the specified location code for this monitor (" + locationCode + ") in the file.");
    }
    QUMO_LOG_WARNING << "Found more than one (" << matches.size()
                     << ") monitor in the recording file with the same sensor location " << locationCode;
    QUMO_LOG_WARNING << "Not throwing an exception because the labels may have distinct sensor locations";
    QUMO_LOG_WARNING << "However, you should clean up your HDF files to make sure this problem doesn't continue.";
  }

  // The label search covers every unit again, not just those in `matches`. With two units sharing
  // the code, the one whose label is listed for it wins.
  const std::vector<std::string> labels = labelMap.GetLabels(locationCode);
  // Labels first; a customised code may also name a unit by its label id.
  const auto findUnique = [&](auto field) -> std::vector<Location> {
    std::vector<Location> matches;
    for (const auto& [location, monitor] : monitors) {
      if (MatchesAnyLabel(monitor.*field, labels)) {
        matches.push_back(location);
      }
    }
    // Ambiguity raises here, so callers receive either one location or none, and duplicate labels
    // end the lookup before label ids are tried.
    if (matches.size() > 1) {
      Raise(kFunctionName, DUPLICATE_SENSOR_LABELS,
            "The specified location code for this monitor (" + locationCode +
                ") was found for more than one sensor in the file");
    }
    return matches;
  };
  if (const auto byLabel = findUnique(&Monitor::label); byLabel.size() == 1) {
    QUMO_LOG_INFO << "Leaving  " << kFunctionName;
    return byLabel.front();
  }
  if (customized) {
    if (const auto byLabelId = findUnique(&Monitor::labelId); byLabelId.size() == 1) {
      QUMO_LOG_INFO << "Leaving " << kFunctionName;
      return byLabelId.front();
    }
  }
  // Reached when neither search found a unit; no return follows, so Raise must not come back.
  Raise(kFunctionName, NEEDED_SENSOR_MISSING,
        "Could not find the specified sensor location (" + locationCode + ") for this sensor in the file");
}

std::string MonitorSet::GetLocationCodeFromMonitorLocation(Location location) {
  // Checked first so that an absent location fails with this message code instead of the
  // std::out_of_range of `at`.
  AssertCondition(IncludesMonitorLocation(location),
                  "qumo::monitors::MonitorSet::GetLocationCodeFromMonitorLocation(Location location)", outputFile,
                  detailsFile, INVALID_LOCATION_ARGUMENT, "");
  return monitors.at(location).locationCode;
}

}  // namespace qumo::monitors
