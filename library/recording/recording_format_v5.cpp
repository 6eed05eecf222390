/*
 * Turns the inertial units of a format 5 recording into Monitor entries. loadFileV5 opens the two
 * top groups, SelectUnits picks the unit groups by their type text, and ReadUnit fills one Monitor
 * per name from attributes, opened data sets and two time stamps. The units gather in a local
 * vector and the caller's map is handed on only in the last step, so a failure while reading a
 * unit cannot leave it half filled.
 */
#include "recording/recording_format_v5.h"

#include <H5Cpp.h>

#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "hdf/hdf_file.h"
#include "recording/recording_reading.h"
#include "recording/unit_locations.h"

namespace qumo::hdf {
namespace {

const std::string& LoaderName() {
  static const std::string name =
      "void qumo::hdf::loadFileV5(std::shared_ptr<H5::H5File> h5File, std::map<monitors::Location, "
      "monitors::Monitor> &monitors)";
  return name;
}

// The names of the groups under "/Sensors" whose "Sensor Type" begins with
// "IMU", in the order of the group's name index.
std::vector<std::string> SelectUnits(const H5::Group& sensors) {
  std::vector<std::string> names;
  const hsize_t count = sensors.getNumObjs();
  for (hsize_t k = 0; k < count; ++k) {
    const std::string name = sensors.getObjnameByIdx(k);
    // Members that are not groups are passed over here, because OpenGroup would throw on them and
    // end the whole load.
    if (sensors.childObjType(name) != H5O_TYPE_GROUP) {
      continue;
    }
    const H5::Group unit = reading::OpenGroup(sensors, name);
    // rfind from position 0 can match only at the very start: "IMU 2" is taken, "Old IMU" is not.
    // A group without this attribute is not skipped, since ReadText throws.
    if (reading::ReadText(unit, "Sensor Type").rfind("IMU", 0) == 0) {
      names.push_back(name);
    }
  }
  return names;
}

monitors::Monitor ReadUnit(const std::shared_ptr<H5::H5File>& file, const H5::Group& sensors,
                           const H5::Group& processed, const std::string& caseId) {
  using reading::ReadBool;
  using reading::ReadInt32;
  using reading::ReadText;
  monitors::Monitor unit;
  unit.caseId = caseId;
  const std::string unitPath = "/Sensors/" + caseId;
  const std::string configPath = unitPath + "/Configuration";
  const H5::Group group = reading::OpenGroup(sensors, caseId);
  const H5::Group config = reading::OpenGroup(group, "Configuration");

  unit.label = ReadText(config, "Label 0");
  unit.hardwareId = ReadInt32(config, "Hardware ID");
  unit.labelId = ReadText(config, "Label 1");
  unit.sampleRate = static_cast<double>(ReadInt32(config, "Sample Rate"));
  // The rate was read as an integer, so what can fail here is 0, a negative number or one above
  // the limit, such as 100001.
  reading::CheckSampleRate(unit.sampleRate, unitPath, LoaderName());
  unit.radioOn = ReadInt32(config, "Wireless Protocol") != 0;
  unit.wirelessGroup = ReadInt32(config, "Wireless Group");
  // Asked for first because ReadInt32 throws on a missing attribute; a unit without a mesh channel
  // gets 0.
  unit.meshChannel =
      H5AttributeExists(file, configPath, "Wireless Mesh Channel") ? ReadInt32(config, "Wireless Mesh Channel") : 0;
  unit.wirelessChannel = ReadInt32(config, "Wireless Channel");
  unit.accelerometersEnabled = ReadBool(config, "Accelerometer Enabled");
  unit.gyroscopesEnabled = ReadBool(config, "Gyroscope Enabled");
  unit.magnetometersEnabled = ReadBool(config, "Magnetometer Enabled");
  // The offset attribute says whether the unit was given a zone at all.
  if (H5AttributeExists(file, configPath, "Timezone Offset")) {
    unit.timeZone = ReadText(config, "Timezone");
  }
  const std::int32_t protocol = ReadInt32(config, "Wireless Protocol");
  // The radio flag above accepts any protocol but 0; this narrows the value to 0, 1 or 2, and
  // another one stops the load instead of dropping the unit.
  AssertCondition(protocol >= 0 && protocol <= 2, LoaderName(), INVALID_FILE);
  unit.mode = protocol;

  const auto addSignal = [&unit](monitors::SensorType type, const H5::DataSet& dataSet) {
    monitors::Sensor sensor;
    sensor.type = type;
    sensor.dataSet = dataSet;
    unit.sensors.emplace(type, sensor);
  };
  if (unit.accelerometersEnabled) {
    addSignal(monitors::Accelerometer, reading::OpenDataSet(group, "Accelerometer"));
  }
  if (unit.gyroscopesEnabled) {
    addSignal(monitors::Gyroscope, reading::OpenDataSet(group, "Gyroscope"));
  }
  if (unit.magnetometersEnabled) {
    addSignal(monitors::Magnetometer, reading::OpenDataSet(group, "Magnetometer"));
  }
  // No enabled flag guards the orientation: each unit needs a group of its own name under
  // "/Processed", or the load fails.
  const H5::Group orientation = reading::OpenGroup(processed, caseId);
  addSignal(monitors::Orientation, reading::OpenDataSet(orientation, "Orientation"));

  unit.timeDataSet = reading::OpenDataSet(group, "Time");
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  reading::ReadFirstAndLastStamp(unit.timeDataSet, first, last);
  // Each end is judged on its own, so the start can be 0 while the end is a real time.
  unit.startTime = reading::IsNegativeStamp(first) ? 0 : first;
  unit.endTime = reading::IsNegativeStamp(last) ? 0 : last;
  return unit;
}

}  // namespace

void loadFileV5(std::shared_ptr<H5::H5File> h5File, std::map<monitors::Location, monitors::Monitor>& monitors) {
  QUMO_LOG_INFO << "Entering " << LoaderName();
  AssertCondition(h5File != nullptr, LoaderName(), INVALID_FILE);

  std::vector<monitors::Monitor> units;
  // Taken before the first HDF5 call, so that the handler can tell memory exhaustion from a
  // malformed recording.
  const std::uint64_t exhaustionBefore = MemoryExhaustionCount();
  try {
    const H5::Group root = h5File->openGroup("/");
    const H5::Group sensors = reading::OpenGroup(root, "Sensors");
    const H5::Group processed = reading::OpenGroup(root, "Processed");
    for (const auto& name : SelectUnits(sensors)) {
      units.push_back(ReadUnit(h5File, sensors, processed, name));
    }
  } catch (const H5::Exception& error) {
    ThrowIfExhaustedSince(exhaustionBefore);
    Raise(LoaderName(), H5_EXCEPTION_CAUGHT, reading::Describe(error));
  }
  // Reached only when every selected unit was read.
  monitors::PlaceUnitsByLocation(units, monitors, LoaderName());
}

}  // namespace qumo::hdf
