#include "recording/unit_locations.h"

#include <new>

#include "foundation/label_map.h"
#include "foundation/log.h"
#include "foundation/message.h"

namespace qumo::monitors {

Location GetLocationFromMonitorIndex(const std::vector<Monitor>& units, int index) {
  static const std::string kFunctionName = "qumo::monitors::GetMonitorLocation(const monitors::Monitor &monitor)";
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  AssertCondition(index >= 0 && static_cast<std::size_t>(index) < units.size(), kFunctionName, INVALID_ARGUMENT);
  const Monitor& unit = units[static_cast<std::size_t>(index)];

  int rightFeet = 0;
  int leftFeet = 0;
  int socks = 0;
  for (const auto& other : units) {
    rightFeet += other.labelId == LabelMap::RIGHT_FOOT_CODE ? 1 : 0;
    leftFeet += other.labelId == LabelMap::LEFT_FOOT_CODE ? 1 : 0;
    socks += other.caseId.rfind("SS", 0) == 0 ? 1 : 0;
  }
  // A pair of socks carries the foot codes twice; only their labels tell the
  // feet apart.
  if (rightFeet == 2 && leftFeet == 2 && socks == 2) {
    const std::string code = GetLocationCodeFromLabel(unit.label);
    if (IsValidLocationCode(code)) {
      QUMO_LOG_WARNING << "This appears to be a sock with the duplicate label Ids, where the actual location is "
                          "indicated by the label. Using the label instead of the labelId to determine the location.";
      QUMO_LOG_DEBUG << "For monitor " << index << " found location of '" << code << "'";
      QUMO_LOG_INFO << "Leaving  " << kFunctionName;
      return GetLocationFromLocationCode(code);
    }
  }

  // A code given by the unit is trusted unless the user re-labelled that code.
  if (IsValidLocationCode(unit.labelId) && !LabelMap::Instance()->LocationCodeCustomized(unit.labelId)) {
    QUMO_LOG_INFO << "Leaving " << kFunctionName;
    return GetLocationFromLocationCode(unit.labelId);
  }

  std::string code = GetLocationCodeFromLabel(unit.labelId);
  if (code.empty()) {
    code = GetLocationCodeFromLabel(unit.label);
  }
  if (code.empty()) {
    Raise(kFunctionName, INVALID_LOCATION_CODE,
          "The specified location code for the monitor with case ID of '" + unit.caseId + "' was not found." +
              "It could not be determined from the labelId '" + unit.labelId + "' or " + "the label '" + unit.label +
              "'.");
  }
  QUMO_LOG_INFO << "Leaving " << kFunctionName;
  return GetLocationFromLocationCode(code);
}

namespace {

// The two units at one location for a refusal: each unit's label (its label
// identifier when it has none) and its name in the recording,
// "'Left Ankle' on SI-000101 and SI-000102".
std::string TwoUnitsAtOneLocation(const Monitor& first, const Monitor& second) {
  const auto labelOf = [](const Monitor& unit) { return "'" + (unit.label.empty() ? unit.labelId : unit.label) + "'"; };
  const std::string firstLabel = labelOf(first);
  const std::string secondLabel = labelOf(second);
  return firstLabel + " on " + first.caseId + " and " + (secondLabel == firstLabel ? "" : secondLabel + " on ") +
         second.caseId;
}

}  // namespace

void PlaceUnitsByLocation(std::vector<Monitor>& units, std::map<Location, Monitor>& monitors,
                          const std::string& loaderName) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    try {
      units[i].location = GetLocationFromMonitorIndex(units, static_cast<int>(i));
      units[i].locationCode = GetLocationCodeFromLocation(units[i].location);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      QUMO_LOG_DEBUG << "Monitor " << units[i].caseId << " has an invalid location code. Continuing on";
    }
  }

  // Filled aside and swapped in at the end, so a refused recording leaves the
  // caller's units as they were.
  std::map<Location, Monitor> located;
  for (auto& unit : units) {
    if (!MonitorHasValidLocationCode(unit)) {
      QUMO_LOG_DEBUG << "Monitor " << unit.caseId << " has an invalid location code. Continuing on";
      continue;
    }
    if (const auto placed = located.find(unit.location); placed != located.end()) {
      Raise(loaderName, DUPLICATE_SENSOR_LABELS,
            "Assertion check failed. Two sensors are at one location: " + TwoUnitsAtOneLocation(placed->second, unit) +
                ".");
    }
    const Location location = unit.location;
    located.emplace(location, std::move(unit));
  }
  monitors.swap(located);
  QUMO_LOG_INFO << "Leaving " << loaderName;
}

}  // namespace qumo::monitors

namespace qumo {

bool MonitorHasValidLocationCode(const monitors::Monitor& monitor) {
  QUMO_LOG_INFO << "Entering "
                << "qumo::MonitorHasValidLocationCode(const qumo::monitors::Moniotr &monitor)";
  return IsValidLocationCode(monitor.locationCode);
}

}  // namespace qumo
