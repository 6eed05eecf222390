// The metric locations: display names, the body location each single site
// stands for, and the sensors each location needs.
#include <map>

#include "foundation/log.h"
#include "foundation/message.h"
#include "metrics/metric.h"

namespace qumo {
namespace {

struct LocationRow {
  int metricLocation;
  const char* displayName;
  int bodyLocation;  // -1: no body location maps here
  std::vector<std::string> requiredSensors;  // empty: none defined
};

// One row per metric location. "left Upper Arm" keeps its lower-case first
// letter: files already written carry the name in that form.
const std::vector<LocationRow>& LocationRows() {
  static const std::vector<LocationRow> rows = {
      {0, "Unknown", 23, {}},
      {1, "Feet", -1, {"LEFT_FOOT", "RIGHT_FOOT"}},
      {2, "Ankles", -1, {"LEFT_ANKLE", "RIGHT_ANKLE"}},
      {3, "Trunk", -1, {}},
      {4, "Wrists", -1, {"LEFT_WRIST", "RIGHT_WRIST"}},
      {5, "Combination", -1, {}},
      {6, "Left Foot", 0, {"LEFT_FOOT"}},
      {7, "Right Foot", 1, {"RIGHT_FOOT"}},
      {8, "Left Ankle", 2, {}},
      {9, "Right Ankle", 3, {}},
      {10, "Left Lower Leg", 4, {}},
      {11, "Right Lower Leg", 5, {}},
      {12, "Left Upper Leg", 6, {}},
      {13, "Right Upper Leg", 7, {}},
      {14, "Left Clavicle", 8, {}},
      {15, "Right Clavicle", 9, {}},
      {16, "left Upper Arm", 10, {}},
      {17, "Right Upper Arm", 11, {}},
      {18, "Left Upper Elbow", 17, {}},
      {19, "Right Upper Elbow", 18, {}},
      {20, "Left Wrist", 12, {"LEFT_WRIST"}},
      {21, "Right Wrist", 13, {"RIGHT_WRIST"}},
      {22, "Left Hand", 14, {"LEFT_HAND"}},
      {23, "Right Hand", 15, {"RIGHT_HAND"}},
      {24, "Lumbar Spine", 16, {"LUMBAR"}},
      {25, "Sternum", 19, {"STERNUM"}},
      {26, "Forehead", 20, {}},
      {27, "Back", 21, {}},
      {28, "Occiput", 22, {}},
      {29, "Ankle Joints", -1, {}},
      {30, "Knee Joints", -1, {}},
      {31, "Hip Joints", -1, {}},
      {32, "Shoulder Joints", -1, {}},
      {33, "Elbow Joints", -1, {}},
      {34, "Wrist Joints", -1, {}},
      {35, "Neck Joint", -1, {}},
      {36, "Back Joint", -1, {}},
  };
  return rows;
}

// The value mapped to `key`; a key that is not mapped fails with
// UNDEVELOPED_FUNCTIONALITY, naming `origination` and `reason`.
template <typename Value>
const Value& FindOrFail(const std::map<int, Value>& map, int key, const std::string& origination,
                        const std::string& reason) {
  const auto found = map.find(key);
  AssertCondition(found != map.end(), origination, nullptr, nullptr, UNDEVELOPED_FUNCTIONALITY, reason);
  return found->second;
}

}  // namespace

Metric::Location GetMetricLocation(monitors::Location location) {
  static const std::string kFunctionName = "qumo::GetMetricLocation(qumo::monitors::Location location)";
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  static std::map<int, Metric::Location> bodyToMetric;
  if (bodyToMetric.empty()) {
    for (const auto& row : LocationRows()) {
      if (row.bodyLocation >= 0) {
        bodyToMetric[row.bodyLocation] = Metric::Location(row.metricLocation);
      }
    }
  }
  const Metric::Location found =
      FindOrFail(bodyToMetric, static_cast<int>(location), kFunctionName,
                 "This function was probably called with a monitor location that could not be mapped to a metric "
                 "location.");
  QUMO_LOG_INFO << "Leaving " << kFunctionName;
  return found;
}

std::string GetMetricLocationString(Metric::Location location) {
  static std::map<int, std::string> names;
  if (names.empty()) {
    for (const auto& row : LocationRows()) {
      names[row.metricLocation] = row.displayName;
    }
  }
  return FindOrFail(names, GetMetricLocationInteger(location),
                    "qumo::GetMetricLocationString(qumo::Metric::Location location)",
                    "Tried to find a string to represent a metric location that is not yet mapped.");
}

std::vector<std::string> GetRequiredSensors(Metric::Location location) {
  static std::map<int, std::vector<std::string>> sensors;
  if (sensors.empty()) {
    for (const auto& row : LocationRows()) {
      if (!row.requiredSensors.empty()) {
        sensors[row.metricLocation] = row.requiredSensors;
      }
    }
  }
  return FindOrFail(sensors, GetMetricLocationInteger(location),
                    "qumo::GetRequiredSensors(qumo::Metric::Location location)",
                    "Tried to find a required sensor for a metric location that is not yet mapped.");
}

}  // namespace qumo
