/*
 * Turns small descriptions of a recording into real HDF5 files, loads them as format 5 and checks
 * either the resulting map of monitors or the message thrown. The single tests mostly start from
 * the same two-unit recording, alter one thing and go through Load. Refusals go through
 * LoadFailure, which also requires the caller's map to come back untouched. One table covers items
 * that are left out, damaged or stored in another type, and a second covers how label, label ID
 * and case ID decide where a unit is placed. Data sets in the result are looked at while the
 * fixture still holds the file handle.
 */
#include "recording/recording_format_v5.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "recording_loading_fixture.h"
#include "support/log_capture.h"

namespace qumo::testing {
namespace {

using monitors::Location;

class Format5Test : public RecordingLoadTest {
 protected:
  // The units land at LumbarSpine and Sternum, so a test can disturb the first and still have an
  // untouched neighbour to compare with.
  static Recording TwoUnits() {
    Recording recording;
    recording.format = 5;
    recording.units = {MakeUnit("SI-000101", "Lumbar", "LUMBAR"), MakeUnit("SI-000102", "Sternum", "STERNUM")};
    return recording;
  }
};

TEST_F(Format5Test, LoadsEverySettingOfAUnit) {
  Recording recording = TwoUnits();
  RecordingUnit& unit = recording.units[0];
  // No two of these numbers are equal, so a loader that mixed up two fields would fail below.
  unit.hardwareId = 4242;
  unit.sampleRate = 200;
  unit.wirelessProtocol = 2;
  unit.wirelessGroup = 5;
  unit.meshChannel = 9;
  unit.wirelessChannel = 21;
  unit.timeZone = "Europe/Berlin";
  unit.startTime = 1600000000000000ULL;
  unit.samples = 401;
  unit.magnetometerEnabled = false;

  const Monitors monitors = Load(recording);
  ASSERT_EQ(monitors.size(), 2u);
  const monitors::Monitor& lumbar = monitors.at(monitors::LumbarSpine);
  EXPECT_EQ(lumbar.caseId, "SI-000101");
  EXPECT_EQ(lumbar.label, "Lumbar");
  EXPECT_EQ(lumbar.labelId, "LUMBAR");
  EXPECT_EQ(lumbar.location, monitors::LumbarSpine);
  EXPECT_EQ(lumbar.locationCode, "LUMBAR");
  EXPECT_EQ(lumbar.hardwareId, 4242);
  EXPECT_EQ(lumbar.sampleRate, 200.0);
  EXPECT_TRUE(lumbar.radioOn);
  // The protocol number is kept as the mode, and radioOn above follows from it being other than
  // zero.
  EXPECT_EQ(lumbar.mode, 2);
  EXPECT_EQ(lumbar.wirelessGroup, 5);
  EXPECT_EQ(lumbar.meshChannel, 9);
  EXPECT_EQ(lumbar.wirelessChannel, 21);
  EXPECT_TRUE(lumbar.accelerometersEnabled);
  EXPECT_TRUE(lumbar.gyroscopesEnabled);
  EXPECT_FALSE(lumbar.magnetometersEnabled);
  EXPECT_EQ(lumbar.timeZone, "Europe/Berlin");
  EXPECT_EQ(lumbar.startTime, 1600000000000000ULL);
  // The end is the stamp of the last sample, not one period after it: 401 samples at 200 Hz span
  // 400 intervals of 5000 microseconds, which makes 2000000.
  EXPECT_EQ(lumbar.endTime, 1600000000000000ULL + 2000000ULL);
  EXPECT_EQ(Rows(lumbar.timeDataSet), 401u);

  // Signals are opened, not read.
  ASSERT_EQ(lumbar.sensors.size(), 3u);
  // The map key and the sensor's own type must agree, since code may look at either.
  for (const auto& [type, sensor] : lumbar.sensors) {
    EXPECT_EQ(sensor.type, type);
    EXPECT_TRUE(sensor.data.is_empty());
    EXPECT_FALSE(sensor.loaded);
    EXPECT_FALSE(sensor.biasRemoved);
    // The row count comes from the file through the open handle, which is why it is 401 while the
    // data in memory is still empty.
    EXPECT_EQ(Rows(sensor.dataSet), 401u);
  }
  // A disabled signal has no entry at all, so callers must check for it before using at(), which
  // throws for a key that is absent.
  EXPECT_EQ(lumbar.sensors.count(monitors::Magnetometer), 0u);
  // Orientation counts as a sensor here although it is stored under /Processed; with the
  // accelerometer and gyroscope it makes up the three expected above.
  EXPECT_EQ(Columns(lumbar.sensors.at(monitors::Orientation).dataSet), 4u);

  // The second unit has its own settings, magnetometer included.
  const monitors::Monitor& sternum = monitors.at(monitors::Sternum);
  // All four signals are present because only the first unit had its magnetometer switched off.
  EXPECT_EQ(sternum.sensors.size(), 4u);
  // Nothing above sets the zone or protocol of this unit, so these are the defaults it was written
  // with; they also show that the first unit's values do not leak into it.
  EXPECT_EQ(sternum.timeZone, "America/Los_Angeles");
  EXPECT_EQ(sternum.mode, 1);
}

TEST_F(Format5Test, ProtocolZeroMeansNoRadio) {
  Recording recording = TwoUnits();
  // Zero is a valid protocol: the load succeeds and only the radio is reported as off. The values
  // 3 and -1 are refused in the table further down.
  recording.units[0].wirelessProtocol = 0;
  const Monitors monitors = Load(recording);
  EXPECT_FALSE(monitors.at(monitors::LumbarSpine).radioOn);
  EXPECT_EQ(monitors.at(monitors::LumbarSpine).mode, 0);
}

TEST_F(Format5Test, OnlyImuGroupsAreUnits) {
  Recording recording = TwoUnits();
  RecordingUnit button = MakeUnit("SI-000103", "Right Foot", "RIGHT_FOOT");
  // The label would give this unit a valid place, so only the sensor type can be the reason it is
  // missing.
  button.sensorType = "Button";
  RecordingUnit almost = MakeUnit("SI-000104", "Left Foot", "LEFT_FOOT");
  // Text that is merely the beginning of "IMU" is not enough.
  almost.sensorType = "IM";
  RecordingUnit longer = MakeUnit("SI-000105", "Forehead", "FOREHEAD");
  // Further text after "IMU" does not disqualify a unit, so the sensor type is not compared for
  // equality.
  longer.sensorType = "IMU v2";
  recording.units.push_back(button);
  recording.units.push_back(almost);
  recording.units.push_back(longer);
  // A data set lying directly among the unit groups must be passed over, not opened as a group.
  recording.extraDataSets = {"/Sensors/Notes"};
  const Monitors monitors = Load(recording);
  // The two original units and the one on the forehead.
  EXPECT_EQ(monitors.size(), 3u);
  EXPECT_EQ(monitors.count(monitors::RightFoot), 0u);
  EXPECT_EQ(monitors.count(monitors::LeftFoot), 0u);
  EXPECT_EQ(monitors.at(monitors::Forehead).caseId, "SI-000105");
}

TEST_F(Format5Test, NoImuUnitEmptiesTheMap) {
  Recording recording = TwoUnits();
  for (auto& unit : recording.units) {
    unit.sensorType = "Button";
  }
  // Load starts from an empty map and could not show this, so the map is filled by hand: the old
  // entry has to go, because a load replaces the contents instead of adding to them.
  Monitors monitors;
  monitors[monitors::Back].caseId = "old";
  hdf::ReadRecordingMetadata(Open(recording), monitors);
  EXPECT_TRUE(monitors.empty());
}

TEST_F(Format5Test, UnitsAreDecidedInNameOrder) {
  // Sock labels show the index each unit was given; groups are written in
  // the order below, but the decision sees them sorted by name.
  Recording recording;
  // Sorted by name the order is SI-C, SI-D, SS-A, SS-B, giving indices 0 to 3. Each label ID
  // occurs twice, so placing by label ID alone would put two units at one location; here the
  // labels decide.
  recording.units = {MakeUnit("SS-B", "Left Foot", "RIGHT_FOOT"), MakeUnit("SS-A", "Right Foot", "RIGHT_FOOT"),
                     MakeUnit("SI-C", "Sternum", "LEFT_FOOT"), MakeUnit("SI-D", "Lumbar", "LEFT_FOOT")};
  LogCapture log(1);
  const Monitors monitors = Load(recording);
  EXPECT_TRUE(log.Contains("For monitor 0 found location of 'STERNUM'"));
  EXPECT_TRUE(log.Contains("For monitor 1 found location of 'LUMBAR'"));
  EXPECT_TRUE(log.Contains("For monitor 2 found location of 'RIGHT_FOOT'"));
  EXPECT_TRUE(log.Contains("For monitor 3 found location of 'LEFT_FOOT'"));
  // SS-B is written first but decided last, at index 3, and still gets the foot its own label
  // names.
  EXPECT_EQ(monitors.at(monitors::LeftFoot).caseId, "SS-B");
  EXPECT_EQ(monitors.at(monitors::RightFoot).caseId, "SS-A");
}

TEST_F(Format5Test, StampWithTopBitSetIsZero) {
  Recording recording = TwoUnits();
  // The largest 64-bit value has its top bit set and is read as 0. The other stamps are kept, so
  // the end time is the last one, 7.
  recording.units[0].timeStamps = {std::numeric_limits<std::uint64_t>::max(), 5, 6, 7};
  recording.units[0].samples = 4;
  const Monitors monitors = Load(recording);
  EXPECT_EQ(monitors.at(monitors::LumbarSpine).startTime, 0u);
  EXPECT_EQ(monitors.at(monitors::LumbarSpine).endTime, 7u);
}

TEST_F(Format5Test, ErrorsGroupAndNonFiniteSamplesDoNotStopTheLoad) {
  Recording recording = TwoUnits();
  recording.units[0].errors = true;
  recording.units[0].samples = 3;
  // One row for each of the three samples. Loading only opens the signals, so the values that are
  // not finite must not matter at this stage.
  recording.units[0].accelerometer = {{0.0, 0.0, 9.81},
                                      {std::numeric_limits<double>::quiet_NaN(), 0.0, 9.81},
                                      {std::numeric_limits<double>::infinity(), 0.0, 9.81}};
  const Monitors monitors = Load(recording);
  EXPECT_EQ(monitors.size(), 2u);
  // Confirms that the group really was written, as the test would otherwise pass without trying
  // anything.
  EXPECT_TRUE(hdf::H5LinkExists(file_, "/Sensors/SI-000101/Errors"));
}

// One change to the two-unit recording and its outcome. Items are named by their full HDF5 path,
// attributes included.
struct Format5OddItem {
  std::string name;
  std::set<std::string> omit;
  std::set<std::string> corrupt;
  std::map<std::string, AttributeValue> attributes;
  MessageCode code;  // NO_MESSAGE: the recording loads
};

class Format5OddItemTest : public Format5Test, public ::testing::WithParamInterface<Format5OddItem> {};

TEST_P(Format5OddItemTest, GetsItsMessage) {
  const Format5OddItem& item = GetParam();
  Recording recording = TwoUnits();
  recording.omit = item.omit;
  recording.corrupt = item.corrupt;
  recording.attributes = item.attributes;
  if (item.code == NO_MESSAGE) {
    // Both units must be there: an odd item that is tolerated may not cost the recording a unit.
    EXPECT_EQ(Load(recording).size(), 2u);
    return;
  }
  const Message thrown = LoadFailure(recording);
  EXPECT_EQ(thrown.code, item.code);
  // The whole signature is compared as text, so changing the loader's parameters means changing
  // this string too. The load was started through ReadRecordingMetadata, which must pass the
  // message on with its origin intact.
  EXPECT_EQ(thrown.origination,
            "void qumo::hdf::loadFileV5(std::shared_ptr<H5::H5File> h5File, std::map<monitors::Location, "
            "monitors::Monitor> &monitors)");
  if (item.code == H5_EXCEPTION_CAUGHT) {
    // "function: detail" of the HDF5 failure, naming the item at fault.
    EXPECT_NE(thrown.specificMessage.find(": "), std::string::npos) << thrown.specificMessage;
    // A row expecting this code has to fill omit or corrupt, because begin() of an empty set must
    // not be dereferenced. The rows with a bad protocol value fill neither, and expect
    // INVALID_FILE.
    const std::string path = item.omit.empty() ? *item.corrupt.begin() : *item.omit.begin();
    // Only the last part of the path is searched for: "/Sensors/SI-000101/Time" gives "Time", and
    // "/Sensors" gives "Sensors".
    const std::string leaf = path.substr(path.rfind('/') + 1);
    EXPECT_NE(thrown.specificMessage.find(leaf), std::string::npos) << thrown.specificMessage;
  }
}

// Belongs to the first unit of TwoUnits; the case ID in it must stay the same as the one given
// there.
const std::string kConfig = "/Sensors/SI-000101/Configuration";

// A fault in either unit fails the whole load. Two attributes may be absent: the mesh channel and
// the time zone offset. The zone text is needed only when the offset exists, so leaving out the
// text alone fails while leaving out both loads. Numbers may be stored as another number type,
// such as a hardware ID of 12.0, but not as text, and labels may be variable-length text. A
// protocol that is readable but out of range is INVALID_FILE, not an HDF5 failure.
INSTANTIATE_TEST_SUITE_P(
    Items, Format5OddItemTest,
    ::testing::Values(
        Format5OddItem{"NoSensorsGroup", {"/Sensors"}, {}, {}, H5_EXCEPTION_CAUGHT},
        Format5OddItem{"NoProcessedGroup", {"/Processed"}, {}, {}, H5_EXCEPTION_CAUGHT},
        Format5OddItem{"NoSensorType", {"/Sensors/SI-000101/Sensor Type"}, {}, {}, H5_EXCEPTION_CAUGHT},
        Format5OddItem{"SensorTypeNotText", {}, {"/Sensors/SI-000101/Sensor Type"}, {}, H5_EXCEPTION_CAUGHT},
        Format5OddItem{"NoConfiguration", {kConfig}, {}, {}, H5_EXCEPTION_CAUGHT},
        Format5OddItem{"ConfigurationNotAGroup", {}, {kConfig}, {}, H5_EXCEPTION_CAUGHT},
        Format5OddItem{"NoLabel0", {kConfig + "/Label 0"}, {}, {}, H5_EXCEPTION_CAUGHT},
        Format5OddItem{"NoHardwareId", {kConfig + "/Hardware ID"}, {}, {}, H5_EXCEPTION_CAUGHT},
        Format5OddItem{"NoLabel1", {kConfig + "/Label 1"}, {}, {}, H5_EXCEPTION_CAUGHT},
        Format5OddItem{"SampleRateAsText", {}, {kConfig + "/Sample Rate"}, {}, H5_EXCEPTION_CAUGHT},
        Format5OddItem{"NoWirelessProtocol", {kConfig + "/Wireless Protocol"}, {}, {}, H5_EXCEPTION_CAUGHT},
        Format5OddItem{
            "WirelessProtocol3", {}, {}, {{kConfig + "/Wireless Protocol", AttributeValue::Int32(3)}}, INVALID_FILE},
        Format5OddItem{"WirelessProtocolNegative",
                       {},
                       {},
                       {{kConfig + "/Wireless Protocol", AttributeValue::Int32(-1)}},
                       INVALID_FILE},
        Format5OddItem{"NoWirelessGroup", {kConfig + "/Wireless Group"}, {}, {}, H5_EXCEPTION_CAUGHT},
        Format5OddItem{"NoMeshChannel", {kConfig + "/Wireless Mesh Channel"}, {}, {}, NO_MESSAGE},
        Format5OddItem{"NoWirelessChannel", {kConfig + "/Wireless Channel"}, {}, {}, H5_EXCEPTION_CAUGHT},
        Format5OddItem{"GyroscopeFlagAsText", {}, {kConfig + "/Gyroscope Enabled"}, {}, H5_EXCEPTION_CAUGHT},
        Format5OddItem{"NoTimezoneOffset", {kConfig + "/Timezone Offset"}, {}, {}, NO_MESSAGE},
        Format5OddItem{"OffsetWithoutTimezone", {kConfig + "/Timezone"}, {}, {}, H5_EXCEPTION_CAUGHT},
        Format5OddItem{"NoTimezoneAtAll", {kConfig + "/Timezone", kConfig + "/Timezone Offset"}, {}, {}, NO_MESSAGE},
        Format5OddItem{"LabelsAsVariableText",
                       {},
                       {},
                       {{kConfig + "/Label 0", AttributeValue::VariableText("Lumbar")},
                        {kConfig + "/Label 1", AttributeValue::VariableText("LUMBAR")}},
                       NO_MESSAGE},
        Format5OddItem{
            "HardwareIdAsDouble", {}, {}, {{kConfig + "/Hardware ID", AttributeValue::Double(12.0)}}, NO_MESSAGE},
        Format5OddItem{"NoAccelerometerDataSet", {"/Sensors/SI-000101/Accelerometer"}, {}, {}, H5_EXCEPTION_CAUGHT},
        Format5OddItem{"NoMagnetometerDataSet", {"/Sensors/SI-000102/Magnetometer"}, {}, {}, H5_EXCEPTION_CAUGHT},
        Format5OddItem{"NoOrientationGroup", {"/Processed/SI-000102"}, {}, {}, H5_EXCEPTION_CAUGHT},
        Format5OddItem{"NoOrientation", {"/Processed/SI-000101/Orientation"}, {}, {}, H5_EXCEPTION_CAUGHT},
        Format5OddItem{"NoTime", {"/Sensors/SI-000101/Time"}, {}, {}, H5_EXCEPTION_CAUGHT},
        Format5OddItem{"EmptyTime", {}, {"/Sensors/SI-000101/Time"}, {}, H5_EXCEPTION_CAUGHT}),
    [](const ::testing::TestParamInfo<Format5OddItem>& info) { return info.param.name; });

TEST_F(Format5Test, MissingOptionalItemsGiveDefaults) {
  Recording recording = TwoUnits();
  // The table only checks that such recordings load; this test looks at the values they end up
  // with.
  recording.omit = {kConfig + "/Wireless Mesh Channel", kConfig + "/Timezone Offset"};
  const Monitors monitors = Load(recording);
  EXPECT_EQ(monitors.at(monitors::LumbarSpine).meshChannel, 0);
  // The zone text is there, but without the offset it is not read.
  EXPECT_EQ(monitors.at(monitors::LumbarSpine).timeZone, "");
}

TEST_F(Format5Test, AttributeHoldingSeveralValuesIsRefused) {
  // The file has to be altered between writing and loading, which Open does not allow for, so its
  // steps are done by hand here.
  const std::string path = folder_.File("array.h5");
  WriteRecording(path, TwoUnits());
  // Rewrite one integer as an array of three: it must not be read into one value's room.
  {
    // The inner block closes the writable handles before the file is opened again for loading.
    H5::H5File file(path, H5F_ACC_RDWR);
    H5::Group config = file.openGroup(kConfig);
    // HDF5 does not create an attribute under a name already in use, so the old one is removed
    // first.
    config.removeAttr("Hardware ID");
    const hsize_t three[1] = {3};
    const std::int32_t values[3] = {1, 2, 3};
    // Reading an attribute delivers all of its elements, here 12 bytes where a single 32-bit value
    // has room for 4.
    config.createAttribute("Hardware ID", H5::PredType::NATIVE_INT32, H5::DataSpace(1, three))
        .write(H5::PredType::NATIVE_INT32, values);
  }
  Monitors monitors;
  file_ = hdf::H5OpenFile(path, H5F_ACC_RDONLY);
  EXPECT_EQ(ThrownMessage([&] { hdf::loadFileV5(file_, monitors); }).code, H5_EXCEPTION_CAUGHT);
}

TEST_F(Format5Test, EmptyHandleIsRefused) {
  Monitors monitors;
  // The loader is called directly, and its code differs from that of ReadRecordingMetadata, which
  // answers an empty handle with INVALID_ARGUMENT.
  const Message thrown = ThrownMessage([&] { hdf::loadFileV5(nullptr, monitors); });
  EXPECT_EQ(thrown.code, INVALID_FILE);
  EXPECT_EQ(thrown.specificMessage, "Assertion check failed.");
}

}  // namespace
}  // namespace qumo::testing

namespace qumo::testing {
namespace {

// One set of units and where they should end up. The expected map is compared only when failure is
// NO_MESSAGE.
struct DecisionRow {
  std::string name;
  // Each entry has the form CODE=label and gives a location code a new label.
  std::vector<std::string> labelArguments;
  // caseId, label, labelId of each unit.
  std::vector<std::array<std::string, 3>> units;
  // caseId expected at each location, when the load succeeds.
  std::map<monitors::Location, std::string> expected;
  MessageCode failure;
};

class Format5DecisionTest : public RecordingLoadTest, public ::testing::WithParamInterface<DecisionRow> {};

TEST_P(Format5DecisionTest, PlacesTheUnits) {
  const DecisionRow& row = GetParam();
  // The label map is shared by the whole process, so this must come before the load. The fixture
  // resets it around each test, which keeps one row's labels out of the next.
  LabelMap::ParseCommandLineParameters(row.labelArguments);
  Recording recording;
  for (const auto& [caseId, label, labelId] : row.units) {
    recording.units.push_back(MakeUnit(caseId, label, labelId));
  }
  if (row.failure != NO_MESSAGE) {
    EXPECT_EQ(LoadFailure(recording).code, row.failure);
    return;
  }
  const Monitors monitors = Load(recording);
  // Reducing the result to location and case ID lets one comparison catch missing, surplus and
  // misplaced units.
  std::map<monitors::Location, std::string> placed;
  for (const auto& [location, unit] : monitors) {
    EXPECT_EQ(unit.location, location);
    // The code follows from the location decided on, not from the stored label ID: a unit with the
    // ID "my unit" placed at RightWrist must carry the code of RightWrist.
    EXPECT_EQ(unit.locationCode, monitors::GetLocationCodeFromLocation(location));
    placed[location] = unit.caseId;
  }
  EXPECT_EQ(placed, row.expected);
}

using monitors::LeftFoot;
using monitors::LumbarSpine;
using monitors::RightFoot;
using monitors::RightWrist;
using monitors::Sternum;

// A known code in the label ID beats the label, so "Right Foot" with LUMBAR goes to LumbarSpine;
// with the unknown ID "my unit" the label decides. Once LUMBAR is relabelled "Low Back", a unit
// still labelled "Lumbar" is dropped. The rows that drop a unit keep a second one, showing that
// the load goes on without it. Two units reaching one location, one by label and one by code, fail
// the whole load instead.
INSTANTIATE_TEST_SUITE_P(
    Rows, Format5DecisionTest,
    ::testing::Values(
        DecisionRow{"CodeWins", {}, {{"A", "Right Foot", "LUMBAR"}}, {{LumbarSpine, "A"}}, NO_MESSAGE},
        DecisionRow{"FreeTextLabelId", {}, {{"A", "", "Sternum"}}, {{Sternum, "A"}}, NO_MESSAGE},
        DecisionRow{"LabelWhenLabelIdUnknown", {}, {{"A", "Right Arm", "my unit"}}, {{RightWrist, "A"}}, NO_MESSAGE},
        DecisionRow{"CustomisedCodeByNewLabel",
                    {"LUMBAR=Low Back"},
                    {{"A", "Low Back", "LUMBAR"}},
                    {{LumbarSpine, "A"}},
                    NO_MESSAGE},
        DecisionRow{"CustomisedCodeOldLabelDropped",
                    {"LUMBAR=Low Back"},
                    {{"A", "Lumbar", "LUMBAR"}, {"B", "Sternum", "STERNUM"}},
                    {{Sternum, "B"}},
                    NO_MESSAGE},
        DecisionRow{"Socks",
                    {},
                    {{"SS-1", "Left Foot", "RIGHT_FOOT"},
                     {"SS-2", "Right Foot", "RIGHT_FOOT"},
                     {"SI-3", "Lumbar", "LEFT_FOOT"},
                     {"SI-4", "Sternum", "LEFT_FOOT"}},
                    {{LeftFoot, "SS-1"}, {RightFoot, "SS-2"}, {LumbarSpine, "SI-3"}, {Sternum, "SI-4"}},
                    NO_MESSAGE},
        DecisionRow{"UnknownLabelDropped",
                    {},
                    {{"A", "Lumbar", ""}, {"B", "Elsewhere", "nothing"}},
                    {{LumbarSpine, "A"}},
                    NO_MESSAGE},
        DecisionRow{"LabelIdWithBlankDropped",
                    {},
                    {{"A", "Lumbar", "LUMBAR "}, {"B", "Sternum", ""}},
                    {{Sternum, "B"}},
                    NO_MESSAGE},
        DecisionRow{
            "DuplicateLocationRefused", {}, {{"A", "Lumbar", ""}, {"B", "x", "LUMBAR"}}, {}, DUPLICATE_SENSOR_LABELS}),
    [](const ::testing::TestParamInfo<DecisionRow>& info) { return info.param.name; });

}  // namespace
}  // namespace qumo::testing
