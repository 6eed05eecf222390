/*
 * Checks how a MonitorSet accepts or refuses a list of requirements for a given recording. A table
 * drives the main test: each case adjusts a base recording with a Lumbar and a Sternum unit,
 * declares its requirements, and states either the resulting valid locations or the code and text
 * of the refusal. A refusal must also appear in the output file. Two further tests cover the
 * warning for units with an errors group and the effect of declaring an empty list.
 */
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <functional>

#include "recording/monitor_set.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/monitor_set_fixture.h"
#include "support/thrown_message.h"

namespace qumo::monitors {
namespace {

using testing::Recording;
using testing::StillUnit;

// Asks for the accelerometer and the gyroscope only. The cases switch the further checks on in
// copies of this entry, one at a time, so that a refusal points to a single check.
Requirement Needs(Location location, bool optional = false) {
  Requirement requirement;
  requirement.location = location;
  requirement.optional = optional;
  requirement.accelerometer = true;
  requirement.gyroscope = true;
  return requirement;
}

// Only one of the two expectations is read: expectedValid when the code is NO_MESSAGE,
// expectedReason otherwise. The other one is left empty.
struct RequirementCase {
  const char* name;
  // Runs before the recording is written to its file. Index 0 is the Lumbar unit and index 1 the
  // Sternum unit.
  std::function<void(Recording&)> adjustRecording;
  std::vector<Requirement> requirements;
  MessageCode expectedCode;  // NO_MESSAGE: accepted
  const char* expectedReason;
  std::map<Location, bool> expectedValid;  // checked when accepted
};

std::vector<RequirementCase> Cases() {
  auto none = [](Recording&) {};
  Requirement exactRate = Needs(LumbarSpine);
  exactRate.exactSampleRate = true;
  exactRate.sampleRate = 100.0;
  Requirement rateRange = Needs(LumbarSpine);
  rateRange.sampleRateRange = true;
  rateRange.minSampleRate = 30.0;
  rateRange.maxSampleRate = 128.0;
  // Copied after the limits are set, so only the upper one differs. An upper limit of 128.0 is
  // accepted and 127.0 is refused for the same units, which places their rate at the limit itself
  // and shows that the limits belong to the range.
  Requirement rateRangeTooLow = rateRange;
  rateRangeTooLow.maxSampleRate = 127.0;
  Requirement lumbarRadio = Needs(LumbarSpine);
  lumbarRadio.radio = true;
  Requirement sternumRadio = Needs(Sternum);
  sternumRadio.radio = true;
  Requirement startTime = Needs(LumbarSpine);
  startTime.startTimeCheck = true;
  Requirement magnetometer = Needs(Sternum);
  magnetometer.magnetometer = true;
  // Copied after the magnetometer is asked for, so the two entries differ in nothing but being
  // optional.
  Requirement optionalMagnetometer = magnetometer;
  optionalMagnetometer.optional = true;
  return {
      {"all present",
       none,
       {Needs(LumbarSpine), Needs(Sternum)},
       NO_MESSAGE,
       "",
       {{LumbarSpine, true}, {Sternum, true}}},
      {"required location missing",
       none,
       {Needs(LeftFoot)},
       NEEDED_SENSOR_MISSING,
       "Required sensor location (Left Foot) is not part of the recording.",
       {}},
      {"optional location missing leaves no trace",
       none,
       {Needs(LeftFoot, true), Needs(Sternum)},
       NO_MESSAGE,
       "",
       {{Sternum, true}}},
      {"disabled magnetometer",
       [](Recording& r) { r.units[1].magnetometerEnabled = false; },
       {magnetometer},
       NEEDED_SENSOR_MISSING,
       "Sensor location (Sternum,SI-000002) does not have the magnetometer enabled.",
       {}},
      {"optional disabled magnetometer, later entry passes",
       [](Recording& r) { r.units[1].magnetometerEnabled = false; },
       {optionalMagnetometer, Needs(Sternum)},
       NO_MESSAGE,
       "",
       {{Sternum, true}}},
      {"optional disabled magnetometer stays invalid",
       [](Recording& r) { r.units[1].magnetometerEnabled = false; },
       {Needs(LumbarSpine), optionalMagnetometer},
       NO_MESSAGE,
       "",
       {{LumbarSpine, true}, {Sternum, false}}},
      {"wrong exact rate",
       none,
       {exactRate},
       INVALID_SAMPLE_RATE,
       "Sensor location (Lumbar Spine,SI-000001) does not have the required sample rate (100.0 Hz).",
       {}},
      {"rate range inclusive", none, {rateRange}, NO_MESSAGE, "", {{LumbarSpine, true}}},
      {"rate out of range",
       none,
       {rateRangeTooLow},
       INVALID_SAMPLE_RATE,
       "Sensor location (Lumbar Spine,SI-000001) sample rate is not in the required range (30.0-127.0 Hz).",
       {}},
      {"radio off",
       [](Recording& r) { r.units[0].wirelessProtocol = 0; },
       {lumbarRadio},
       UNSYNCHRONIZED_SENSORS,
       "Sensor location (Lumbar Spine,SI-000001) has wireless turned off.",
       {}},
      {"radio group differs",
       [](Recording& r) { r.units[1].wirelessGroup = 4; },
       {lumbarRadio, sternumRadio},
       UNSYNCHRONIZED_SENSORS,
       "Sensor location (Sternum,SI-000002) group code is different from other sensors.",
       {}},
      {"mesh channel differs",
       [](Recording& r) { r.units[1].meshChannel = 8; },
       {lumbarRadio, sternumRadio},
       UNSYNCHRONIZED_SENSORS,
       "Sensor location (Sternum,SI-000002) mesh channel is different from other sensors.",
       {}},
      {"streaming unit is not compared",
       [](Recording& r) {
         // The channel differs just as in the case before, where it is refused. Here the changed
         // protocol takes the unit out of the comparison.
         r.units[1].meshChannel = 8;
         r.units[1].wirelessProtocol = 2;
       },
       {lumbarRadio, sternumRadio},
       NO_MESSAGE,
       "",
       {{LumbarSpine, true}, {Sternum, true}}},
      {"start time before 2007-11-19",
       [](Recording& r) {
         // Counted in microseconds. This value is still refused, and the next case, one
         // microsecond later, is accepted, so a start has to lie after the limit and not on it.
         for (auto& unit : r.units) unit.startTime = 1195430400000000ULL;
       },
       {startTime},
       INVALID_TIMESTAMPS,
       "Sensor location (Lumbar Spine,SI-000001) has a start time before the sensor was manufactured.",
       {}},
      {"start time one microsecond later",
       [](Recording& r) {
         // Both units get the same start, so the case depends on the limit alone and not on a
         // difference between the units.
         for (auto& unit : r.units) unit.startTime = 1195430400000001ULL;
       },
       {startTime},
       NO_MESSAGE,
       "",
       {{LumbarSpine, true}}},
      {"errors group is a warning only",
       [](Recording& r) { r.units[0].errors = true; },
       {Needs(LumbarSpine)},
       NO_MESSAGE,
       "",
       {{LumbarSpine, true}}},
  };
}

TEST(CheckRequirementsTest, Cases) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Each case has its own folder, so the fixed file names below do not collide between cases.
    testing::TempDirectory folder;
    Recording recording;
    // The case IDs differ because the expected messages name the unit they refer to.
    recording.units = {StillUnit("SI-000001", "Lumbar", 256), StillUnit("SI-000002", "Sternum", 256)};
    c.adjustRecording(recording);
    const auto output = testing::CreateFile(folder, "output.h5");
    MonitorSet set(testing::WriteAndOpen(folder, "input.h5", recording), output, nullptr);
    if (c.expectedCode == NO_MESSAGE) {
      set.CheckRequirements(c.requirements);
      // The whole map is compared, which keeps two outcomes apart. An optional location without a
      // unit must be absent, while one whose unit fails a check must be present as false. When a
      // later entry for the same location passes, as in the case with the optional magnetometer
      // first, the value ends up true.
      EXPECT_EQ(set.validLocations, c.expectedValid);
    } else {
      const Message thrown = testing::ThrownMessage([&] { set.CheckRequirements(c.requirements); });
      EXPECT_EQ(thrown.code, c.expectedCode);
      EXPECT_EQ(thrown.specificMessage, c.expectedReason);
      // The failure is also recorded in the output file.
      output->flush(H5F_SCOPE_GLOBAL);
      const auto read = testing::OpenForReading(output->getFileName());
      // The group in the output file is named after the thrown message, so the path follows from
      // the message itself.
      EXPECT_EQ(testing::AttributeDouble(read, "/Messages/" + thrown.name, "count"), 1.0);
    }
    // The list is kept in full, also when it was refused. Later requests for data are judged
    // against it.
    EXPECT_EQ(set.requirements.size(), c.requirements.size());
  }
}

TEST(CheckRequirementsTest, ErrorsGroupWarnsOncePerEntry) {
  testing::TempDirectory folder;
  Recording recording;
  recording.units = {StillUnit("SI-000001", "Lumbar", 256)};
  recording.units[0].errors = true;
  const auto output = testing::CreateFile(folder, "output.h5");
  MonitorSet set(testing::WriteAndOpen(folder, "input.h5", recording), output, nullptr);
  // Both entries name the same unit. The warning is raised for each entry and not for each unit,
  // hence a count of 2, and the optional entry warns like the required one.
  set.CheckRequirements({Needs(LumbarSpine), Needs(LumbarSpine, true)});
  output->flush(H5F_SCOPE_GLOBAL);
  const auto read = testing::OpenForReading(output->getFileName());
  EXPECT_EQ(testing::AttributeDouble(read, "/Messages/ERRORS_IN_FILE", "count"), 2.0);
  // Occurrences are numbered from one with five digits, so this reads the first of the two.
  EXPECT_EQ(testing::AttributeString(read, "/Messages/ERRORS_IN_FILE/Occurrence00001", "specificMessage"),
            "Errors were detected in the recording for the sensor located at Lumbar Spine with case ID of SI-000001");
}

TEST(CheckRequirementsTest, EmptyListRefusesEveryRequest) {
  testing::TempDirectory folder;
  Recording recording;
  recording.units = {StillUnit("SI-000001", "Lumbar", 256)};
  // Neither an output file nor a details file is given, so the refusal below has to work without
  // them.
  MonitorSet set(testing::WriteAndOpen(folder, "input.h5", recording), nullptr, nullptr);
  set.CheckRequirements({Needs(LumbarSpine)});
  // A second call replaces the earlier list instead of adding to it. The accelerometer request
  // below was covered by the first list and must now be refused.
  set.CheckRequirements({});
  EXPECT_TRUE(set.validLocations.empty());
  EXPECT_EQ(testing::ThrownMessage([&] { set.GetSensorData(LumbarSpine, Accelerometer); }).code,
            ALGORITHM_REQUESTED_UNREQUIRED_SENSOR);
}

}  // namespace
}  // namespace qumo::monitors
