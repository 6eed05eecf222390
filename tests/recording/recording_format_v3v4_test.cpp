/*
 * Checks the loaders for recording formats 3 and 4, which fill a map from body location to
 * monitor. One fixture runs its tests for both versions: a recording of two units is altered,
 * written and loaded, and the test compares either the resulting monitors or the code, origin and
 * text of the refusal. Where the formats differ, the expectation depends on the version. A second
 * fixture edits the written file through HDF5 to obtain layouts such as variable-length lists.
 */
#include "recording/recording_format_v3v4.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "recording_loading_fixture.h"
#include "support/log_capture.h"

namespace qumo::testing {
namespace {

// The origins are compared as whole strings, so these two texts must match what the loaders
// report, character for character.
const std::string kV3Name =
    "void qumo::hdf::H5Recording::loadFileV3(std::shared_ptr<H5::H5File> h5File, monitors::Monitor> &monitors)";
const std::string kV4Name =
    "void qumo::hdf:::loadFileV4(std::shared_ptr<H5::H5File> h5File, std::map<monitors::Location, "
    "monitors::Monitor> &monitors)";

// Both formats are checked by every test of this fixture.
class Format3And4Test : public RecordingLoadTest, public ::testing::WithParamInterface<int> {
 protected:
  int Version() const { return GetParam(); }
  const std::string& LoaderName() const { return Version() == 3 ? kV3Name : kV4Name; }

  // The starting point for the variations. The units carry labels but no location codes here, so
  // their locations are found through the labels.
  Recording TwoUnits() const {
    Recording recording;
    recording.format = Version();
    recording.units = {MakeUnit("SI-000201", "Lumbar"), MakeUnit("SI-000202", "Right Foot")};
    return recording;
  }
};

TEST_P(Format3And4Test, LoadsEverySettingOfAUnit) {
  Recording recording = TwoUnits();
  RecordingUnit& unit = recording.units[0];
  unit.hardwareId = 777;
  unit.sampleRate = 64;
  // 65 samples at 64 Hz span 64 intervals, exactly one second, which gives the end time of start +
  // 1000000 us expected below.
  unit.samples = 65;
  unit.magnetometerEnabled = false;
  unit.recordingMode = "Unsynchronized logging";
  unit.timeZone = "Europe/Paris";

  const Monitors monitors = Load(recording);
  ASSERT_EQ(monitors.size(), 2u);
  const monitors::Monitor& lumbar = monitors.at(monitors::LumbarSpine);
  EXPECT_EQ(lumbar.caseId, "SI-000201");
  EXPECT_EQ(lumbar.label, "Lumbar");
  EXPECT_EQ(lumbar.labelId, "");
  EXPECT_EQ(lumbar.locationCode, "LUMBAR");
  EXPECT_EQ(lumbar.hardwareId, 777);
  EXPECT_EQ(lumbar.sampleRate, 64.0);
  EXPECT_TRUE(lumbar.radioOn);
  EXPECT_EQ(lumbar.mode, 0);
  EXPECT_EQ(lumbar.wirelessGroup, 0);
  EXPECT_EQ(lumbar.meshChannel, 0);
  EXPECT_EQ(lumbar.wirelessChannel, 0);
  EXPECT_TRUE(lumbar.accelerometersEnabled);
  EXPECT_FALSE(lumbar.magnetometersEnabled);
  // Only format 4 takes the time zone from the file; in format 3 the field stays empty.
  EXPECT_EQ(lumbar.timeZone, Version() == 4 ? "Europe/Paris" : "");
  EXPECT_EQ(lumbar.startTime, unit.startTime);
  EXPECT_EQ(lumbar.endTime, unit.startTime + 1000000u);
  EXPECT_EQ(Rows(lumbar.timeDataSet), 65u);
  // Accelerometer, gyroscope and orientation remain once the magnetometer is switched off; a
  // disabled sensor has no entry at all.
  ASSERT_EQ(lumbar.sensors.size(), 3u);
  EXPECT_EQ(lumbar.sensors.count(monitors::Magnetometer), 0u);
  for (const auto& [type, sensor] : lumbar.sensors) {
    EXPECT_EQ(sensor.type, type);
    // Loading opens the data sets but does not read the samples, so the matrices are still empty.
    EXPECT_TRUE(sensor.data.is_empty());
    EXPECT_EQ(Rows(sensor.dataSet), 65u);
  }
  EXPECT_EQ(Columns(lumbar.sensors.at(monitors::Orientation).dataSet), 4u);
  // The second sensor keeps its own signals.
  EXPECT_EQ(monitors.at(monitors::RightFoot).sensors.size(), 4u);
  // The first unit's mode of 0 must not carry over to the second.
  EXPECT_EQ(monitors.at(monitors::RightFoot).mode, 1);
}

TEST_P(Format3And4Test, RecordingModeTexts) {
  // A text the loader does not know is treated like wireless streaming.
  const std::pair<std::string, int> modes[] = {
      {"Unsynchronized logging", 0}, {"Synchronized logging", 1}, {"Wireless streaming", 2}, {"something else", 2}};
  for (const auto& [text, mode] : modes) {
    Recording recording = TwoUnits();
    recording.units[0].recordingMode = text;
    EXPECT_EQ(Load(recording).at(monitors::LumbarSpine).mode, mode) << text;
  }
}

TEST_P(Format3And4Test, WithoutCalibratedDataAUnitHasNoSignalsButItsTimes) {
  Recording recording = TwoUnits();
  recording.units[0].calibratedDataPopulated = false;
  // The attribute is also left out of the file, so a missing flag has to count as no calibrated
  // data instead of being an error.
  recording.omit = {"/SI-000201/CalibratedDataPopulated"};
  // Orientation does not depend on the three sensor switches, so it is the one signal left when
  // all of them are off.
  recording.units[1].accelerometerEnabled = false;
  recording.units[1].gyroscopeEnabled = false;
  recording.units[1].magnetometerEnabled = false;
  const Monitors monitors = Load(recording);
  const monitors::Monitor& lumbar = monitors.at(monitors::LumbarSpine);
  EXPECT_TRUE(lumbar.sensors.empty());
  EXPECT_EQ(Rows(lumbar.timeDataSet), 10u);
  EXPECT_EQ(lumbar.startTime, recording.units[0].startTime);
  const monitors::Monitor& foot = monitors.at(monitors::RightFoot);
  ASSERT_EQ(foot.sensors.size(), 1u);
  EXPECT_EQ(foot.sensors.begin()->first, monitors::Orientation);
}

TEST_P(Format3And4Test, CaseIdsCountToTheirNinthCharacter) {
  Recording recording = TwoUnits();
  recording.useCaseIdList = true;
  // The first nine characters, SI-000201, are the name of the unit's group; the rest has to be cut
  // off before the group can be found.
  recording.caseIdList = {"SI-000201-extra", "SI-000202"};
  const Monitors monitors = Load(recording);
  EXPECT_EQ(monitors.at(monitors::LumbarSpine).caseId, "SI-000201");
  EXPECT_EQ(monitors.size(), 2u);
}

TEST_P(Format3And4Test, ListedSensorWithoutGroupIsSkippedWithItsLabel) {
  Recording recording = TwoUnits();
  recording.useCaseIdList = true;
  recording.useMonitorLabelList = true;
  // No group exists for SI-000200. Its label, Sternum, must be dropped with it, or every following
  // label would move to the wrong sensor.
  recording.caseIdList = {"SI-000200", "SI-000201", "SI-000202"};
  recording.monitorLabelList = {"Sternum", "Lumbar", "Right Foot"};
  // The first listed sensor's stamp is bad; its position counts among kept sensors.
  recording.units[0].timeStamps = std::vector<std::uint64_t>(10, std::numeric_limits<std::uint64_t>::max());
  LogCapture log(1);
  const Monitors monitors = Load(recording);
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_EQ(monitors.count(monitors::Sternum), 0u);
  EXPECT_EQ(monitors.at(monitors::LumbarSpine).caseId, "SI-000201");
  EXPECT_EQ(monitors.at(monitors::LumbarSpine).startTime, 0u);
  EXPECT_EQ(monitors.at(monitors::LumbarSpine).endTime, 0u);
  EXPECT_EQ(monitors.at(monitors::RightFoot).caseId, "SI-000202");
  // The index in the text is 0 although the unit is second in the list, because the skipped sensor
  // takes no position. Format 3 resets the times too, but does not log this pair of messages.
  const bool logged =
      log.Contains("Setting monitors[0].startTime to 0 because believe it is bad. Shouldn't be negative.") &&
      log.Contains("Setting monitors[0].endTime to 0 because believe it is bad. Shouldn't be negative.");
  EXPECT_EQ(logged, Version() == 4);
}

TEST_P(Format3And4Test, UnknownLabelIsLeftOut) {
  Recording recording = TwoUnits();
  // A label that matches no location costs only that unit: the other two are still loaded, and the
  // log names the one left out twice.
  recording.units.push_back(MakeUnit("SI-000203", "Somewhere"));
  LogCapture log(1);
  const Monitors monitors = Load(recording);
  EXPECT_EQ(monitors.size(), 2u);
  EXPECT_EQ(log.Count("Monitor SI-000203 has an invalid location code. Continuing on"), 2);
}

TEST_P(Format3And4Test, LabelMappedWithTheCommandLine) {
  Recording recording = TwoUnits();
  recording.units.push_back(MakeUnit("SI-000203", "Sensor Seven"));
  // Adds a label to a location and must run before the load, when labels are looked up. The
  // lower-case text still matches Sensor Seven because case is ignored.
  LabelMap::ParseCommandLineParameter("LEFT_ANKLE+=sensor seven");
  EXPECT_EQ(Load(recording).at(monitors::LeftAnkle).caseId, "SI-000203");
}

TEST_P(Format3And4Test, VersionThreeLogsItsVersionTexts) {
  LogCapture log(1);
  Load(TwoUnits());
  // Both versions are run so that the texts are shown to appear for format 3 and to be absent for
  // format 4.
  EXPECT_EQ(log.Contains("TimeGood: 1"), Version() == 3);
  EXPECT_EQ(log.Contains("VersionString2: bootloader 2.0"), Version() == 3);
}

// A pair of lists that a loader must refuse, with a part of the message that tells which check
// caught it.
struct RefusedLists {
  std::string name;
  std::vector<std::string> caseIds;
  std::vector<std::string> labels;
  std::string mentions;
};

TEST_P(Format3And4Test, MalformedSensorListsAreRefused) {
  // Empty lists agree in length, so they need a check of their own. In the last case the ids
  // differ as written but both become SI-000201 when cut to nine characters, so duplicates have to
  // be looked for after the cut.
  const RefusedLists cases[] = {
      {"shorter labels", {"SI-000201", "SI-000202"}, {"Lumbar"}, "do not list the same number"},
      {"longer labels", {"SI-000201"}, {"Lumbar", "Right Foot"}, "do not list the same number"},
      {"empty lists", {}, {}, "lists no sensors"},
      {"equal after the cut", {"SI-000201-a", "SI-000201-b"}, {"Lumbar", "Right Foot"}, "more than once"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recording recording = TwoUnits();
    recording.useCaseIdList = true;
    recording.useMonitorLabelList = true;
    recording.caseIdList = c.caseIds;
    recording.monitorLabelList = c.labels;
    const Message thrown = LoadFailure(recording);
    EXPECT_EQ(thrown.code, INVALID_FILE);
    EXPECT_EQ(thrown.origination, LoaderName());
    EXPECT_NE(thrown.specificMessage.find(c.mentions), std::string::npos) << thrown.specificMessage;
  }
}

TEST_P(Format3And4Test, TwoSensorsAtOneLocationAreRefused) {
  Recording recording = TwoUnits();
  // Differs from the first unit's label only in case, so both resolve to the same location and one
  // would replace the other in the map.
  recording.units[1].label = "lumbar";
  const Message thrown = LoadFailure(recording);
  EXPECT_EQ(thrown.code, DUPLICATE_SENSOR_LABELS);
  EXPECT_EQ(thrown.origination, LoaderName());
}

TEST_P(Format3And4Test, EmptyHandleIsRefused) {
  Monitors monitors;
  // An entry made beforehand shows that a refused load leaves the caller's map as it was.
  monitors[monitors::Back].caseId = "kept";
  const Message thrown =
      ThrownMessage([&] { Version() == 3 ? hdf::loadFileV3(nullptr, monitors) : hdf::loadFileV4(nullptr, monitors); });
  EXPECT_EQ(thrown.code, INVALID_FILE);
  EXPECT_EQ(thrown.origination, LoaderName());
  EXPECT_EQ(monitors.size(), 1u);
}

// Missing or odd items, each with the code it gets in format 3 and in format 4.
struct Format3And4OddItem {
  std::string name;
  std::string item;  // path of the item
  bool corrupt;      // false: left out
  MessageCode v3;
  MessageCode v4;
};

// NO_MESSAGE marks an item the format can do without. Timezone is the only row where the versions
// differ, as format 3 loads without it. The last part of each path must appear in the error
// message, so a new row has to name the item that the loader reports.
const Format3And4OddItem kOddItems[] = {
    {"NoCaseIdList", "/CaseIdList", false, H5_EXCEPTION_CAUGHT, H5_EXCEPTION_CAUGHT},
    {"CaseIdListNotText", "/CaseIdList", true, H5_EXCEPTION_CAUGHT, H5_EXCEPTION_CAUGHT},
    {"NoMonitorLabelList", "/MonitorLabelList", false, H5_EXCEPTION_CAUGHT, H5_EXCEPTION_CAUGHT},
    {"NoSampleRate", "/SI-000201/SampleRate", false, H5_EXCEPTION_CAUGHT, H5_EXCEPTION_CAUGHT},
    {"SampleRateAsText", "/SI-000201/SampleRate", true, H5_EXCEPTION_CAUGHT, H5_EXCEPTION_CAUGHT},
    {"NoAccelerometersEnabled", "/SI-000201/AccelerometersEnabled", false, H5_EXCEPTION_CAUGHT, H5_EXCEPTION_CAUGHT},
    {"NoCalibratedDataPopulated", "/SI-000201/CalibratedDataPopulated", false, NO_MESSAGE, NO_MESSAGE},
    {"NoCalibrationVersion", "/SI-000201/CalibrationVersion", false, H5_EXCEPTION_CAUGHT, H5_EXCEPTION_CAUGHT},
    {"DataModeAsNumber", "/SI-000201/DataMode", true, H5_EXCEPTION_CAUGHT, H5_EXCEPTION_CAUGHT},
    {"NoDecimationBypass", "/SI-000201/DecimationBypass", false, H5_EXCEPTION_CAUGHT, H5_EXCEPTION_CAUGHT},
    {"NoDecimationFactor", "/SI-000201/DecimationFactor", false, H5_EXCEPTION_CAUGHT, H5_EXCEPTION_CAUGHT},
    {"NoHardwareID", "/SI-000201/HardwareID", false, H5_EXCEPTION_CAUGHT, H5_EXCEPTION_CAUGHT},
    {"NoLocalTimeOffset", "/SI-000201/LocalTimeOffset", false, H5_EXCEPTION_CAUGHT, H5_EXCEPTION_CAUGHT},
    {"NoTimezone", "/SI-000201/Timezone", false, NO_MESSAGE, H5_EXCEPTION_CAUGHT},
    {"NoModuleID", "/SI-000201/ModuleID", false, H5_EXCEPTION_CAUGHT, H5_EXCEPTION_CAUGHT},
    {"NoRawDataPopulated", "/SI-000201/RawDataPopulated", false, NO_MESSAGE, NO_MESSAGE},
    {"NoRecordingMode", "/SI-000201/RecordingMode", false, H5_EXCEPTION_CAUGHT, H5_EXCEPTION_CAUGHT},
    {"NoTimeGood", "/SI-000201/TimeGood", false, H5_EXCEPTION_CAUGHT, H5_EXCEPTION_CAUGHT},
    {"NoVersionString3", "/SI-000202/VersionString3", false, H5_EXCEPTION_CAUGHT, H5_EXCEPTION_CAUGHT},
    {"NoTime", "/SI-000201/Time", false, H5_EXCEPTION_CAUGHT, H5_EXCEPTION_CAUGHT},
    {"EmptyTime", "/SI-000201/Time", true, H5_EXCEPTION_CAUGHT, H5_EXCEPTION_CAUGHT},
    {"NoCalibratedGyroscopes", "/SI-000202/Calibrated/Gyroscopes", false, H5_EXCEPTION_CAUGHT, H5_EXCEPTION_CAUGHT},
    {"NoCalibratedOrientation", "/SI-000201/Calibrated/Orientation", false, H5_EXCEPTION_CAUGHT, H5_EXCEPTION_CAUGHT},
    {"SensorGroupAsDataSet", "/SI-000202", true, H5_EXCEPTION_CAUGHT, H5_EXCEPTION_CAUGHT},
};

TEST_P(Format3And4Test, MissingOrOddItemsGetTheirMessage) {
  for (const auto& item : kOddItems) {
    SCOPED_TRACE(item.name);
    // Built anew for every row, so that exactly one item is missing or odd at a time.
    Recording recording = TwoUnits();
    if (item.corrupt) {
      recording.corrupt = {item.item};
    } else {
      recording.omit = {item.item};
    }
    const MessageCode expected = Version() == 3 ? item.v3 : item.v4;
    // An item that is not needed must leave both units loaded.
    if (expected == NO_MESSAGE) {
      EXPECT_EQ(Load(recording).size(), 2u);
      continue;
    }
    const Message thrown = LoadFailure(recording);
    EXPECT_EQ(thrown.code, expected);
    EXPECT_EQ(thrown.origination, LoaderName());
    // Takes the part after the last slash: /SI-000201/Calibrated/Orientation gives Orientation,
    // and /CaseIdList gives CaseIdList.
    const std::string leaf = item.item.substr(item.item.rfind('/') + 1);
    EXPECT_NE(thrown.specificMessage.find(leaf), std::string::npos) << thrown.specificMessage;
  }
}

// The generator names the two runs V3 and V4, so a failure shows the format it belongs to.
INSTANTIATE_TEST_SUITE_P(Versions, Format3And4Test, ::testing::Values(3, 4),
                         [](const ::testing::TestParamInfo<int>& info) { return "V" + std::to_string(info.param); });

}  // namespace
}  // namespace qumo::testing

namespace qumo::testing {
namespace {

// These tests change the file after it has been written and therefore call the loader themselves.
class Format3And4LayoutTest : public RecordingLoadTest {};

TEST_F(Format3And4LayoutTest, VariableLengthListsAreRead) {
  Recording recording;
  recording.format = 4;
  recording.units = {MakeUnit("SI-000501", "Lumbar"), MakeUnit("SI-000502", "Sternum")};
  const std::string path = folder_.File("variable.h5");
  WriteRecording(path, recording);
  {
    // The inner block closes the file, so that the changes are complete before it is opened again
    // for reading.
    H5::H5File file(path, H5F_ACC_RDWR);
    H5::Group root = file.openGroup("/");
    const hsize_t two[1] = {2};
    H5::StrType type(H5::PredType::C_S1, H5T_VARIABLE);
    // HDF5 does not create an attribute under a name already in use, so the existing list is
    // removed first.
    root.removeAttr("CaseIdList");
    // Variable-length strings are passed as an array of pointers, one for each element. The first
    // id is longer than nine characters, so the cut is tested for this layout as well.
    const char* caseIds[2] = {"SI-000501-long", "SI-000502"};
    root.createAttribute("CaseIdList", type, H5::DataSpace(1, two)).write(type, caseIds);
    root.removeAttr("MonitorLabelList");
    // Differs from the unit's own label, Lumbar. Finding the unit at the right foot proves that
    // the new list was the one read.
    const char* labels[2] = {"Right Foot", "Sternum"};
    root.createAttribute("MonitorLabelList", type, H5::DataSpace(1, two)).write(type, labels);
  }
  file_ = hdf::H5OpenFile(path, H5F_ACC_RDONLY);
  Monitors monitors;
  hdf::loadFileV4(file_, monitors);
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_EQ(monitors.at(monitors::RightFoot).caseId, "SI-000501");
  EXPECT_EQ(monitors.at(monitors::Sternum).caseId, "SI-000502");
}

TEST_F(Format3And4LayoutTest, TwoDimensionalTimeIsRefused) {
  Recording recording;
  recording.format = 3;
  recording.units = {MakeUnit("SI-000501", "Lumbar")};
  const std::string path = folder_.File("time.h5");
  WriteRecording(path, recording);
  {
    H5::H5File file(path, H5F_ACC_RDWR);
    file.unlink("/SI-000501/Time");
    // 5 x 2 holds the same ten values as a plain list of ten stamps, so the number of dimensions
    // is what the loader has to object to.
    const hsize_t dims[2] = {5, 2};
    const std::vector<std::uint64_t> stamps(10, 1000);
    file.createDataSet("/SI-000501/Time", H5::PredType::STD_U64LE, H5::DataSpace(2, dims))
        .write(stamps.data(), H5::PredType::NATIVE_UINT64);
  }
  file_ = hdf::H5OpenFile(path, H5F_ACC_RDONLY);
  Monitors monitors;
  const Message thrown = ThrownMessage([&] { hdf::loadFileV3(file_, monitors); });
  EXPECT_EQ(thrown.code, H5_EXCEPTION_CAUGHT);
  EXPECT_NE(thrown.specificMessage.find("Time"), std::string::npos) << thrown.specificMessage;
}

}  // namespace
}  // namespace qumo::testing
