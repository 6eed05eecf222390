// The joint-angle and default tests run through the application: the
// trial's duration less its delays, the joint angles, and the order in which
// the model, the location codes and the delays are checked.
#include "application/analyze_joint_angles.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "application/analyze_default.h"
#include "application_run_fixture.h"
#include "foundation/message_code.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/monitor_set_fixture.h"
#include "support/recording_writer.h"

namespace qumo {
namespace {

using testing::AttributeString;
using testing::DataSetDoubles;
using testing::GroupMembers;
using testing::MessageCount;
using testing::OpenForReading;
using testing::PathExists;
using testing::RunResult;

// Records two motionless units, a left lower leg and a left foot, and runs two applications on
// them through one shared check driven by tables of cases. A case holds the extra command-line
// words and the expected outcome; Check runs it and compares the status, duration, ankle angles
// and, if given, the message text. What a failed run has already written shows how far it got,
// which is how the tables pin down the order of the checks.
constexpr std::size_t kSamples = 1280;
// This rate is not handed to the recording, so it must agree with the one the recording writer
// uses; otherwise the expected durations would be wrong.
constexpr double kRate = 128.0;
// The recording spans its first to its last sample.
constexpr double kRecordingDuration = (kSamples - 1) / kRate;  // s

// The trailing slash is needed, as the axis name is appended directly.
const std::string kAnkleAngles = "/Processed/Joint Angles/Ankle/Left/";

// The tables fill these fields by position, so a change in their order must be carried into each
// row.
struct Case {
  std::string name;
  std::vector<std::string> words;
  int status;
  // NaN: "/Measures/Duration" must not exist.
  double duration;
  // True when the X, Y and Z ankle angles must all exist, false when none of them may.
  bool angles;
  // The specific message of the INVALID_ARGUMENT that ends the run, when it
  // must be that one.
  std::string invalidArgument;
};

class JointAngleTests : public testing::ApplicationRunTest {
 protected:
  // The input is written once for each test and shared by the cases of its table.
  void SetUp() override {
    testing::Recording recording;
    recording.units = {testing::StillUnit("SI-000001", "Left Lower Leg", kSamples),
                       testing::StillUnit("SI-000002", "Left Foot", kSamples)};
    testing::WriteRecording(File("in.h5"), recording);
  }

  // Takes a factory instead of an application because each run takes ownership of the one it is
  // given, and a table needs a new one for every row.
  void Check(const std::function<std::unique_ptr<Application>()>& makeTest, const Case& run) {
    SCOPED_TRACE(run.name);
    // The output names are the same for each case, so the checks rely on a run replacing what the
    // previous one left.
    std::vector<std::string> words = {"-i", File("in.h5"), "-o", File("out.h5"), "-d", File("details.h5")};
    words.insert(words.end(), run.words.begin(), run.words.end());
    const RunResult result = Run(makeTest(), words);
    EXPECT_EQ(result.status, run.status) << result.standardError;

    // This handle closes when Check returns, before the next case writes the same file again.
    const H5::H5File output = OpenForReading(File("out.h5"));
    // NaN does not compare equal even to itself, so the marker has to be tested with isnan.
    if (std::isnan(run.duration)) {
      EXPECT_FALSE(PathExists(output, "/Measures/Duration"));
    } else {
      // A fatal failure leaves only Check, so the remaining rows of the table still run.
      ASSERT_TRUE(PathExists(output, "/Measures/Duration"));
      testing::ExpectNear(DataSetDoubles(output, "/Measures/Duration"), std::vector<double>{run.duration}, 1e-6);
    }
    for (const std::string axis : {"X", "Y", "Z"}) {
      EXPECT_EQ(PathExists(output, kAnkleAngles + axis), run.angles) << axis;
    }
    // An empty text means that the message is not checked, not that it must be absent.
    if (!run.invalidArgument.empty()) {
      for (const std::string file : {"out.h5", "details.h5"}) {
        SCOPED_TRACE(file);
        // Once by the check, once by the run's capture.
        EXPECT_EQ(MessageCount(File(file), "INVALID_ARGUMENT"), 2.0);
        EXPECT_EQ(AttributeString(OpenForReading(File(file)), "/Messages/INVALID_ARGUMENT/Occurrence00001",
                                  "specificMessage"),
                  run.invalidArgument);
      }
    }
  }
};

const double kNone = std::nan("");

TEST_F(JointAngleTests, JointAngleTestAlwaysTracksAndChecksTheModelBeforeTheDelays) {
  const auto makeTest = [] { return std::make_unique<AnalyzeJointAngles>(); };
  // The recording lasts 1279 / 128 = 9.992 s. Delays of 1.5 and 2 s leave 6.492 s; a start delay
  // of 20 s exceeds the whole; after a start delay of 5 s only 4.992 s remain, too little for an
  // end delay of 5 s.
  for (const Case& run : std::vector<Case>{
           {"delays", {"-s", "1.5", "-e", "2"}, 0, kRecordingDuration - 3.5, true, ""},
           {"joint filter", {"-m", "UKF"}, 0, kRecordingDuration, true, ""},
           {"model case differs", {"-m", "ukf"}, INVALID_ARGUMENT, kNone, false, "Unsupported model specified"},
           // The model is checked first, so an impossible delay is not what fails.
           {"unknown model and impossible delay",
            {"-m", "madgwick", "-s", "20"},
            INVALID_ARGUMENT,
            kNone,
            false,
            "Unsupported model specified"},
           {"start delay beyond the recording",
            {"-s", "20"},
            INVALID_ARGUMENT,
            kNone,
            false,
            "Assertion check failed."},
           {"end delay beyond the rest", {"-s", "5", "-e", "5"}, INVALID_ARGUMENT, kNone, false, ""},
           {"invalid location code", {"-x", "LEFT_TOE"}, INVALID_LOCATION_CODE, kNone, false, ""},
       }) {
    Check(makeTest, run);
  }
}

TEST_F(JointAngleTests, DefaultTestTracksOnlyOnRequest) {
  const auto makeTest = [] { return std::make_unique<AnalyzeDefault>(); };
  // Without "-k" an unknown model does no harm, because it is not checked. With "-k" the same
  // model fails, but only after the full 9.992 s has been written, whereas an impossible start
  // delay fails before any duration appears.
  for (const Case& run : std::vector<Case>{
           {"without kinematics", {"-s", "1", "-e", "0.5"}, 0, kRecordingDuration - 1.5, false, ""},
           {"unknown model without kinematics", {"-m", "ukf"}, 0, kRecordingDuration, false, ""},
           {"kinematics", {"-k", "-e", "2"}, 0, kRecordingDuration - 2.0, true, ""},
           // The duration is written before the model is checked.
           {"kinematics with an unknown model",
            {"-k", "-m", "ukf"},
            INVALID_ARGUMENT,
            kRecordingDuration,
            false,
            "Unsupported model specified"},
           {"start delay beyond the recording", {"-k", "-s", "20"}, INVALID_ARGUMENT, kNone, false, ""},
           {"invalid location code", {"-x", "LEFT_TOE"}, INVALID_LOCATION_CODE, kNone, false, ""},
       }) {
    Check(makeTest, run);
  }
}

TEST_F(JointAngleTests, DefaultTestWithoutKinematicsWritesOnlyTheDuration) {
  const RunResult result =
      Run(std::make_unique<AnalyzeDefault>(), {"-i", File("in.h5"), "-o", File("out.h5"), "-d", File("details.h5")});
  ASSERT_EQ(result.status, 0) << result.standardError;
  const H5::H5File output = OpenForReading(File("out.h5"));
  // Comparing the complete member lists also excludes message and joint-angle groups, which a
  // check for the duration alone would let through.
  EXPECT_EQ(GroupMembers(output, "/"), std::vector<std::string>{"Measures"});
  EXPECT_EQ(GroupMembers(output, "/Measures"), std::vector<std::string>{"Duration"});
}

}  // namespace
}  // namespace qumo
