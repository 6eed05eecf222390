/*
 * Checks the mapping between location values, their display texts, their codes and their body
 * sides, and the texts of sides and sensor types. One table drives the main test, which takes each
 * row through the lookups in both directions and counts the rows that have a code. That count is
 * compared with the label map, so the table and the map have to grow together. The remaining tests
 * pass values or strings outside the mapping and compare parts of the Message that is thrown.
 */
#include "recording/location.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/label_map.h"
#include "support/thrown_message.h"

namespace qumo::monitors {
namespace {

using qumo::testing::ThrownMessage;

// The side is compared only for rows with a code, because the side lookup takes the code string
// and not the location.
struct LocationRow {
  Location location;
  std::string text;
  std::string code;  // empty: the location has no code
  LocationSide side;
};

// In a row with an empty code the side is a filler that no assertion reads. Four of the 24 rows
// have no code.
const LocationRow kRows[] = {
    {LeftFoot, "Left Foot", "LEFT_FOOT", Left},
    {RightFoot, "Right Foot", "RIGHT_FOOT", Right},
    {LeftAnkle, "Left Ankle", "LEFT_ANKLE", Left},
    {RightAnkle, "Right Ankle", "RIGHT_ANKLE", Right},
    {LeftLowerLeg, "Left Lower Leg", "LEFT_LOWER_LEG", Left},
    {RightLowerLeg, "Right Lower Leg", "RIGHT_LOWER_LEG", Right},
    {LeftUpperLeg, "Left Upper Leg", "LEFT_UPPER_LEG", Left},
    {RightUpperLeg, "Right Upper Leg", "RIGHT_UPPER_LEG", Right},
    {LeftClavicle, "Left Clavicle", "LEFT_CLAVICLE", Left},
    {RightClavicle, "Right Clavicle", "RIGHT_CLAVICLE", Right},
    {LeftUpperArm, "Left Upper Arm", "LEFT_UPPER_ARM", Left},
    {RightUpperArm, "Right Upper Arm", "RIGHT_UPPER_ARM", Right},
    {LeftWrist, "Left Wrist", "LEFT_WRIST", Left},
    {RightWrist, "Right Wrist", "RIGHT_WRIST", Right},
    {LeftHand, "Left Hand", "LEFT_HAND", Left},
    {RightHand, "Right Hand", "RIGHT_HAND", Right},
    {LumbarSpine, "Lumbar Spine", "LUMBAR", Midline},
    {LeftUpperElbow, "Left Upper Elbow", "", Midline},
    {RightUpperElbow, "Right Upper Elbow", "", Midline},
    {Sternum, "Sternum", "STERNUM", Midline},
    {Forehead, "Forehead", "FOREHEAD", Midline},
    {Back, "Back", "", Midline},
    {Occiput, "Occiput", "BACK_OF_HEAD", Midline},
    {Unknown, "Unknown", "", Midline},
};

TEST(LocationTest, EveryLocationHasItsTextCodeAndSide) {
  int coded = 0;
  for (const auto& row : kRows) {
    // The loop runs the same assertions for each row, so the trace is what tells which location
    // failed.
    SCOPED_TRACE(row.text);
    EXPECT_EQ(GetLocationString(row.location), row.text);
    // A location without a code still has a display text. Its code lookup must throw, and the
    // message quotes that text rather than the numeric value.
    if (row.code.empty()) {
      const Message thrown = ThrownMessage([&] { GetLocationCodeFromLocation(row.location); });
      EXPECT_EQ(thrown.code, UNDEVELOPED_FUNCTIONALITY);
      EXPECT_EQ(thrown.origination, "qumo::monitors::GetLocationCodeFromLocation(Location loc)");
      EXPECT_EQ(thrown.specificMessage,
                "Tried to look up a location that is invalid or not yet implemented: '" + row.text + "'");
      continue;
    }
    ++coded;
    EXPECT_EQ(GetLocationCodeFromLocation(row.location), row.code);
    EXPECT_EQ(GetLocationFromLocationCode(row.code), row.location);
    // This overload takes the code string and returns the display text, so "LUMBAR" gives "Lumbar
    // Spine".
    EXPECT_EQ(GetLocationString(row.code), row.text);
    EXPECT_EQ(GetLocationSideFromLocationCode(row.code), row.side);
    EXPECT_TRUE(IsValidLocationCode(row.code));
  }
  // The codes of the locations are exactly the codes of the label map.
  EXPECT_EQ(static_cast<std::size_t>(coded), LabelMap::Instance()->codes.size());
}

TEST(LocationTest, OutOfRangeValuesFail) {
  // 24 equals the number of rows in kRows and must have no text. If a new location takes this
  // value, the number here has to move up with it.
  const Message location = ThrownMessage([] { GetLocationString(static_cast<Location>(24)); });
  EXPECT_EQ(location.code, UNDEVELOPED_FUNCTIONALITY);
  EXPECT_EQ(location.origination, "qumo::monitors::GetLocationString(qumo::monitors::Location location)");
  EXPECT_EQ(location.specificMessage, "Tried to calculate a location that is not yet implemented.");
  // The code lookup asks for the display text first.
  EXPECT_EQ(ThrownMessage([] { GetLocationCodeFromLocation(static_cast<Location>(-1)); }).origination,
            location.origination);

  const Message side = ThrownMessage([] { GetLocationSideString(static_cast<LocationSide>(3)); });
  EXPECT_EQ(side.code, UNDEVELOPED_FUNCTIONALITY);
  EXPECT_EQ(side.specificMessage, "Called with a location side for which no mapping existed.");

  const Message type = ThrownMessage([] { GetSensorTypeString(static_cast<SensorType>(6)); });
  EXPECT_EQ(type.code, UNDEVELOPED_FUNCTIONALITY);
  EXPECT_EQ(type.origination, "qumo::monitors::GetSensorTypeString(qumo::monitors::SensorType sensorType)");
}

// Both strings are near misses of the code LUMBAR, one in lower case and one with a leading space.
// Neither may match, so the lookup must not fold case or trim.
TEST(LocationTest, CodesAreComparedExactly) {
  ::testing::internal::CaptureStdout();
  const Message thrown = ThrownMessage([] { GetLocationFromLocationCode("lumbar"); });
  // The capture ends here, so only the output of the first failed lookup is searched for the
  // notice.
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(thrown.code, UNDEVELOPED_FUNCTIONALITY);
  EXPECT_EQ(thrown.specificMessage,
            "Tried to calculate a location code that is invalid or not yet implemented: 'lumbar'");
  EXPECT_NE(printed.find("Throwing Message."), std::string::npos);

  const Message side = ThrownMessage([] { GetLocationSideFromLocationCode(" LUMBAR"); });
  EXPECT_EQ(side.origination, "qumo::monitors::GetBodySideFromLocationCode(const std::string &locationCode)");
  EXPECT_EQ(side.specificMessage, "Tried to calculate a location code that is not yet implemented:  LUMBAR");
}

TEST(LocationTest, SideAndSensorTypeTexts) {
  EXPECT_EQ(GetLocationSideString(Left), "Left");
  EXPECT_EQ(GetLocationSideString(Right), "Right");
  EXPECT_EQ(GetLocationSideString(Midline), "Midline");
  // These texts also appear inside error messages that other tests compare, so a changed text
  // changes those messages too.
  const std::pair<SensorType, std::string> types[] = {{Accelerometer, "Accelerometer"},
                                                      {Gyroscope, "Gyroscope"},
                                                      {Magnetometer, "Magnetometer"},
                                                      {Orientation, "Orientation"},
                                                      {EarthAcceleration, "Earth Acceleration"},
                                                      {EarthRotationalVelocity, "Earth Rotational Velocity"}};
  for (const auto& [type, text] : types) {
    EXPECT_EQ(GetSensorTypeString(type), text);
  }
}

}  // namespace
}  // namespace qumo::monitors
