// The JointAngleReport program run as a child process on a simulated left
// leg (thigh, shank and foot turning at their hip, knee and ankle): the
// joint angles it writes are those of the joint-angle test, the duration
// comes last, and its failures end the run with their codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/analyze_joint_angles.h"
#include "application_run_fixture.h"
#include "foundation/message.h"
#include "support/build_variant.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_joints.h"
#include "support/motion_simulator_output.h"
#include "support/recording_mutator.h"
#include "support/recording_writer.h"
#include "support/sensor_noise.h"

namespace qumo {
namespace {

using testing::Contains;
using testing::DataSetDoubles;
using testing::OpenForReading;
using testing::PathExists;
using testing::ReadWholeFile;
using testing::RunResult;

const std::string kJointAngles = "/Processed/Joint Angles";

class JointAngleProgram : public testing::ApplicationRunTest {
 protected:
  void SetUp() override {
    const testing::SimulatedRecording simulation = SimulateLeg(3.0, 6.0, 2.0);
    const std::vector<std::uint64_t>& stamps = simulation.sensors.front().timeStamps;
    recordingSeconds_ = static_cast<double>(stamps.back() - stamps.front()) * 1e-6;
    recording_ = testing::ToRecording(simulation);
    testing::WriteRecording(File("leg.h5"), recording_);
  }

  // The left thigh, shank and foot: still for `neutralStart` s, their joints
  // moving for `motion` s, then still for `stillEnd` s.
  static testing::SimulatedRecording SimulateLeg(double neutralStart, double motion, double stillEnd) {
    testing::JointMotionSettings settings;
    settings.neutralStart = neutralStart;
    settings.motion = motion;
    settings.stillEnd = stillEnd;
    settings.sites = {testing::SensorSite::LeftUpperLeg, testing::SensorSite::LeftLowerLeg,
                      testing::SensorSite::LeftFoot};
    return testing::Simulate(testing::JointMotionScenario(settings), {});
  }

  RunResult RunProgram(const std::vector<std::string>& words) const {
    return ApplicationRunTest::RunProgram(testing::ProgramPath("JointAngleReport"), words);
  }

  // The case identifier of the unit labelled `label`.
  std::string CaseId(const std::string& label) const {
    for (const testing::RecordingUnit& unit : recording_.units) {
      if (unit.label == label) {
        return unit.caseId;
      }
    }
    ADD_FAILURE() << "no unit labelled " << label;
    return "";
  }

  testing::Recording recording_;
  double recordingSeconds_ = 0.0;
};

TEST_F(JointAngleProgram, WritesTheJointAnglesOfTheJointAngleTestThenTheDuration) {
  const RunResult reference = Run(std::make_unique<AnalyzeJointAngles>(),
                                  {"-i", File("leg.h5"), "-o", File("reference.h5"), "-d", File("reference_det.h5")});
  ASSERT_EQ(reference.status, 0) << reference.standardError;

  const RunResult result = RunProgram({"-i", "@leg.h5", "-o", "@out.h5", "-d", "@det.h5", "-s", "1", "-e", "0.5", "-l",
                                       "@run.log", "-L", "info", "-c", "@unused.cfg", "-S", "LEFT_FOOT=Left Foot"});
  ASSERT_EQ(result.status, 0) << result.standardError;

  // The angles in the output file, the calibrations in the details file.
  for (const auto& [written, reference] :
       std::vector<std::pair<std::string, std::string>>{{"out.h5", "reference.h5"}, {"det.h5", "reference_det.h5"}}) {
    SCOPED_TRACE(written);
    const H5::H5File file = OpenForReading(File(written));
    const H5::H5File expected = OpenForReading(File(reference));
    const std::vector<std::string> paths = testing::ObjectPaths(expected, kJointAngles);
    // At least the knee and the ankle.
    ASSERT_GE(paths.size(), 4u);
    EXPECT_EQ(testing::ObjectPaths(file, kJointAngles), paths);
    for (const std::string& path : paths) {
      if (expected.childObjType(path) == H5O_TYPE_DATASET) {
        SCOPED_TRACE(path);
        testing::ExpectNear(DataSetDoubles(file, path), DataSetDoubles(expected, path), 1e-12);
      }
    }
  }
  // Durations come from epoch days, which resolve about 1e-6 s.
  testing::ExpectNear(DataSetDoubles(OpenForReading(File("out.h5")), "/Measures/Duration"),
                      std::vector<double>{recordingSeconds_ - 1.5}, 1e-6);

  // The duration is written once the tracker is done.
  const std::string log = ReadWholeFile(File("run.log"));
  const std::size_t tracked = log.find("Leaving qumo::JointAngleTracker::TrackAngles()");
  const std::size_t duration = log.find("Entering qumo::WriteDuration");
  ASSERT_NE(tracked, std::string::npos) << log;
  ASSERT_NE(duration, std::string::npos) << log;
  EXPECT_LT(tracked, duration);
}

TEST_F(JointAngleProgram, UnitsOfDifferentRatesAreRefusedBeforeAnyFileIsTouched) {
  // The thigh's unit configured for 100 Hz, the others for 128 Hz; the
  // stamps of all three stay aligned.
  testing::Recording mixed = recording_;
  for (testing::RecordingUnit& unit : mixed.units) {
    if (unit.label == "Left Upper Leg") {
      unit.sampleRate = 100;
    }
  }
  testing::WriteRecording(File("mixed.h5"), mixed);
  WriteOldResults("out.h5");
  const auto before = testing::Snapshot(File(""));
  const RunResult result = RunProgram({"-i", "@mixed.h5", "-o", "@out.h5", "-d", "@det.h5"});
  EXPECT_EQ(result.status, INCONSISTENT_SAMPLE_RATE) << result.standardError;
  EXPECT_EQ(testing::Snapshot(File("")), before);
}

TEST_F(JointAngleProgram, AFailureOfTheTrackerEndsTheRunWithItsCode) {
  testing::Damage damage;
  damage.kind = testing::Damage::Kind::SignalAllNaN;
  damage.path = "/Processed/" + CaseId("Left Lower Leg") + "/Orientation";
  testing::WriteDamagedCopy(File("leg.h5"), damage, File("nan.h5"));
  const RunResult result = RunProgram({"-i", "@nan.h5", "-o", "@out.h5", "-d", "@det.h5"});
  ASSERT_EQ(result.status, INVALID_FILE) << result.standardError;
  EXPECT_EQ(result.standardError.rfind("INVALID_FILE\n", 0), 0u) << result.standardError;

  const H5::H5File output = OpenForReading(File("out.h5"));
  EXPECT_FALSE(PathExists(output, "/Measures/Duration"));
  EXPECT_EQ(testing::ErrorNotes(File("out.h5")), std::vector<std::string>{Message(INVALID_FILE).what()});
  for (const std::string file : {"out.h5", "det.h5"}) {
    EXPECT_GE(testing::MessageCount(File(file), "INVALID_FILE"), 1.0) << file;
  }
  EXPECT_TRUE(testing::HasRootAttribute(File("det.h5"), "errorDuringProcessing"));
}

// A run without a joint ends 0 as one with joints does: only the standard
// error tells the user why there are no angles and what would give some.
TEST_F(JointAngleProgram, ARecordingWithoutAJointSaysWhyOnTheStandardError) {
  testing::SimulationSettings settings;
  settings.errors = testing::SensorNoise();
  // Feet, ankles and lumbar: no joint has both of its segments.
  testing::GenerateRecording("walking", 1, settings, File("walking.h5"), File("walking_truth.h5"));
  // Lumbar and sternum: the back.
  testing::GenerateRecording("sit-to-stand", 3, settings, File("sit.h5"), File("sit_truth.h5"));
  const std::string noJoint = "No joint angles were computed: no joint has a sensor on both of its segments.";
  struct Case {
    std::string input;
    std::vector<std::string> words;
    // The groups under kJointAngles; empty: none.
    std::vector<std::string> joints;
  };
  for (const Case& run : {
           Case{"walking.h5", {}, {}},
           Case{"leg.h5", {}, {"Ankle", "Knee"}},
           Case{"sit.h5", {}, {"Back", "Root"}},
           // The ankle sensors sit on the shanks, as the message suggests.
           Case{"walking.h5", {"-S", "LEFT_LOWER_LEG=Left Ankle", "-S", "RIGHT_LOWER_LEG=Right Ankle"}, {"Ankle"}},
       }) {
    SCOPED_TRACE(run.input + (run.words.empty() ? "" : " with -S"));
    std::vector<std::string> words = {"-i", "@" + run.input, "-o", "@out.h5", "-d", "@det.h5"};
    words.insert(words.end(), run.words.begin(), run.words.end());
    const RunResult result = RunProgram(words);
    ASSERT_EQ(result.status, 0) << result.standardError;
    const H5::H5File output = OpenForReading(File("out.h5"));
    EXPECT_TRUE(PathExists(output, "/Measures/Duration"));
    if (!run.joints.empty()) {
      ASSERT_TRUE(PathExists(output, kJointAngles));
      EXPECT_EQ(testing::GroupMembers(output, kJointAngles), run.joints);
      EXPECT_EQ(result.standardError, "");
      continue;
    }
    EXPECT_FALSE(PathExists(output, kJointAngles));
    EXPECT_EQ(result.standardError.rfind(noJoint + "\n", 0), 0u) << result.standardError;
    // Every joint with the location codes and labels of its segments.
    for (const std::string line :
         {"  Ankle/Left: LEFT_LOWER_LEG (\"Left Lower Leg\", \"Left Leg\") and LEFT_FOOT (\"Left Foot\")\n",
          "  Knee/Right: RIGHT_UPPER_LEG (\"Right Upper Leg\", \"Right Thigh\") and RIGHT_LOWER_LEG (\"Right Lower "
          "Leg\", \"Right Leg\")\n",
          "  Hip/Left: LUMBAR (\"Lumbar\") and LEFT_UPPER_LEG", "  Shoulder/Right: STERNUM", "  Elbow/Left: ",
          "  Wrist/Right: RIGHT_WRIST (\"Right Wrist\", \"Right Arm\") and RIGHT_HAND (\"Right Hand\")\n",
          "  Back/Middle: LUMBAR (\"Lumbar\") and STERNUM (\"Sternum\", \"Trunk\", \"Chest\")\n",
          "  Neck/Middle: STERNUM (\"Sternum\", \"Trunk\", \"Chest\") and FOREHEAD (\"Forehead\", \"Head\")\n"}) {
      EXPECT_TRUE(Contains(result.standardError, line)) << line << "\n" << result.standardError;
    }
    EXPECT_TRUE(Contains(result.standardError,
                         "The recording holds the sensor labels \"Left Foot\", \"Right Foot\", \"Left Ankle\", "
                         "\"Right Ankle\", \"Lumbar\".\n"))
        << result.standardError;
    EXPECT_TRUE(Contains(result.standardError, "-S \"LEFT_LOWER_LEG=Left Ankle\"")) << result.standardError;
  }
}

// Joints found, but every one left out by its calibration (the leg moves from
// its first sample to its last, so there is no still start to calibrate on):
// the run ends 0 without angles, and the standard error names the joints and
// what would give their angles.
TEST_F(JointAngleProgram, JointsTheCalibrationLeftOutAreNamedOnTheStandardError) {
  testing::WriteRecording(File("moving.h5"), testing::ToRecording(SimulateLeg(0.0, 8.0, 0.0)));
  const RunResult result = RunProgram({"-i", "@moving.h5", "-o", "@out.h5", "-d", "@det.h5"});
  ASSERT_EQ(result.status, 0) << result.standardError;
  const H5::H5File output = OpenForReading(File("out.h5"));
  EXPECT_FALSE(PathExists(output, kJointAngles + "/Knee"));
  EXPECT_FALSE(PathExists(output, kJointAngles + "/Ankle"));
  EXPECT_GE(testing::MessageCount(File("out.h5"), "MISSING_STILL_PERIOD"), 1.0);
  EXPECT_EQ(result.standardError.rfind("No joint angles were computed: the calibration on the recording's still start "
                                       "left out every joint found (Ankle/Left, Knee/Left)",
                                       0),
            0u)
      << result.standardError;
  EXPECT_TRUE(Contains(result.standardError, "standing still for a few seconds")) << result.standardError;
}

// -c is accepted and not used: --help says so after the option's text, and a
// run that names it says so in one line on the standard error once its
// checks have passed (a refused run shows its refusal alone; the first test
// shows that the angles are those of the joint-angle test). PlanarMotionReport
// shares the option's text and hands its -c to its analysis: its help says
// nothing of the kind.
TEST_F(JointAngleProgram, TheUnusedConfigurationFileIsNamedInTheHelpAndOnTheStandardError) {
  const std::string reason = "the joint-angle tracker runs with its built-in parameters.";
  const std::string line = "-c '" + File("settings.cfg") + "' is accepted, and neither written nor read: " + reason;
  struct Case {
    std::string name;
    std::vector<std::string> words;
    int status;
    bool named;
  };
  for (const Case& run : {
           Case{"without -c", {"-i", "@leg.h5", "-o", "@out.h5"}, 0, false},
           Case{"with -c", {"-i", "@leg.h5", "-o", "@out.h5", "-c", "@settings.cfg"}, 0, true},
           Case{"refused", {"-i", "@missing.h5", "-o", "@out.h5", "-c", "@settings.cfg"}, INVALID_FILE, false},
       }) {
    SCOPED_TRACE(run.name);
    const RunResult result = RunProgram(run.words);
    EXPECT_EQ(result.status, run.status) << result.standardError;
    if (run.named) {
      EXPECT_EQ(result.standardError, line + "\n");
    } else {
      EXPECT_FALSE(Contains(result.standardError, "is accepted")) << result.standardError;
    }
  }

  const std::string option =
      "If present, a configuration file for setting algorithm parameters. If empty, default paramaters are used.";
  const RunResult help = RunProgram({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(Contains(testing::Unwrapped(help.standardOutput),
                       option + " [Accepted, and neither written nor read by this program: " + reason + "]"))
      << help.standardOutput;
  const RunResult planarHelp = ApplicationRunTest::RunProgram(testing::ProgramPath("PlanarMotionReport"), {"--help"});
  EXPECT_EQ(planarHelp.status, 0);
  EXPECT_TRUE(Contains(testing::Unwrapped(planarHelp.standardOutput), option)) << planarHelp.standardOutput;
  EXPECT_FALSE(Contains(planarHelp.standardOutput, "[Accepted")) << planarHelp.standardOutput;
}

}  // namespace
}  // namespace qumo
