// Body locations, body sides and sensor types of a recording's units, with
// their display texts and the translation between a location and the location
// codes of the sensor label map.
#pragma once

#include <cstdint>
#include <string>

namespace qumo::monitors {

enum Location : std::int32_t {
  LeftFoot = 0,
  RightFoot,
  LeftAnkle,
  RightAnkle,
  LeftLowerLeg,
  RightLowerLeg,
  LeftUpperLeg,
  RightUpperLeg,
  LeftClavicle,
  RightClavicle,
  LeftUpperArm,
  RightUpperArm,
  LeftWrist,
  RightWrist,
  LeftHand,
  RightHand,
  LumbarSpine,
  LeftUpperElbow,
  RightUpperElbow,
  Sternum,
  Forehead,
  Back,
  Occiput,
  Unknown
};

enum LocationSide : std::int32_t { Left = 0, Right, Midline };

// Values 0 to 3 are stored in a recording; the earth-frame ones are derived.
enum SensorType : std::int32_t {
  Accelerometer = 0,
  Gyroscope,
  Magnetometer,
  Orientation,
  EarthAcceleration,
  EarthRotationalVelocity
};

// Every lookup returns a value or throws UNDEVELOPED_FUNCTIONALITY; codes are
// compared exactly, without trimming or case folding.
std::string GetLocationString(Location location);
std::string GetLocationString(const std::string& locationCode);
std::string GetLocationCodeFromLocation(Location location);
Location GetLocationFromLocationCode(const std::string& locationCode);
LocationSide GetLocationSideFromLocationCode(const std::string& locationCode);
std::string GetLocationSideString(LocationSide side);
std::string GetSensorTypeString(SensorType sensorType);

}  // namespace qumo::monitors
