// The SiteCheck program run as a child process on three sensors turning at
// known rates (Left Wrist 2 rad/s, Right Wrist 1 rad/s, Lumbar Spine
// 0.3 rad/s, at 1 Hz): the detected location against -x, the duration
// against its closed form, the requirement checks, and the code tables
// against the library's writers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application_run_fixture.h"
#include "foundation/message.h"
#include "metrics/metric_code_table.h"
#include "support/build_variant.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_limb_movement.h"
#include "support/motion_simulator_output.h"
#include "support/recording_writer.h"

namespace qumo {
namespace {

using testing::AttributeString;
using testing::Contains;
using testing::DataSetDoubles;
using testing::MessageCount;
using testing::OpenForReading;
using testing::PathExists;
using testing::ReadWholeFile;
using testing::RunResult;

// Group of the detector's results in the details file. Its presence also serves as the sign that
// the detector ran.
const std::string kDetection = "/Algorithms/Location Detection";

// Frequency and axis are the same for the three sensors, so only the rotation rate ranks them:
// Left Wrist is the most active and Lumbar Spine the least. The expected locations and messages
// below depend on that order.
testing::LimbMovementSettings ThreeTurningSensors() {
  testing::LimbMovementSettings settings;
  for (const auto& [site, rate] :
       std::vector<std::pair<testing::SensorSite, double>>{{testing::SensorSite::LeftWrist, 2.0},
                                                           {testing::SensorSite::RightWrist, 1.0},
                                                           {testing::SensorSite::LumbarSpine, 0.3}}) {
    testing::LimbMovement movement;
    movement.site = site;
    movement.rotationRate = rate;
    movement.rotationFrequency = 1.0;
    movement.rotationAxis = 0;
    settings.sensors.push_back(movement);
  }
  return settings;
}

// SetUp runs before each test, so every test starts with its own three.h5 and can add further
// recordings beside it.
class SiteCheckProgram : public testing::ApplicationRunTest {
 protected:
  void SetUp() override {
    const testing::SimulatedRecording simulation = testing::SimulateLimbMovement(ThreeTurningSensors());
    const std::vector<std::uint64_t>& stamps = simulation.sensors.front().timeStamps;
    // Stamps are in microseconds, hence the factor 1e-6. The difference is taken on the integers
    // before the conversion, so no digits are lost to large absolute stamps. It spans first to
    // last sample: 1281 samples at 128 Hz would give 10 s, not 1281/128 s. The first sensor's
    // stamps stand for the whole recording.
    recordingSeconds_ = static_cast<double>(stamps.back() - stamps.front()) * 1e-6;
    testing::WriteRecording(File("three.h5"), testing::ToRecording(simulation));
  }

  // This overload hides the base class's RunProgram, so the call inside must be qualified;
  // unqualified, the name would find only this one-argument version and not compile.
  RunResult RunProgram(std::vector<std::string> words) const {
    return ApplicationRunTest::RunProgram(testing::ProgramPath("SiteCheck"), words);
  }

  // First to last sample of the recording, s.
  double recordingSeconds_ = 0.0;
};

TEST_F(SiteCheckProgram, TheDetectedLocationAgainstTheExpectedOne) {
  struct Case {
    std::string name;
    std::vector<std::string> words;
    int status;
    // Selects which of two marks the details file must carry, finishedProcessing or
    // errorDuringProcessing, and whether the output file holds a duration.
    bool finished;
    // Occurrences in each file, by message name.
    std::vector<std::pair<std::string, double>> messages;
  };
  const std::string wrongLocation =
      "The most active sensor location during this recording was found to be Left Wrist, but was expected at Right "
      "Wrist";
  for (const Case& run : {
           Case{"no expectation", {}, 0, true, {}},
           Case{"expected where detected", {"-x", "LEFT_WRIST"}, 0, true, {}},
           Case{"expected elsewhere", {"-x", "RIGHT_WRIST"}, 1, false, {{"WRONG_SENSOR_LOCATION", 1.0}}},
           Case{"no location code",
                {"-x", "WRIST"},
                INVALID_LOCATION_ARGUMENT,
                false,
                {{"UNKNOWN_ERROR", 1.0}, {"INVALID_LOCATION_ARGUMENT", 1.0}}},
       }) {
    SCOPED_TRACE(run.name);
    // The start delay of 2 s and the end delay of 1.5 s are both cut from the duration, so a
    // recording of 60 s would give 56.5 s. The closed form below subtracts their sum, 3.5.
    std::vector<std::string> words = {"-i", "@three.h5", "-o", "@out.h5", "-d", "@det.h5",
                                      "-s", "2",         "-e", "1.5",     "-C", "S001"};
    words.insert(words.end(), run.words.begin(), run.words.end());
    const RunResult result = RunProgram(words);
    // An assertion rather than an expectation: after an unexpected status the files opened next
    // may not exist, so the test stops here, leaving out the remaining cases.
    ASSERT_EQ(result.status, run.status) << result.standardError;

    const H5::H5File output = OpenForReading(File("out.h5"));
    const H5::H5File details = OpenForReading(File("det.h5"));
    // The detector runs before the expectation is looked at.
    EXPECT_EQ(AttributeString(details, kDetection, "activeLocation"), "Left Wrist");
    // Checked in the failing cases too: a wrong or unreadable expectation must not cost the user
    // the detection results of any sensor.
    for (const std::string location : {"Left Wrist", "Right Wrist", "Lumbar Spine"}) {
      EXPECT_TRUE(PathExists(details, kDetection + "/" + location + "/gyroscopesRMS")) << location;
    }
    EXPECT_EQ(AttributeString(details, "/Subject", "subjectCode"), "S001");
    EXPECT_EQ(details.attrExists("finishedProcessing"), run.finished);
    EXPECT_EQ(details.attrExists("errorDuringProcessing"), !run.finished);
    EXPECT_EQ(PathExists(output, "/Measures/Duration"), run.finished);
    if (run.finished) {
      // Durations come from epoch days, which resolve about 1e-6 s.
      testing::ExpectNear(DataSetDoubles(output, "/Measures/Duration"), std::vector<double>{recordingSeconds_ - 3.5},
                          1e-6);
    }
    for (const std::string file : {"out.h5", "det.h5"}) {
      // Comparing the number of names rules out messages the case does not list; the loop then
      // checks how often each listed one occurred. With an empty list, neither file may hold any
      // message.
      EXPECT_EQ(testing::MessageNames(File(file)).size(), run.messages.size()) << file;
      for (const auto& [name, count] : run.messages) {
        EXPECT_EQ(MessageCount(File(file), name), count) << file << " " << name;
      }
    }
    // An unreadable -x ends with the message code as the status, while a readable one that does
    // not match ends with 1. Standard error opens with the message's name in both cases.
    if (run.status == INVALID_LOCATION_ARGUMENT) {
      EXPECT_EQ(result.standardError.rfind("INVALID_LOCATION_ARGUMENT\n", 0), 0u) << result.standardError;
      EXPECT_TRUE(Contains(result.standardError, "invalid location code argument: WRIST")) << result.standardError;
    }
    if (run.status == 1) {
      EXPECT_EQ(AttributeString(details, "/Messages/WRONG_SENSOR_LOCATION/Occurrence00001", "specificMessage"),
                wrongLocation);
      EXPECT_EQ(result.standardError.rfind("WRONG_SENSOR_LOCATION\n", 0), 0u) << result.standardError;
      EXPECT_TRUE(Contains(result.standardError, wrongLocation)) << result.standardError;
    }
  }
}

TEST_F(SiteCheckProgram, EveryLocationMustRunAt128HzWithItsRadioInTheGroup) {
  // The last argument is the sample rate: the movements stay the same and only the 128 Hz
  // requirement is broken.
  const testing::SimulatedRecording slow = testing::SimulateLimbMovement(ThreeTurningSensors(), 1, false, 100.0);
  testing::WriteRecording(File("slow.h5"), testing::ToRecording(slow));
  testing::Recording radioOff = testing::ToRecording(testing::SimulateLimbMovement(ThreeTurningSensors()));
  for (testing::RecordingUnit& unit : radioOff.units) {
    // The unit's label is "Lumbar", not the location name "Lumbar Spine". If no label matched, the
    // recording would stay intact and the run would not end with UNSYNCHRONIZED_SENSORS.
    if (unit.label == "Lumbar") {
      unit.wirelessProtocol = 0;
    }
  }
  testing::WriteRecording(File("radio_off.h5"), radioOff);
  struct Case {
    std::string input;
    MessageCode code;
  };
  // Each recording breaks one requirement, so the status tells which check stopped the run.
  for (const Case& run : {Case{"slow.h5", INVALID_SAMPLE_RATE},
                          // Off on the least active sensor.
                          Case{"radio_off.h5", UNSYNCHRONIZED_SENSORS}}) {
    SCOPED_TRACE(run.input);
    const RunResult result = RunProgram({"-i", "@" + run.input, "-o", "@out.h5", "-d", "@det.h5"});
    EXPECT_EQ(result.status, static_cast<int>(run.code)) << result.standardError;
    EXPECT_EQ(result.standardError.rfind(Message(run.code).name + "\n", 0), 0u) << result.standardError;
    const H5::H5File details = OpenForReading(File("det.h5"));
    // The missing group shows that the requirements are checked before detection starts, so a
    // refused recording leaves no partial results.
    EXPECT_FALSE(PathExists(details, kDetection)) << "the detector ran";
    EXPECT_TRUE(details.attrExists("errorDuringProcessing"));
    // A lower bound, since the number of occurrences is not fixed by this test.
    EXPECT_GE(MessageCount(File("out.h5"), Message(run.code).name), 1.0);
  }
}

TEST_F(SiteCheckProgram, TheCodeTablesAreTheLibrarysOwn) {
  // The reference tables are written by the library within the test process and compared whole
  // with the program's. A new message or metric therefore needs no change here.
  WriteCodeTable(File("messages_reference.tsv"));
  WriteMetricCodeTable(File("metrics_reference.tsv"));
  const RunResult result = RunProgram({"-i", "@three.h5", "-c", "@messages.tsv", "-m", "@metrics.tsv"});
  ASSERT_EQ(result.status, 0) << result.standardError;
  EXPECT_EQ(ReadWholeFile(File("messages.tsv")), ReadWholeFile(File("messages_reference.tsv")));
  EXPECT_EQ(ReadWholeFile(File("metrics.tsv")), ReadWholeFile(File("metrics_reference.tsv")));
  // Two empty files would also compare equal, so this keeps the comparison above from passing on
  // nothing.
  EXPECT_FALSE(ReadWholeFile(File("metrics.tsv")).empty());
}

// A run without -o and -d keeps nothing of the detection: the standard error
// says so before the detector runs (ahead of the report of a wrong
// location), what each option keeps, and what the exit status still tells.
// A run that keeps a file, or one refused, says nothing of it.
TEST_F(SiteCheckProgram, ARunThatKeepsNothingSaysSoBeforeItStarts) {
  // The common start of the notice. It ends in "; " because one of the two endings below completes
  // the sentence, depending on whether -x was given.
  const std::string kept =
      "No output file (-o) or details file (-d) was given: the detection's results will not be kept. -o keeps the "
      "trial's duration, -d the detection results; ";
  const std::string withX = "the exit status still says whether the most active sensor was at -x (1 when not).\n";
  const std::string withoutX =
      "with -x, the exit status would say whether the most active sensor was at the location expected.\n";
  struct Case {
    std::string name;
    std::vector<std::string> words;
    int status;
    std::string line;  // empty: none
    // Text that must follow the notice directly; empty means that nothing is checked after it.
    std::string after = "";
  };
  // Either -o or -d alone is enough to silence the notice. The refused delay keeps nothing either,
  // but the argument is rejected before the notice would be due.
  for (const Case& run : {
           Case{"input alone", {"-i", "@three.h5"}, 0, kept + withoutX},
           Case{"expected where detected", {"-i", "@three.h5", "-x", "LEFT_WRIST"}, 0, kept + withX},
           Case{"expected elsewhere",
                {"-i", "@three.h5", "-x", "RIGHT_WRIST"},
                1,
                kept + withX,
                "WRONG_SENSOR_LOCATION\n"},
           Case{"output", {"-i", "@three.h5", "-o", "@out.h5"}, 0, ""},
           Case{"details", {"-i", "@three.h5", "-d", "@det.h5"}, 0, ""},
           Case{"refused delay", {"-i", "@three.h5", "-s", "-1"}, INVALID_ARGUMENT, ""},
       }) {
    SCOPED_TRACE(run.name);
    const RunResult result = RunProgram(run.words);
    EXPECT_EQ(result.status, run.status) << result.standardError;
    if (run.line.empty()) {
      // "was given" is a piece of the notice's first sentence, so its absence stands for the
      // absence of the whole notice, whatever else standard error holds.
      EXPECT_FALSE(Contains(result.standardError, "was given")) << result.standardError;
      continue;
    }
    EXPECT_EQ(result.standardError.rfind(run.line, 0), 0u) << result.standardError;
    if (!run.after.empty()) {
      // The notice fills positions 0 to size - 1, so a report found exactly at size follows it
      // with nothing between. This pins the order as well as the presence of both texts.
      EXPECT_EQ(result.standardError.find(run.after), run.line.size()) << result.standardError;
    }
  }
}

}  // namespace
}  // namespace qumo
