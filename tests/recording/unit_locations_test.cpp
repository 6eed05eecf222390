/*
 * Checks how a unit's label ID and label decide its location, and how a list of units becomes a
 * map keyed by location. A table of cases runs single decisions through
 * GetLocationFromMonitorIndex, and separate tests pin the exact error texts, the log lines and the
 * result of PlaceUnitsByLocation. The label map is state shared by the whole process, so each test
 * resets it before its first lookup.
 */
#include "recording/unit_locations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/label_map.h"
#include "support/log_capture.h"
#include "support/thrown_message.h"

namespace qumo::monitors {
namespace {

using qumo::testing::ThrownMessage;

// All three parameters are strings, so swapped arguments would still compile. The location and
// locationCode fields keep their defaults here; PlaceUnitsByLocation fills them in.
Monitor Unit(const std::string& caseId, const std::string& labelId, const std::string& label) {
  Monitor unit;
  unit.caseId = caseId;
  unit.labelId = labelId;
  unit.label = label;
  return unit;
}

struct DecisionCase {
  std::string name;
  // Entries such as "LUMBAR=Low Back" make the default label "Lumbar" stop matching that code. The
  // "+=" form ties a further label to a code, and "Sensor 7" then matches "sensor 7" whatever the
  // letter case.
  std::vector<std::string> labelArguments;
  std::vector<Monitor> units;
  // Signed, so that a case can pass -1.
  int index;
  Location expected;  // when `failure` is NO_MESSAGE
  MessageCode failure;
};

class LocationDecisionTest : public ::testing::TestWithParam<DecisionCase> {
 protected:
  // Resetting on both sides drops labels left by earlier tests and keeps a case's own customised
  // labels from reaching later ones.
  void SetUp() override { LabelMap::Reset(); }
  void TearDown() override { LabelMap::Reset(); }
};

TEST_P(LocationDecisionTest, DecidesOneUnit) {
  const DecisionCase& c = GetParam();
  LabelMap::ParseCommandLineParameters(c.labelArguments);
  if (c.failure == NO_MESSAGE) {
    EXPECT_EQ(GetLocationFromMonitorIndex(c.units, c.index), c.expected);
  } else {
    // Only the message code is compared here, so the Unknown in the failing rows is a filler.
    EXPECT_EQ(ThrownMessage([&] { GetLocationFromMonitorIndex(c.units, c.index); }).code, c.failure);
  }
}

// Two units share each foot's label ID, so the label is tried first. Unit 0 has RIGHT_FOOT but
// "Left Foot" and resolves to LeftFoot; unit 1's "x" names no place, so its label ID decides; unit
// 3 goes to LumbarSpine although its ID says LEFT_FOOT.
const std::vector<Monitor> kSocks = {Unit("SS-1", "RIGHT_FOOT", "Left Foot"), Unit("SS-2", "RIGHT_FOOT", "x"),
                                     Unit("SI-3", "LEFT_FOOT", "Right Foot"), Unit("SI-4", "LEFT_FOOT", "Lumbar")};
// Unit 0 is the same as in kSocks, but with three units on RIGHT_FOOT its label is ignored and the
// label ID gives RightFoot.
const std::vector<Monitor> kThreeRights = {Unit("SS-1", "RIGHT_FOOT", "Left Foot"), Unit("SS-2", "RIGHT_FOOT", "x"),
                                           Unit("SI-3", "RIGHT_FOOT", "x"), Unit("SI-4", "LEFT_FOOT", "x"),
                                           Unit("SI-5", "LEFT_FOOT", "x")};

// Each row's name becomes part of the test's name, so it must be unique and free of blanks. An
// unknown label ID falls through to the label, whereas "LUMBAR " with its trailing blank throws
// even though the label "Lumbar" would match.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocationDecisionTest,
    ::testing::Values(
        DecisionCase{"CodeWinsOverLabel", {}, {Unit("A", "LUMBAR", "Right Foot")}, 0, LumbarSpine, NO_MESSAGE},
        DecisionCase{"CustomisedCodeFollowsNewLabel",
                     {"LUMBAR=Low Back"},
                     {Unit("A", "LUMBAR", "Low Back")},
                     0,
                     LumbarSpine,
                     NO_MESSAGE},
        DecisionCase{"CustomisedCodeLosesDefaultLabel",
                     {"LUMBAR=Low Back"},
                     {Unit("A", "LUMBAR", "Lumbar")},
                     0,
                     Unknown,
                     INVALID_LOCATION_CODE},
        DecisionCase{"FreeTextLabelIdThroughMap", {}, {Unit("A", "Sternum", "")}, 0, Sternum, NO_MESSAGE},
        DecisionCase{"LabelWhenLabelIdUnknown", {}, {Unit("A", "my sensor", "Right Arm")}, 0, RightWrist, NO_MESSAGE},
        DecisionCase{
            "UserLabelMappedWithS", {"LEFT_ANKLE+=Sensor 7"}, {Unit("A", "", "sensor 7")}, 0, LeftAnkle, NO_MESSAGE},
        DecisionCase{"NothingMatches", {}, {Unit("A", "foo", "bar")}, 0, Unknown, INVALID_LOCATION_CODE},
        DecisionCase{"LabelIdWithTrailingBlank", {}, {Unit("A", "LUMBAR ", "Lumbar")}, 0, Unknown, INVALID_ARGUMENT},
        DecisionCase{"SockUsesLabel", {}, kSocks, 0, LeftFoot, NO_MESSAGE},
        DecisionCase{"SockLabelWithoutLocationFallsBack", {}, kSocks, 1, RightFoot, NO_MESSAGE},
        DecisionCase{"SockOtherFoot", {}, kSocks, 2, RightFoot, NO_MESSAGE},
        DecisionCase{"SockLabelOfAnotherPlace", {}, kSocks, 3, LumbarSpine, NO_MESSAGE},
        DecisionCase{"ThreeRightFeetAreNoSocks", {}, kThreeRights, 0, RightFoot, NO_MESSAGE},
        DecisionCase{"IndexPastTheEnd", {}, {Unit("A", "LUMBAR", "")}, 1, Unknown, INVALID_ARGUMENT},
        DecisionCase{"NegativeIndex", {}, {Unit("A", "LUMBAR", "")}, -1, Unknown, INVALID_ARGUMENT}),
    [](const ::testing::TestParamInfo<DecisionCase>& info) { return info.param.name; });

TEST(LocationDecisionText, NamesTheUnitAndBothTexts) {
  LabelMap::Reset();
  const Message thrown = ThrownMessage([] { GetLocationFromMonitorIndex({Unit("SI-9", "foo", "bar")}, 0); });
  EXPECT_EQ(thrown.code, INVALID_LOCATION_CODE);
  // The origin is the inner function that throws, not the one called here, and it is compared with
  // its whole signature, so changing that text breaks this test.
  EXPECT_EQ(thrown.origination, "qumo::monitors::GetMonitorLocation(const monitors::Monitor &monitor)");
  EXPECT_EQ(thrown.specificMessage,
            "The specified location code for the monitor with case ID of 'SI-9' was not found.It could not be "
            "determined from the labelId 'foo' or the label 'bar'.");
}

TEST(LocationDecisionText, SockCaseIsWarned) {
  LabelMap::Reset();
  // The capture has to exist before the call whose log lines it checks.
  testing::LogCapture log(1);
  EXPECT_EQ(GetLocationFromMonitorIndex(kSocks, 0), LeftFoot);
  EXPECT_TRUE(log.Contains("This appears to be a sock with the duplicate label Ids"));
  EXPECT_TRUE(log.Contains("For monitor 0 found location of 'LEFT_FOOT'"));
}

TEST(PlaceUnitsByLocationTest, LeavesOutUnlocatedUnitsAndKeysByLocation) {
  LabelMap::Reset();
  std::vector<Monitor> units = {Unit("A", "", "Lumbar"), Unit("B", "", "unknown place"), Unit("C", "RIGHT_FOOT", "")};
  std::map<Location, Monitor> monitors;
  // This entry is gone afterwards: two located units give a size of 2, so the map is replaced
  // rather than added to.
  monitors[Back] = Unit("old", "", "");
  testing::LogCapture log(1);
  PlaceUnitsByLocation(units, monitors, "loader");
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_EQ(monitors.at(LumbarSpine).caseId, "A");
  // Unit A came with a label only, so its code was derived from the location found.
  EXPECT_EQ(monitors.at(LumbarSpine).locationCode, "LUMBAR");
  EXPECT_EQ(monitors.at(LumbarSpine).location, LumbarSpine);
  EXPECT_EQ(monitors.at(RightFoot).caseId, "C");
  // One unlocated unit is expected to log this line twice.
  EXPECT_EQ(log.Count("Monitor B has an invalid location code. Continuing on"), 2);
  EXPECT_TRUE(log.Contains("Leaving loader"));
}

// The refusal names the two sensors and what put both at one location:
// their labels, or a label identifier where a sensor has no label.
TEST(PlaceUnitsByLocationTest, TwoUnitsAtOneLocationAreRefusedNamingBoth) {
  struct Case {
    std::string name;
    std::vector<Monitor> units;
    // The part of the message that varies. A text shared by both sensors is written once;
    // differing texts are each paired with their own sensor.
    std::string named;
  };
  const Case cases[] = {
      {"one label",
       {Unit("SI-000101", "", "Left Ankle"), Unit("SI-000102", "", "Left Ankle")},
       "'Left Ankle' on SI-000101 and SI-000102"},
      {"a label and a label identifier",
       {Unit("A", "", "Lumbar"), Unit("B", "LUMBAR", "")},
       "'Lumbar' on A and 'LUMBAR' on B"},
  };
  for (const Case& refused : cases) {
    SCOPED_TRACE(refused.name);
    LabelMap::Reset();
    std::vector<Monitor> units = refused.units;
    std::map<Location, Monitor> monitors;
    monitors[Back] = Unit("old", "", "");
    const Message thrown = ThrownMessage([&] { PlaceUnitsByLocation(units, monitors, "loader name"); });
    EXPECT_EQ(thrown.code, DUPLICATE_SENSOR_LABELS);
    // The third argument of PlaceUnitsByLocation is reported as the message's origin.
    EXPECT_EQ(thrown.origination, "loader name");
    EXPECT_EQ(thrown.specificMessage,
              "Assertion check failed. Two sensors are at one location: " + refused.named + ".");
    // A refused recording leaves what the caller held.
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors.begin()->second.caseId, "old");
  }
}

}  // namespace
}  // namespace qumo::monitors

namespace qumo {
namespace {

// A default unit gives false, but a code with a trailing blank throws INVALID_ARGUMENT instead, so
// a caller has to expect both outcomes.
TEST(MonitorHasValidLocationCodeTest, UnitLocationCodeIsCheckedLikeAnyCode) {
  LabelMap::Reset();
  monitors::Monitor monitor;
  EXPECT_FALSE(MonitorHasValidLocationCode(monitor));
  monitor.locationCode = "LUMBAR";
  EXPECT_TRUE(MonitorHasValidLocationCode(monitor));
  monitor.locationCode = "LUMBAR ";
  EXPECT_EQ(testing::ThrownMessage([&] { MonitorHasValidLocationCode(monitor); }).code, INVALID_ARGUMENT);
}

}  // namespace
}  // namespace qumo
