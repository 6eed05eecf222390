/*
 * Translates between locations, their display texts, the label map's codes and body sides. Texts
 * are found by using the enum value as an index, so the lists must keep the order of the enums.
 * Codes come from one table, LocationToCode, from which both the code-to-location and the
 * code-to-side tables are derived, so a new code needs adding there only. A value with no match
 * raises an error instead of giving a default.
 */
#include "recording/location.h"

#include <iostream>
#include <map>
#include <vector>

#include "foundation/label_map.h"
#include "foundation/log.h"
#include "foundation/message.h"

namespace qumo::monitors {
namespace {

// Callers of these lookups search the console for this line before a failure.
void PrintThrowing() { std::cout << "Throwing Message." << std::endl; }

// Entry i is the text of the Location with value i, from 0 for the left foot to 23 for Unknown. A
// location inserted into the enum needs its text at the same position, or every later location
// gets its neighbour's text.
const std::vector<std::string>& LocationTexts() {
  static const std::vector<std::string> texts = {
      "Left Foot",         "Right Foot",      "Left Ankle",    "Right Ankle",    "Left Lower Leg", "Right Lower Leg",
      "Left Upper Leg",    "Right Upper Leg", "Left Clavicle", "Right Clavicle", "Left Upper Arm", "Right Upper Arm",
      "Left Wrist",        "Right Wrist",     "Left Hand",     "Right Hand",     "Lumbar Spine",   "Left Upper Elbow",
      "Right Upper Elbow", "Sternum",         "Forehead",      "Back",           "Occiput",        "Unknown"};
  return texts;
}

// Four locations have no code here: the two upper elbows, Back and Unknown. They have a display
// text, but looking up their code raises an error.
std::map<Location, std::string> LocationToCode() {
  return {{LeftFoot, LabelMap::LEFT_FOOT_CODE},          {RightFoot, LabelMap::RIGHT_FOOT_CODE},
          {LeftAnkle, LabelMap::LEFT_ANKLE_CODE},        {RightAnkle, LabelMap::RIGHT_ANKLE_CODE},
          {LeftLowerLeg, LabelMap::LEFT_LOWER_LEG_CODE}, {RightLowerLeg, LabelMap::RIGHT_LOWER_LEG_CODE},
          {LeftUpperLeg, LabelMap::LEFT_UPPER_LEG_CODE}, {RightUpperLeg, LabelMap::RIGHT_UPPER_LEG_CODE},
          {LeftClavicle, LabelMap::LEFT_CLAVICLE_CODE},  {RightClavicle, LabelMap::RIGHT_CLAVICLE_CODE},
          {LeftUpperArm, LabelMap::LEFT_UPPER_ARM_CODE}, {RightUpperArm, LabelMap::RIGHT_UPPER_ARM_CODE},
          {LeftWrist, LabelMap::LEFT_WRIST_CODE},        {RightWrist, LabelMap::RIGHT_WRIST_CODE},
          {LeftHand, LabelMap::LEFT_HAND_CODE},          {RightHand, LabelMap::RIGHT_HAND_CODE},
          {LumbarSpine, LabelMap::LUMBAR_CODE},          {Sternum, LabelMap::STERNUM_CODE},
          {Forehead, LabelMap::FOREHEAD_CODE},           {Occiput, LabelMap::BACK_OF_HEAD_CODE}};
}

std::map<std::string, Location> CodeToLocation() {
  std::map<std::string, Location> inverse;
  for (const auto& [location, code] : LocationToCode()) {
    // Codes must be unique: if two locations shared one, the assignment would keep the location
    // with the higher enum value.
    inverse[code] = location;
  }
  return inverse;
}

// Side by code: RIGHT_* and LEFT_* by their prefix, the rest lie on the midline.
const std::map<std::string, LocationSide>& CodeToSide() {
  // Built once, on the first call, and then shared by reference; C++ guarantees that concurrent
  // first calls initialize it only once.
  static const std::map<std::string, LocationSide> sides = [] {
    std::map<std::string, LocationSide> table;
    for (const auto& [location, code] : LocationToCode()) {
      // With position 0, rfind can match only at the very start, so this is a prefix test. A code
      // that merely contains "RIGHT_" further on does not count as right.
      if (code.rfind("RIGHT_", 0) == 0) {
        table[code] = Right;
      } else if (code.rfind("LEFT_", 0) == 0) {
        table[code] = Left;
      } else {
        table[code] = Midline;
      }
    }
    return table;
  }();
  return sides;
}

}  // namespace

std::string GetLocationString(Location location) {
  static const std::string kFunctionName = "qumo::monitors::GetLocationString(qumo::monitors::Location location)";
  const auto& texts = LocationTexts();
  // The enum has a fixed 32-bit type, so a cast integer can hold a value outside the list. Unknown
  // is 23 and returns its text; 24 and negative values raise. The sign is tested before the cast
  // to an unsigned type.
  if (location < 0 || static_cast<std::size_t>(location) >= texts.size()) {
    Raise(kFunctionName, UNDEVELOPED_FUNCTIONALITY, "Tried to calculate a location that is not yet implemented.");
  }
  return texts[static_cast<std::size_t>(location)];
}

std::string GetLocationString(const std::string& locationCode) {
  // Goes through the location, so an unlisted code raises in that lookup before any text is
  // sought.
  return GetLocationString(GetLocationFromLocationCode(locationCode));
}

std::string GetLocationCodeFromLocation(Location location) {
  static const std::string kFunctionName = "qumo::monitors::GetLocationCodeFromLocation(Location loc)";
  // Fetched first for two reasons: a value outside the enum already raises here, and the error
  // below can name a location such as Back that is valid but has no code.
  const std::string text = GetLocationString(location);
  // The table is returned by value and must be kept in a local variable, because the iterator
  // found in it is used until the return.
  const auto table = LocationToCode();
  const auto found = table.find(location);
  if (found == table.end()) {
    PrintThrowing();
    Raise(kFunctionName, UNDEVELOPED_FUNCTIONALITY,
          "Tried to look up a location that is invalid or not yet implemented: '" + text + "'");
  }
  return found->second;
}

Location GetLocationFromLocationCode(const std::string& locationCode) {
  static const std::string kFunctionName =
      "qumo::monitors::GetLocationFromLocationCode(const std::string &locationCode)";
  // The inverse table is rebuilt on each call, so code that translates many samples should look
  // the location up once and keep it.
  const auto table = CodeToLocation();
  const auto found = table.find(locationCode);
  if (found == table.end()) {
    PrintThrowing();
    Raise(kFunctionName, UNDEVELOPED_FUNCTIONALITY,
          "Tried to calculate a location code that is invalid or not yet implemented: '" + locationCode + "'");
  }
  return found->second;
}

LocationSide GetLocationSideFromLocationCode(const std::string& locationCode) {
  static const std::string kFunctionName =
      "qumo::monitors::GetBodySideFromLocationCode(const std::string &locationCode)";
  // The side comes from the code's own table and not from a Location. Unlike the two lookups
  // above, a failure here prints no console line before it raises.
  const auto& table = CodeToSide();
  const auto found = table.find(locationCode);
  if (found == table.end()) {
    Raise(kFunctionName, UNDEVELOPED_FUNCTIONALITY,
          "Tried to calculate a location code that is not yet implemented: " + locationCode);
  }
  return found->second;
}

std::string GetLocationSideString(LocationSide side) {
  static const std::string kFunctionName = "qumo::monitors::GetBodySideString(qumo::monitors::BodySide side)";
  // Indexed by LocationSide, so the order must stay Left 0, Right 1, Midline 2.
  static const std::vector<std::string> texts = {"Left", "Right", "Midline"};
  if (side < 0 || static_cast<std::size_t>(side) >= texts.size()) {
    Raise(kFunctionName, UNDEVELOPED_FUNCTIONALITY, "Called with a location side for which no mapping existed.");
  }
  return texts[static_cast<std::size_t>(side)];
}

std::string GetSensorTypeString(SensorType sensorType) {
  static const std::string kFunctionName = "qumo::monitors::GetSensorTypeString(qumo::monitors::SensorType sensorType)";
  // Follows the order of SensorType: 0 to 3 are the stored signals, 4 and 5 the earth-frame ones.
  // A type added to the enum raises below until its text is appended here.
  static const std::vector<std::string> texts = {"Accelerometer", "Gyroscope",          "Magnetometer",
                                                 "Orientation",   "Earth Acceleration", "Earth Rotational Velocity"};
  if (sensorType < 0 || static_cast<std::size_t>(sensorType) >= texts.size()) {
    Raise(kFunctionName, UNDEVELOPED_FUNCTIONALITY, "Called with a sensor type for which no mapping existed.");
  }
  return texts[static_cast<std::size_t>(sensorType)];
}

}  // namespace qumo::monitors
