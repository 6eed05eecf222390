// The metric locations: display names, the body location each single site
// stands for, and the sensors each location needs.
#include <map>

#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "metrics/metric.h"
#include "recording/location.h"

namespace qumo {
namespace {

// Negative, so that the `>= 0` test in GetMetricLocation leaves the row out, while a body location
// numbered 0 would still be mapped.
constexpr int kNoBodyLocation = -1;

// One row feeds three separate lookups: by body location, by metric location for the name, and by
// metric location for the sensors. Each lookup copies what it needs into its own map on first use,
// so a new location is added here and nowhere else in these functions.
struct LocationRow {
  // The key of the name and sensor maps. It has to be unique, because a second row with the same
  // number would replace the first one's entry without a message.
  int metricLocation;
  const char* displayName;
  int bodyLocation;                          // kNoBodyLocation: no body location maps here
  std::vector<std::string> requiredSensors;  // empty: none defined
};

// One row per metric location. "left Upper Arm" keeps its lower-case first
// letter: files already written carry the name in that form.
const std::vector<LocationRow>& LocationRows() {
  // Built on the first call and kept until the program ends. The row order has no effect on the
  // lookups as long as no number or body location is repeated.
  static const std::vector<LocationRow> rows = {
      {0, "Unknown", monitors::Unknown, {}},
      {1, "Feet", kNoBodyLocation, {"LEFT_FOOT", "RIGHT_FOOT"}},
      {2, "Ankles", kNoBodyLocation, {"LEFT_ANKLE", "RIGHT_ANKLE"}},
      {3, "Trunk", kNoBodyLocation, {}},
      {4, "Wrists", kNoBodyLocation, {"LEFT_WRIST", "RIGHT_WRIST"}},
      {5, "Combination", kNoBodyLocation, {}},
      {6, "Left Foot", monitors::LeftFoot, {"LEFT_FOOT"}},
      {7, "Right Foot", monitors::RightFoot, {"RIGHT_FOOT"}},
      {8, "Left Ankle", monitors::LeftAnkle, {}},
      {9, "Right Ankle", monitors::RightAnkle, {}},
      {10, "Left Lower Leg", monitors::LeftLowerLeg, {}},
      {11, "Right Lower Leg", monitors::RightLowerLeg, {}},
      {12, "Left Upper Leg", monitors::LeftUpperLeg, {}},
      {13, "Right Upper Leg", monitors::RightUpperLeg, {}},
      {14, "Left Clavicle", monitors::LeftClavicle, {}},
      {15, "Right Clavicle", monitors::RightClavicle, {}},
      {16, "left Upper Arm", monitors::LeftUpperArm, {}},
      {17, "Right Upper Arm", monitors::RightUpperArm, {}},
      {18, "Left Upper Elbow", monitors::LeftUpperElbow, {}},
      {19, "Right Upper Elbow", monitors::RightUpperElbow, {}},
      {20, "Left Wrist", monitors::LeftWrist, {"LEFT_WRIST"}},
      {21, "Right Wrist", monitors::RightWrist, {"RIGHT_WRIST"}},
      {22, "Left Hand", monitors::LeftHand, {"LEFT_HAND"}},
      {23, "Right Hand", monitors::RightHand, {"RIGHT_HAND"}},
      {24, "Lumbar Spine", monitors::LumbarSpine, {"LUMBAR"}},
      {25, "Sternum", monitors::Sternum, {"STERNUM"}},
      {26, "Forehead", monitors::Forehead, {}},
      {27, "Back", monitors::Back, {}},
      {28, "Occiput", monitors::Occiput, {}},
      {29, "Ankle Joints", kNoBodyLocation, {}},
      {30, "Knee Joints", kNoBodyLocation, {}},
      {31, "Hip Joints", kNoBodyLocation, {}},
      {32, "Shoulder Joints", kNoBodyLocation, {}},
      {33, "Elbow Joints", kNoBodyLocation, {}},
      {34, "Wrist Joints", kNoBodyLocation, {}},
      {35, "Neck Joint", kNoBodyLocation, {}},
      {36, "Back Joint", kNoBodyLocation, {}},
  };
  return rows;
}

// The value mapped to `key`; a key that is not mapped fails with
// UNDEVELOPED_FUNCTIONALITY, naming `origination` and `reason`.
template <typename Value>
const Value& FindOrFail(const std::map<int, Value>& map, int key, const std::string& origination,
                        const std::string& reason) {
  // The end test has to come before the dereference. The result refers into `map`, so the map must
  // outlive it; the callers below pass function-local statics.
  const auto found = map.find(key);
  AssertCondition(found != map.end(), origination, UNDEVELOPED_FUNCTIONALITY, reason);
  return found->second;
}

}  // namespace

// Turns a recorded body site into the metric location of that single site. Grouped locations
// cannot come out of it: monitors::LeftFoot gives 6 (Left Foot), not 1 (Feet), because the grouped
// rows carry no body location.
Metric::Location GetMetricLocation(monitors::Location location) {
  static const std::string kFunctionName = "qumo::GetMetricLocation(qumo::monitors::Location location)";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  // Filled by a lambda inside the static's initialiser, so it is built once even when several
  // threads make the first call together.
  static const std::map<int, Metric::Location> bodyToMetric = [] {
    std::map<int, Metric::Location> map;
    for (const auto& row : LocationRows()) {
      // Without this test the grouped rows would all be stored under the key -1, each replacing
      // the one before, and the last of them, 36 (Back Joint), would remain.
      if (row.bodyLocation >= 0) {
        map[row.bodyLocation] = Metric::Location(row.metricLocation);
      }
    }
    return map;
  }();
  const Metric::Location found =
      FindOrFail(bodyToMetric, static_cast<int>(location), kFunctionName,
                 "This function was probably called with a monitor location that could not be mapped to a metric "
                 "location.");
  return found;
}

// Gives the name exactly as the table spells it, so 16 yields "left Upper Arm". A location without
// a row fails; it does not yield an empty name.
std::string GetMetricLocationString(Metric::Location location) {
  static const std::map<int, std::string> names = [] {
    std::map<int, std::string> map;
    for (const auto& row : LocationRows()) {
      map[row.metricLocation] = row.displayName;
    }
    return map;
  }();
  return FindOrFail(names, GetMetricLocationInteger(location),
                    "qumo::GetMetricLocationString(qumo::Metric::Location location)",
                    "Tried to find a string to represent a metric location that is not yet mapped.");
}

// Succeeds only for locations whose row lists sensors. Location 2 (Ankles) gives LEFT_ANKLE and
// RIGHT_ANKLE, but 8 (Left Ankle) fails although it has a row and a name.
std::vector<std::string> GetRequiredSensors(Metric::Location location) {
  static const std::map<int, std::vector<std::string>> sensors = [] {
    std::map<int, std::vector<std::string>> map;
    for (const auto& row : LocationRows()) {
      // Leaving these rows out makes an undefined sensor list a failure in FindOrFail. Stored as
      // empty lists, they would tell the caller that the location needs no sensors.
      if (!row.requiredSensors.empty()) {
        map[row.metricLocation] = row.requiredSensors;
      }
    }
    return map;
  }();
  return FindOrFail(sensors, GetMetricLocationInteger(location),
                    "qumo::GetRequiredSensors(qumo::Metric::Location location)",
                    "Tried to find a required sensor for a metric location that is not yet mapped.");
}

}  // namespace qumo
