// The records of one sensor unit of an input recording (`Monitor`) and of one
// of its signals (`Sensor`). Plain data: the loaders fill them, the recording
// model completes them, and analysers read them. The HDF5 handles keep their
// objects in the input recording open for as long as a record exists.
#pragma once

#include <H5Cpp.h>

#include <armadillo>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "recording/location.h"

namespace qumo::monitors {

struct Sensor {
  SensorType type = Accelerometer;
  // Cached samples of the unit's common span, one row a sample; empty until read.
  arma::mat data;
  // Opened by the loader; its contents are read on demand.
  H5::DataSet dataSet;
  bool biasRemoved = false;
  bool loaded = false;
  // Set when `data` was loaded: the signal that held a value that is not
  // finite (this one, or a component of an earth-frame signal). An analyser's
  // request refuses such data; the copy for the details file keeps it.
  std::optional<SensorType> nonFinite;
  // With `nonFinite` set: empty when a value was not finite, otherwise why
  // the finite values cannot be analysed (they overflow, or a quaternion has
  // no direction).
  std::string unusable;
};

struct Monitor {
  std::map<SensorType, Sensor> sensors;
  // Rows of the Time data set that belong to the time base shared by all units.
  std::int32_t firstSample = 0;
  std::int32_t lastSample = 0;
  std::string label;
  // A location code or a user label; empty in formats 3 and 4.
  std::string labelId;
  // The name of the unit's group in the recording.
  std::string caseId;
  std::int32_t hardwareId = 0;
  LocationSide bodySide = Left;
  Location location = Unknown;
  // Empty until the loader has found the location.
  std::string locationCode;
  bool accelerometersEnabled = false;
  bool gyroscopesEnabled = false;
  bool magnetometersEnabled = false;
  // 0 unsynchronized logging, 1 synchronized logging, 2 wireless streaming.
  std::int32_t mode = 0;
  bool radioOn = false;
  std::int32_t wirelessGroup = 0;
  std::int32_t meshChannel = 0;
  std::int32_t wirelessChannel = 0;
  double sampleRate = 0.0;
  std::string timeZone;
  // One unsigned 64-bit stamp per sample, microseconds since 1970-01-01 UTC.
  H5::DataSet timeDataSet;
  std::uint64_t startTime = 0;
  std::uint64_t endTime = 0;
};

}  // namespace qumo::monitors
