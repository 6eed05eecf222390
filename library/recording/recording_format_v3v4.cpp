#include "recording/recording_format_v3v4.h"

#include <H5Cpp.h>

#include <new>
#include <set>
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

// Only the first nine characters of a case identifier name its group.
constexpr std::size_t kCaseIdLength = 9;

// A recording this loader refuses outright; turned into INVALID_FILE so that
// neither format converts it into a generic exception code.
struct Refusal {
  std::string reason;
};

const std::string& LoaderNameV3() {
  static const std::string name =
      "void qumo::hdf::H5Recording::loadFileV3(std::shared_ptr<H5::H5File> h5File, monitors::Monitor> &monitors)";
  return name;
}

const std::string& LoaderNameV4() {
  static const std::string name =
      "void qumo::hdf:::loadFileV4(std::shared_ptr<H5::H5File> h5File, std::map<monitors::Location, "
      "monitors::Monitor> &monitors)";
  return name;
}

// The elements of a root attribute holding an array of texts, each up to its
// first NUL byte.
std::vector<std::string> ReadTextList(const H5::Group& root, const std::string& name) {
  H5::Attribute attribute = reading::OpenAttribute(root, name);
  if (attribute.getTypeClass() != H5T_STRING) {
    throw H5::AttributeIException("qumo::hdf::ReadTextList", "root attribute \"" + name + "\" is not a list of texts");
  }
  const auto count = static_cast<std::size_t>(attribute.getSpace().getSimpleExtentNpoints());
  if (count == 0) {
    throw Refusal{"The attribute " + name + " lists no sensors."};
  }
  H5::StrType type = attribute.getStrType();
  std::vector<std::string> texts;
  if (type.isVariableStr()) {
    std::vector<char*> pointers(count, nullptr);
    attribute.read(type, pointers.data());
    for (char* text : pointers) {
      texts.emplace_back(text != nullptr ? text : "");
    }
    H5::DataSpace space = attribute.getSpace();
    H5Dvlen_reclaim(type.getId(), space.getId(), H5P_DEFAULT, pointers.data());
    return texts;
  }
  // Read whole with the stored type; each element is storage size / count.
  std::vector<char> buffer(attribute.getStorageSize(), '\0');
  const std::size_t size = buffer.size() / count;
  if (size == 0) {
    throw Refusal{"The attribute " + name + " holds no text."};
  }
  attribute.read(type, buffer.data());
  for (std::size_t i = 0; i < count; ++i) {
    std::string element(buffer.data() + i * size, size);
    const std::size_t end = element.find('\0');
    texts.push_back(end == std::string::npos ? element : element.substr(0, end));
  }
  return texts;
}

int RecordingMode(const std::string& text) {
  if (text == "Unsynchronized logging") {
    return 0;
  }
  if (text == "Synchronized logging") {
    return 1;
  }
  return 2;
}

// The sensors the root lists: their case IDs (to the ninth character) and
// labels, one each, no case ID twice.
struct UnitList {
  std::vector<std::string> caseIds;
  std::vector<std::string> labels;
};

UnitList ReadUnitList(const H5::Group& root) {
  UnitList list{ReadTextList(root, "CaseIdList"), {}};
  for (auto& caseId : list.caseIds) {
    caseId = caseId.substr(0, kCaseIdLength);
  }
  list.labels = ReadTextList(root, "MonitorLabelList");
  if (list.labels.size() != list.caseIds.size()) {
    throw Refusal{"The attributes CaseIdList (" + std::to_string(list.caseIds.size()) +
                  " sensors) and MonitorLabelList (" + std::to_string(list.labels.size()) +
                  " labels) do not list the same number of sensors."};
  }
  // Two sensors sharing a name would both read the one group of that name.
  std::set<std::string> seen;
  for (const auto& caseId : list.caseIds) {
    if (!seen.insert(caseId).second) {
      throw Refusal{"The attribute CaseIdList names the sensor '" + caseId +
                    "' more than once (case IDs count to their ninth character)."};
    }
  }
  return list;
}

// Reads the unit's attributes into `unit` (those the model does not keep are
// read all the same: a recording without them is refused). Returns whether
// the unit holds calibrated data.
bool ReadUnitAttributes(const std::shared_ptr<H5::H5File>& file, const H5::Group& group, const std::string& path,
                        int version, monitors::Monitor& unit) {
  using reading::ReadBool;
  using reading::ReadInt32;
  using reading::ReadInt64;
  using reading::ReadText;
  const bool v4 = version == 4;
  unit.sampleRate = static_cast<double>(ReadInt32(group, "SampleRate"));
  reading::CheckSampleRate(unit.sampleRate, path, version == 3 ? LoaderNameV3() : LoaderNameV4());
  unit.accelerometersEnabled = ReadBool(group, "AccelerometersEnabled");
  unit.gyroscopesEnabled = ReadBool(group, "GyroscopesEnabled");
  unit.magnetometersEnabled = ReadBool(group, "MagnetometersEnabled");
  const bool calibrated =
      H5AttributeExists(file, path, "CalibratedDataPopulated") && ReadBool(group, "CalibratedDataPopulated");
  ReadInt32(group, "CalibrationVersion");
  ReadText(group, "DataMode");
  ReadBool(group, "DecimationBypass");
  ReadInt32(group, "DecimationFactor");
  unit.hardwareId = ReadInt32(group, "HardwareID");
  if (v4) {
    ReadInt64(group, "LocalTimeOffset");
    unit.timeZone = ReadText(group, "Timezone");
  } else {
    ReadInt32(group, "LocalTimeOffset");
  }
  ReadInt32(group, "ModuleID");
  if (H5AttributeExists(file, path, "RawDataPopulated")) {
    ReadBool(group, "RawDataPopulated");
  }
  unit.mode = RecordingMode(ReadText(group, "RecordingMode"));
  const std::int32_t timeGood = ReadInt32(group, "TimeGood");
  if (!v4) {
    QUMO_LOG_DEBUG << "TimeGood: " << timeGood;
  }
  for (const char* name : {"VersionString1", "VersionString2", "VersionString3"}) {
    const std::string text = ReadText(group, name);
    if (!v4) {
      QUMO_LOG_DEBUG << name << ": " << text;
    }
  }
  return calibrated;
}

// The calibrated data sets of the enabled sensors, and the orientation.
void AddCalibratedSignals(const H5::Group& group, monitors::Monitor& unit) {
  const auto addSignal = [&unit, &group](monitors::SensorType type, const char* path) {
    monitors::Sensor sensor;
    sensor.type = type;
    sensor.dataSet = reading::OpenDataSet(group, path);
    unit.sensors.emplace(type, sensor);
  };
  if (unit.accelerometersEnabled) {
    addSignal(monitors::Accelerometer, "Calibrated/Accelerometers");
  }
  if (unit.gyroscopesEnabled) {
    addSignal(monitors::Gyroscope, "Calibrated/Gyroscopes");
  }
  if (unit.magnetometersEnabled) {
    addSignal(monitors::Magnetometer, "Calibrated/Magnetometers");
  }
  addSignal(monitors::Orientation, "Calibrated/Orientation");
}

// The unit's time stamps and its first and last one; a negative stamp counts
// as 0 (logged in format 4, `position` being the unit's index).
void ReadTimeRange(const H5::Group& group, bool v4, std::size_t position, monitors::Monitor& unit) {
  unit.timeDataSet = reading::OpenDataSet(group, "Time");
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  reading::ReadFirstAndLastStamp(unit.timeDataSet, first, last);
  unit.startTime = first;
  unit.endTime = last;
  if (reading::IsNegativeStamp(first)) {
    unit.startTime = 0;
    if (v4) {
      QUMO_LOG_ERROR << "Setting monitors[" << position
                     << "].startTime to 0 because believe it is bad. Shouldn't be negative.";
    }
  }
  if (reading::IsNegativeStamp(last)) {
    unit.endTime = 0;
    if (v4) {
      QUMO_LOG_ERROR << "Setting monitors[" << position
                     << "].endTime to 0 because believe it is bad. Shouldn't be negative.";
    }
  }
}

std::vector<monitors::Monitor> ReadUnits(const std::shared_ptr<H5::H5File>& file, int version) {
  const H5::Group root = file->openGroup("/");
  const UnitList list = ReadUnitList(root);
  std::vector<monitors::Monitor> units;
  for (std::size_t i = 0; i < list.caseIds.size(); ++i) {
    if (!H5LinkExists(file, "/", list.caseIds[i])) {
      continue;
    }
    monitors::Monitor unit;
    unit.caseId = list.caseIds[i];
    unit.label = list.labels[i];
    unit.radioOn = true;
    const H5::Group group = reading::OpenGroup(root, unit.caseId);
    if (ReadUnitAttributes(file, group, "/" + unit.caseId, version, unit)) {
      AddCalibratedSignals(group, unit);
    }
    ReadTimeRange(group, version == 4, units.size(), unit);
    units.push_back(unit);
  }
  return units;
}

// The two loaders differ only in their reading of the units and in which
// failures format 3 reports under a generic code.
void LoadFormat3Or4(const std::shared_ptr<H5::H5File>& h5File,
                    std::map<monitors::Location, monitors::Monitor>& monitors, int version) {
  const std::string& name = version == 3 ? LoaderNameV3() : LoaderNameV4();
  QUMO_LOG_INFO << "Entering " << name;
  AssertCondition(h5File != nullptr, name, INVALID_FILE);

  std::vector<monitors::Monitor> units;
  const std::uint64_t exhaustionBefore = MemoryExhaustionCount();
  try {
    units = ReadUnits(h5File, version);
  } catch (const Refusal& refusal) {
    Raise(name, INVALID_FILE, refusal.reason);
  } catch (const H5::Exception& error) {
    ThrowIfExhaustedSince(exhaustionBefore);
    Raise(name, H5_EXCEPTION_CAUGHT, reading::Describe(error));
  } catch (const Message&) {
    throw;  // already coded (an implausible sample rate)
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    if (version != 3) {
      throw;
    }
    Raise(name, STD_EXCEPTION_CAUGHT, error.what());
  } catch (...) {
    if (version != 3) {
      throw;
    }
    Raise(name, UNKNOWN_EXCEPTION_CAUGHT, "");
  }
  monitors::PlaceUnitsByLocation(units, monitors, name);
}

}  // namespace

void loadFileV3(std::shared_ptr<H5::H5File> h5File, std::map<monitors::Location, monitors::Monitor>& monitors) {
  LoadFormat3Or4(h5File, monitors, 3);
}

void loadFileV4(std::shared_ptr<H5::H5File> h5File, std::map<monitors::Location, monitors::Monitor>& monitors) {
  LoadFormat3Or4(h5File, monitors, 4);
}

}  // namespace qumo::hdf
