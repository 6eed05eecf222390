/*
 * Checks how the joint-angle tracker behaves around its mathematics: which joints it writes for
 * which sensors, how it reads its configuration, what it refuses or skips, and how the output and
 * details files are laid out. Most tests build a recording of motionless units, pass it through
 * RunTracker and reopen the closed files by path. Motionless sensors make the expected
 * orientations computable by hand. The layout test instead uses the simulated trial of the shared
 * fixture, since it needs a joint filter result. Each run needs its own temporary folder because
 * the file names are fixed.
 */
#include "orientation/joint_angles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "numeric/quaternion.h"
#include "orientation/joint_angles_fixture.h"
#include "orientation/segment_calibration.h"
#include "recording/monitor_set.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/monitor_set_fixture.h"
#include "support/thrown_message.h"

namespace qumo::Kinovar {
namespace {

// Builds one motionless unit per label. The default of 1280 samples is 10 s at 128 Hz, and each
// test chooses its joints purely through the labels it passes.
qumo::testing::Recording StillRecording(const std::vector<std::string>& labels, std::size_t samples = 1280) {
  qumo::testing::Recording recording;
  int unit = 0;
  for (const std::string& label : labels) {
    // The running number keeps the unit identifiers distinct: the first label gets SI-000001, the
    // second SI-000002.
    recording.units.push_back(qumo::testing::StillUnit("SI-00000" + std::to_string(++unit), label, samples));
  }
  return recording;
}

// Holds paths, not open files; a test opens them again once the run has closed them.
struct Files {
  std::string output;
  std::string details;
};

// Runs the tracker on a recording; the files are closed on return.
Files RunTracker(const qumo::testing::TempDirectory& folder, const qumo::testing::Recording& recording,
                 Algorithm algorithm, bool doCalibration, bool alternative, const std::string& config = "",
                 const qumo::testing::Recording* pose1 = nullptr, const qumo::testing::Recording* pose2 = nullptr) {
  // All handles below are locals, so they are released when the tracker throws as well. A test can
  // then still open the output by name, as SingleJointSelection does after its failing case.
  Files files{folder.File("output.h5"), folder.File("details.h5")};
  auto input = qumo::testing::WriteAndOpen(folder, "trial.h5", recording);
  // A null pose becomes a null file, which stands for no calibration recording.
  auto calibration1 = pose1 ? qumo::testing::WriteAndOpen(folder, "pose1.h5", *pose1) : nullptr;
  auto calibration2 = pose2 ? qumo::testing::WriteAndOpen(folder, "pose2.h5", *pose2) : nullptr;
  auto output = qumo::testing::CreateFile(folder, "output.h5");
  auto details = qumo::testing::CreateFile(folder, "details.h5");
  monitors::MonitorSet set(input, output, details);
  // Mind the order of the two flags: the tracker takes the alternative locations first and the
  // calibration second, the reverse of this helper's own parameters. Both are bool, so a swap
  // would compile.
  CalculateJointAngles(set, algorithm, calibration1, calibration2, alternative, doCalibration, config);
  return files;
}

std::string Config(const qumo::testing::TempDirectory& folder, const std::string& text) {
  const std::string path = folder.File("tracker.cfg");
  // The stream is a temporary that closes at the end of this statement, so the text is on disk
  // before the tracker reads it.
  std::ofstream(path) << text;
  return path;
}

// Opens the file only for this listing and closes it again on return.
std::vector<std::string> Members(const std::string& path, const std::string& group) {
  const H5::H5File file = qumo::testing::OpenForReading(path);
  return qumo::testing::GroupMembers(file, group);
}

// The lumbar spine and a foot share no joint, so the run has to end normally without creating any
// output group.
TEST(JointAngles, NoJointPairWritesNothing) {
  qumo::testing::TempDirectory folder;
  // Must exist before the run, since it counts the lines logged while it is alive.
  qumo::testing::LogCapture log(2);
  const Files files = RunTracker(folder, StillRecording({"Lumbar", "Left Foot"}), SensorOrientations, false, false);
  EXPECT_TRUE(Members(files.output, "/").empty());
  // The details file holds only the recording's metadata.
  EXPECT_EQ(Members(files.details, "/"), std::vector<std::string>{"Monitors"});
  // The closing log line appears once, which shows that the run reached its regular end.
  EXPECT_EQ(log.Count("Leaving  CalculateJointAngles()"), 1);
}

TEST(JointAngles, UnknownAlgorithm) {
  qumo::testing::TempDirectory folder;
  // A lone lumbar sensor forms no joint, so the unknown algorithm is never called upon and passes
  // unnoticed. Adding the sternum below gives the back joint, and only then does the call throw.
  EXPECT_NO_THROW(RunTracker(folder, StillRecording({"Lumbar"}), static_cast<Algorithm>(5), false, false));
  // A second folder, because both runs write files of the same names.
  qumo::testing::TempDirectory other;
  const Message m = qumo::testing::ThrownMessage([&] {
    RunTracker(other, StillRecording({"Lumbar", "Sternum"}), static_cast<Algorithm>(5), false, false);
  });
  EXPECT_EQ(m.code, UNDEVELOPED_FUNCTIONALITY);
  EXPECT_EQ(m.specificMessage, "Called with unrecognized algorithm.");
}

TEST(JointAngles, LegJointsAndTheRootOrientation) {
  qumo::testing::TempDirectory folder;
  const Files files = RunTracker(
      folder, StillRecording({"Lumbar", "Left Upper Leg", "Right Upper Leg", "Left Lower Leg", "Right Lower Leg"}),
      SensorOrientations, false, false);
  // The upper and lower legs give the knees, and the lumbar sensor with the upper legs gives the
  // hips; without feet there is no ankle.
  EXPECT_EQ(Members(files.output, "/Processed/Joint Angles/Knee"), (std::vector<std::string>{"Left", "Right"}));
  EXPECT_EQ(Members(files.output, "/Processed/Joint Angles/Hip"), (std::vector<std::string>{"Left", "Right"}));
  // Identity sensor orientations: the root is a (x) qSegmentSensor (x) b.
  arma::vec lab, lumbar;
  GetSensorToSegmentOrientationNoPose(monitors::LumbarSpine, lab, lumbar, false);
  // Turns of -90 degrees, a about x and b about y. Quaternion products do not commute, so the
  // lumbar rotation has to stay between them.
  const arma::vec a{0.7071067811865476, -0.7071067811865475, 0.0, 0.0};
  const arma::vec b{0.7071067811865476, 0.0, -0.7071067811865475, 0.0};
  const arma::vec root = QuaternionMultiply(QuaternionMultiply(a, lumbar), b);
  const H5::H5File output = qumo::testing::OpenForReading(files.output);
  const arma::mat written =
      qumo::testing::DataSetMatrix(output, fixture::kJointAnglesRoot + "Root/Orientation/Quaternion");
  // Stops the test if rows are missing, since row 700 is read next. Any row would do, because the
  // sensors never move.
  ASSERT_EQ(written.n_rows, 1280u);
  qumo::testing::ExpectNear(arma::vec(written.row(700).t()), root, 1e-15);
}

// Only the value 1 limits the run to the joint named in joint2Process; 0 and the word yes both
// leave all joints on. Spaces around the equals sign are accepted, and a joint name without a side
// is an error.
TEST(JointAngles, SingleJointSelection) {
  // kneeSides lists the knees expected in the output. It is empty for the failing case and also
  // for the ankle, which has no foot sensor here.
  struct Case {
    std::string config;
    std::vector<std::string> kneeSides;
    bool fails;
  };
  const std::vector<Case> cases = {
      {"singleJoint=1\njoint2Process=Knee/Right\n", {"Right"}, false},
      {"singleJoint = 1\njoint2Process = Ankle/Left\n", {}, false},
      {"singleJoint=0\njoint2Process=Knee/Right\n", {"Left", "Right"}, false},
      {"singleJoint=yes\njoint2Process=Knee/Right\n", {"Left", "Right"}, false},
      {"singleJoint=1\njoint2Process=Knee\n", {}, true},
  };
  for (const Case& c : cases) {
    qumo::testing::TempDirectory folder;
    const qumo::testing::Recording recording =
        StillRecording({"Left Upper Leg", "Right Upper Leg", "Left Lower Leg", "Right Lower Leg"}, 640);
    if (c.fails) {
      const Message m = qumo::testing::ThrownMessage(
          [&] { RunTracker(folder, recording, SensorOrientations, false, false, Config(folder, c.config)); });
      EXPECT_EQ(m.code, UNDEVELOPED_FUNCTIONALITY);
      EXPECT_EQ(m.specificMessage, "Unexpected joint: Knee");
    } else {
      RunTracker(folder, recording, SensorOrientations, false, false, Config(folder, c.config));
    }
    // Opened after the failing case too: the joint group and its sample rate are already written
    // when the joint name is refused.
    const H5::H5File output = qumo::testing::OpenForReading(folder.File("output.h5"));
    EXPECT_NEAR(qumo::testing::AttributeDouble(output, "/Processed/Joint Angles", "sampleRate"), 128.0, 0.01)
        << c.config;
    // No knee means an empty joint group, not an absent one.
    if (c.kneeSides.empty()) {
      EXPECT_EQ(qumo::testing::GroupMembers(output, "/Processed/Joint Angles"), std::vector<std::string>{}) << c.config;
    } else {
      EXPECT_EQ(qumo::testing::GroupMembers(output, "/Processed/Joint Angles/Knee"), c.kneeSides) << c.config;
      EXPECT_EQ(qumo::testing::AttributeDouble(output, "/Processed/Joint Angles", "nSamples"), 640.0);
    }
  }
}

// The alternative locations are switched on here on purpose. They leave out the lower leg's knee
// rotation, so equal sensor orientations give equal segment orientations, the identity quaternion
// and three zero angles. With the usual locations the same recording would show the 140 degrees of
// the next test.
TEST(JointAngles, IdenticalSegmentsGiveZeroAngles) {
  qumo::testing::TempDirectory folder;
  const Files files =
      RunTracker(folder, StillRecording({"Left Upper Leg", "Left Lower Leg"}, 256), SensorOrientations, false, true);
  const H5::H5File output = qumo::testing::OpenForReading(files.output);
  qumo::testing::ExpectNear(qumo::testing::DataSetMatrix(output, fixture::kJointAnglesRoot + "Knee/Left/Quaternion"),
                            arma::mat(arma::repmat(arma::rowvec{1.0, 0.0, 0.0, 0.0}, 256, 1)), 1e-15);
  for (const char* axis : {"X", "Y", "Z"}) {
    qumo::testing::ExpectNear(qumo::testing::DataSetMatrix(output, fixture::kJointAnglesRoot + "Knee/Left/" + axis),
                              arma::mat(arma::zeros<arma::mat>(256, 1)), 1e-12);
  }
}

TEST(JointAngles, AlternativeLocationsDropTheLowerLegsKneeRotation) {
  // Two folders let both outputs exist side by side for the comparison.
  qumo::testing::TempDirectory usual, alternative;
  const qumo::testing::Recording recording = StillRecording({"Left Upper Leg", "Left Lower Leg"}, 256);
  RunTracker(usual, recording, SensorOrientations, false, false);
  RunTracker(alternative, recording, SensorOrientations, false, true);
  const arma::mat a = qumo::testing::DataSetMatrix(qumo::testing::OpenForReading(usual.File("output.h5")),
                                                   fixture::kJointAnglesRoot + "Knee/Left/Quaternion");
  const arma::mat b = qumo::testing::DataSetMatrix(qumo::testing::OpenForReading(alternative.File("output.h5")),
                                                   fixture::kJointAnglesRoot + "Knee/Left/Quaternion");
  // The lower leg's frame differs by the 140-degree knee rotation.
  qumo::testing::ExpectNear(fixture::AngleErrors(a, b), arma::vec(arma::vec(256).fill(140.0)), 1e-9);
}

// A calibration recording is checked against the trial's sensor needs
// before any joint is looked for in it.
TEST(JointAngles, CalibrationRecordingsMustHoldTheTrialsSensors) {
  const qumo::testing::Recording full = StillRecording({"Lumbar", "Left Upper Leg", "Left Lower Leg"});
  // Lacks only the lower leg. The lumbar and upper leg sensors would still make a hip, yet the
  // whole run is refused rather than just the knee skipped.
  const qumo::testing::Recording lacking = StillRecording({"Lumbar", "Left Upper Leg"});
  struct Case {
    const qumo::testing::Recording* pose1;
    const qumo::testing::Recording* pose2;
  };
  // The sensor is missing from the only recording, from the second and from the first of two. A
  // complete recording in one place must not excuse a gap in the other, and the message is the
  // same each time.
  for (const Case c : {Case{&lacking, nullptr}, Case{&full, &lacking}, Case{&lacking, &full}}) {
    qumo::testing::TempDirectory folder;
    const Message m = qumo::testing::ThrownMessage(
        [&] { RunTracker(folder, full, SensorOrientations, true, false, "", c.pose1, c.pose2); });
    EXPECT_EQ(m.code, NEEDED_SENSOR_MISSING);
    EXPECT_EQ(m.specificMessage, "Required sensor location (Left Lower Leg) is not part of the recording.");
  }
}

TEST(JointAngles, MissingStillPoseSkipsTheJointWithAWarning) {
  qumo::testing::TempDirectory folder;
  // Always moving: no still pose at the start of the trial.
  qumo::testing::Recording recording = StillRecording({"Left Upper Leg", "Left Lower Leg"});
  for (auto& unit : recording.units) {
    unit.gyroscope = arma::zeros<arma::mat>(1280, 3);
    // A swing about one axis with a period of 2 * pi * 10, about 63 samples or half a second at
    // 128 Hz. The rate is near zero only for moments at each reversal, too short for a still
    // period.
    unit.gyroscope.col(1) = 2.0 * arma::sin(arma::regspace<arma::vec>(0, 1279) / 10.0);
  }
  const Files files = RunTracker(folder, recording, SensorOrientations, true, false);
  for (const std::string& path : {files.output, files.details}) {
    const H5::H5File file = qumo::testing::OpenForReading(path);
    // The run does not throw: the message goes into both files and names the sensor and the joint
    // that is left out.
    EXPECT_EQ(qumo::testing::AttributeString(file, "/Messages/MISSING_STILL_PERIOD/Occurrence00001", "specificMessage"),
              "Unable to find still period in Left Upper Leg) Knee/Left angles will be unavailable.");
  }
  // The knee was the only joint, so its group is never created.
  EXPECT_EQ(Members(files.output, "/Processed/Joint Angles"), std::vector<std::string>{});
}

TEST(JointAngles, OutputLayout) {
  qumo::testing::TempDirectory folder;
  qumo::testing::JointMotionSettings motion;
  motion.neutralStart = 2.0;
  motion.motion = 4.0;
  motion.stillEnd = 1.0;
  // These three sites give exactly two joints, the back from lumbar spine and sternum and the left
  // hip from lumbar spine and upper leg.
  motion.sites = {qumo::testing::SensorSite::LumbarSpine, qumo::testing::SensorSite::Sternum,
                  qumo::testing::SensorSite::LeftUpperLeg};
  fixture::RunOptions options;
  options.algorithm = JointFilter;
  const fixture::TrialRun run = fixture::RunTrial(folder, motion, {}, options);
  // The still start, the motion and the still end last 2 + 4 + 1 = 7 s, which makes 896 rows at
  // 128 Hz.
  const hsize_t n = 7 * 128;
  const H5::H5File output = qumo::testing::OpenForReading(run.outputPath);
  const H5::H5File details = qumo::testing::OpenForReading(run.detailsPath);

  // Root appears twice in the output: here at the top of the file and again inside the joint angle
  // group, checked next.
  EXPECT_EQ(qumo::testing::GroupMembers(output, "/"), (std::vector<std::string>{"Processed", "Root"}));
  EXPECT_EQ(qumo::testing::GroupMembers(output, "/Processed/Joint Angles"),
            (std::vector<std::string>{"Back", "Hip", "Root"}));
  EXPECT_NEAR(qumo::testing::AttributeDouble(output, "/Processed/Joint Angles", "sampleRate"), 128.0, 0.01);
  // The two files must hold the identical number, so this comparison has no tolerance, unlike the
  // one with the nominal 128.
  EXPECT_EQ(qumo::testing::AttributeDouble(details, "/Processed/Joint Angles", "sampleRate"),
            qumo::testing::AttributeDouble(output, "/Processed/Joint Angles", "sampleRate"));
  EXPECT_EQ(qumo::testing::AttributeDouble(output, "/Processed/Joint Angles", "nSamples"), static_cast<double>(n));
  EXPECT_EQ(qumo::testing::DataSetDims(output, fixture::kJointAnglesRoot + "Root/Orientation/Quaternion"),
            (std::vector<hsize_t>{n, 4}));

  // The names belong to the data sets X, Y and Z in that order, whatever the rotation order says.
  // For the hip, YXZ is the order while names[0] describes X.
  struct Joint {
    std::string name;
    std::string order;
    std::vector<std::string> names;
  };
  for (const Joint& j :
       {Joint{"Hip/Left",
              "YXZ",
              {"abduction/adduction (+/-)", "internal/external rotation (+/-)", "flexion/extension (+/-)"}},
        Joint{"Back/Middle",
              "YXZ",
              {"right/left lateral bending (+/-)", "right/left rotation (+/-)", "flexion/extension (+/-)"}}}) {
    const std::string g = fixture::kJointAnglesRoot + j.name;
    EXPECT_EQ(qumo::testing::GroupMembers(output, g), (std::vector<std::string>{"Quaternion", "X", "Y", "Z"}));
    EXPECT_EQ(qumo::testing::DataSetDims(output, g + "/Quaternion"), (std::vector<hsize_t>{n, 4}));
    const char* axes[3] = {"X", "Y", "Z"};
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(qumo::testing::DataSetDims(output, g + "/" + axes[c]), (std::vector<hsize_t>{n}));
      EXPECT_EQ(qumo::testing::AttributeString(output, g + "/" + axes[c], "Name"), j.names[static_cast<size_t>(c)]);
    }
    EXPECT_EQ(qumo::testing::AttributeString(output, g, "order"), j.order);
    // These are single quaternions that hold for the whole trial, hence four values without a row
    // per sample.
    for (const char* q : {"qSegmentSensorProximal", "qEarthLabProximal", "qSegmentSensorDistal", "qEarthLabDistal"}) {
      EXPECT_EQ(qumo::testing::DataSetDims(details, g + "/" + q), (std::vector<hsize_t>{4})) << q;
    }
    // The filter's results have one row per sample: four state values and three acceleration
    // components.
    EXPECT_EQ(qumo::testing::DataSetDims(details, g + "/filteredStates"), (std::vector<hsize_t>{n, 4}));
    EXPECT_EQ(qumo::testing::DataSetDims(details, g + "/jointAccelerations"), (std::vector<hsize_t>{n, 3}));
  }
  // The back's joint filter result, raw and turned, at the file's root.
  const arma::mat raw = qumo::testing::DataSetMatrix(output, "/Root/Orientation/QuatRaw");
  // The raw data set must equal the back's joint quaternion bit for bit, so the tolerance is 0.
  qumo::testing::ExpectNear(
      raw, qumo::testing::DataSetMatrix(output, fixture::kJointAnglesRoot + "Back/Middle/Quaternion"), 0.0);
  // The factor has to keep its six digits. The full value 0.70710678 differs from 0.707107 by
  // about 2e-7, far beyond the tolerance of 1e-15.
  qumo::testing::ExpectNear(qumo::testing::DataSetMatrix(output, "/Root/Orientation/Quaternion"),
                            arma::mat(MultiplyQuaternions(arma::rowvec{0.707107, -0.707107, 0.0, 0.0}, raw)), 1e-15);
}

// Only the second calibration recording is given, so the first pose has to come from the trial
// itself. The units are still from the first sample on, and the period therefore starts at sample
// 0. The second recording is the trial again, and the knee is still written although both poses
// are alike.
TEST(JointAngles, WithoutFirstCalibrationRecordingTheTrialsStartIsThePose) {
  qumo::testing::TempDirectory folder;
  const qumo::testing::Recording recording = StillRecording({"Left Upper Leg", "Left Lower Leg"});
  const Files files = RunTracker(folder, recording, SensorOrientations, true, false, "", nullptr, &recording);
  const H5::H5File details = qumo::testing::OpenForReading(files.details);
  EXPECT_EQ(qumo::testing::AttributeDouble(details, fixture::kJointAnglesRoot + "Knee/Left", "Calibration Start"), 0.0);
  EXPECT_EQ(Members(files.output, "/Processed/Joint Angles/Knee"), std::vector<std::string>{"Left"});
}

}  // namespace
}  // namespace qumo::Kinovar
