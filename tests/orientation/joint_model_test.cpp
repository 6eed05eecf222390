/*
 * Pins the joint model's lookups: joint names in both directions, the offset from a sensor to a
 * joint, and the joints that follow from the sensor labels in a recording. The first three tests
 * call the lookups directly. The last two write still units to a temporary file, open it as a
 * monitor set and pass that to FindJointsInRecording. Expected values are literal tables, so a
 * changed offset or search order fails here.
 */
#include "orientation/joint_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "recording/monitor_set.h"
#include "support/expect_near.h"
#include "support/monitor_set_fixture.h"
#include "support/temp_directory.h"
#include "support/thrown_message.h"

namespace qumo::Kinovar {
namespace {

TEST(JointModel, NamesRoundTripAndOutOfRangeIsUnknown) {
  const std::vector<std::string> names = {"Ankle/Left", "Ankle/Right",   "Knee/Left",      "Knee/Right", "Hip/Left",
                                          "Hip/Right",  "Shoulder/Left", "Shoulder/Right", "Elbow/Left", "Elbow/Right",
                                          "Wrist/Left", "Wrist/Right",   "Neck/Middle",    "Back/Middle"};
  // The enumerator's number is the index into the list: value 2 must give "Knee/Left" and come
  // back as 2. Reordering the enumeration breaks this even if the names stay the same.
  for (int value = 0; value < 14; ++value) {
    EXPECT_EQ(JointToStr(static_cast<Joint>(value)), names[static_cast<std::size_t>(value)]);
    EXPECT_EQ(StrToJoint(names[static_cast<std::size_t>(value)]), static_cast<Joint>(value));
  }
  // Values just past either end, 14 and -1, give a fallback text instead of an exception.
  EXPECT_STREQ(JointToStr(static_cast<Joint>(14)), "Unknown");
  EXPECT_STREQ(JointToStr(static_cast<Joint>(-1)), "Unknown");
}

TEST(JointModel, UnknownNamesAreRefused) {
  // Matching is exact: a lower-case spelling, a leading space or a missing side is refused. The
  // fallback text "Unknown" is refused too, so it does not round-trip.
  for (const std::string text : {"Unknown", "", "ankle/left", " Ankle/Left", "Ankle"}) {
    const Message m = testing::ThrownMessage([&] { StrToJoint(text); });
    EXPECT_EQ(m.code, UNDEVELOPED_FUNCTIONALITY) << text;
    EXPECT_EQ(m.specificMessage, "Unexpected joint: " + text);
    EXPECT_EQ(m.origination, "qumo::Kinovar::StrToJoint(const std::string &s)");
  }
}

TEST(JointModel, SensorToJointOffsets) {
  struct Case {
    monitors::Location location;
    Joint joint;
    arma::vec expected;
  };
  // The offset depends on both location and joint: the lumbar sensor has one vector for the hip
  // and another for the back. Sides are not mirrored by one rule: the lower legs differ in the
  // sign of z, the upper arms are equal. A zero vector, as for the left foot and left knee, is an
  // ordinary result and no refusal.
  const std::vector<Case> cases = {
      {monitors::LeftFoot, AnkleLeft, {-0.1, 0.05, 0.0}},
      {monitors::LeftFoot, KneeLeft, {0.0, 0.0, 0.0}},
      {monitors::RightLowerLeg, KneeRight, {0.0, 0.31, 0.05}},
      {monitors::LeftLowerLeg, KneeLeft, {0.0, 0.31, -0.05}},
      {monitors::RightUpperLeg, HipRight, {0.0, 0.33, -0.05}},
      {monitors::LeftUpperArm, ElbowLeft, {0.0, -0.16, -0.04}},
      {monitors::RightUpperArm, ElbowRight, {0.0, -0.16, -0.04}},
      {monitors::RightHand, WristRight, {0.0, 0.05, -0.02}},
      {monitors::LumbarSpine, HipRight, {0.0, -0.12, 0.18}},
      {monitors::LumbarSpine, BackMiddle, {-0.12, 0.01, 0.0}},
      {monitors::Sternum, ShoulderLeft, {-0.132, 0.02, -0.179}},
      {monitors::Sternum, NeckMiddle, {0.0, 0.0, 0.0}},
      {monitors::Forehead, NeckMiddle, {-0.14, -0.22, 0.0}},
  };
  for (const Case& c : cases) {
    testing::ExpectNear(GetSensorToJoint(c.location, c.joint), c.expected, 0.0);
  }
}

TEST(JointModel, UnsupportedLocationsHaveNoOffsets) {
  for (monitors::Location location : {monitors::LeftAnkle, monitors::RightClavicle, monitors::LeftUpperElbow,
                                      monitors::Back, monitors::Occiput, monitors::Unknown}) {
    // The location alone is enough for a refusal: even the left ankle sensor is refused for the
    // left ankle joint.
    const Message m = testing::ThrownMessage([&] { GetSensorToJoint(location, AnkleLeft); });
    EXPECT_EQ(m.code, UNDEVELOPED_FUNCTIONALITY);
    EXPECT_EQ(m.specificMessage, "Assertion check failed.");
  }
}

TEST(JointModel, FindsJointsInFixedOrder) {
  struct Case {
    std::vector<std::string> labels;
    std::vector<Joint> expected;
  };
  // The result order does not follow the labels: the third case lists right before left, yet the
  // left knee and hip come first. A joint needs sensors on both of its sides, so lower legs and
  // lumbar without upper legs give neither knee nor hip. A lone sensor gives an empty list.
  const std::vector<Case> cases = {
      {{"Forehead", "Sternum", "Lumbar"}, {BackMiddle, NeckMiddle}},
      {{"Left Foot", "Right Foot", "Left Lower Leg", "Right Lower Leg", "Lumbar"}, {AnkleLeft, AnkleRight}},
      {{"Lumbar", "Right Upper Leg", "Left Upper Leg", "Right Lower Leg", "Left Lower Leg"},
       {KneeLeft, HipLeft, KneeRight, HipRight}},
      {{"Sternum", "Left Upper Arm", "Left Wrist", "Left Hand", "Right Upper Arm"},
       {ShoulderLeft, ElbowLeft, WristLeft, ShoulderRight}},
      {{"Lumbar"}, {}},
  };
  testing::TempDirectory folder;
  int file = 0;
  for (const Case& c : cases) {
    testing::Recording recording;
    int unit = 0;
    for (const std::string& label : c.labels) {
      recording.units.push_back(testing::StillUnit("SI-00000" + std::to_string(++unit), label, 256));
    }
    // The file counter runs on across cases, so each recording gets its own file in the shared
    // folder, while unit numbers restart.
    monitors::MonitorSet set(testing::WriteAndOpen(folder, "r" + std::to_string(++file) + ".h5", recording), nullptr,
                             nullptr);
    const std::vector<JointInfo> joints = FindJointsInRecording(set);
    // The loop below indexes the expected list by the size of the result, so a mismatch has to end
    // the test here.
    ASSERT_EQ(joints.size(), c.expected.size());
    for (std::size_t i = 0; i < joints.size(); ++i) {
      EXPECT_EQ(joints[i].joint, c.expected[i]);
      EXPECT_EQ(StrToJoint(JointToStr(joints[i].joint)), c.expected[i]);
    }
  }
}

TEST(JointModel, JointInfoCarriesTheTableLocations) {
  testing::TempDirectory folder;
  testing::Recording recording;
  recording.units = {testing::StillUnit("SI-000001", "Lumbar", 256), testing::StillUnit("SI-000002", "Sternum", 256)};
  monitors::MonitorSet set(testing::WriteAndOpen(folder, "r.h5", recording), nullptr, nullptr);
  const std::vector<JointInfo> joints = FindJointsInRecording(set);
  ASSERT_EQ(joints.size(), 1u);
  EXPECT_EQ(joints[0].proximal, monitors::LumbarSpine);
  EXPECT_EQ(joints[0].distal, monitors::Sternum);
}

}  // namespace
}  // namespace qumo::Kinovar
