// The walk test run through the application on simulated walks: the
// duration check, the stages that run on after a failed one, the failures
// that are recorded but not kept, the lumbar orientation against the truth,
// and the checks that end the test at once.
#include "application/analyze_walk.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "analyze_walk_fixture.h"
#include "companion_keeping.h"
#include "foundation/message_code.h"
#include "hdf/hdf_file.h"
#include "orientation/orientation_track.h"
#include "recording/monitor_set.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/orientation_errors.h"

namespace qumo {
namespace {

using testing::AttributeString;
using testing::Contains;
using testing::MessageCount;
using testing::OpenForReading;
using testing::PathExists;
using testing::ReadWholeFile;
using testing::RunResult;
using testing::SensorSite;
using testing::Specific;
using testing::Walk;
using testing::WalkInput;
using testing::WalkTestRun;

const std::string kLumbarOrientation = "/Algorithms/OrientationTrack/Locations/Lumbar Spine/orientationSmoothed";
const std::string kAnkleMetrics = "/Measures/Gait/Ankles";
const std::string kBackAngles = "/Processed/Joint Angles/Back/Middle/X";

const std::vector<SensorSite> kFeet = {SensorSite::LeftFoot, SensorSite::RightFoot};
const std::vector<SensorSite> kAnkles = {SensorSite::LeftAnkle, SensorSite::RightAnkle};

TEST_F(WalkTestRun, ARecordingShorterThanFiveSecondsEndsTheTestAtOnce) {
  // 628 samples span 627 / 128 = 4.898 s.
  WriteWalk(Walk([](WalkInput& w) { w.samples = 628; }));
  const RunResult result = RunWalk({});
  EXPECT_EQ(result.status, INSUFFICIENT_RECORDING_DURATION) << result.standardError;
  for (const std::string file : {"out.h5", "details.h5"}) {
    SCOPED_TRACE(file);
    // Once by the check, once by the run's capture.
    EXPECT_EQ(MessageCount(File(file), "INSUFFICIENT_RECORDING_DURATION"), 2.0);
    EXPECT_EQ(Specific(File(file), "INSUFFICIENT_RECORDING_DURATION"),
              "The recording duration (4.9 s) was too short for gait analysis.");
    EXPECT_EQ(AttributeString(OpenForReading(File(file)), "/Messages/INSUFFICIENT_RECORDING_DURATION/Occurrence00001",
                              "origination"),
              "AnalyzeWalk main()");
  }
  EXPECT_FALSE(PathExists(OpenForReading(File("details.h5")), kLumbarOrientation)) << "no later stage runs";
  EXPECT_FALSE(Contains(Log(), "Leaving qumo::AnalyzeWalk::Analyze()"));
}

TEST_F(WalkTestRun, ARecordingOfFiveSecondsIsAnalysed) {
  // 641 samples span exactly 5 s, which epoch days give a little short.
  WriteWalk(Walk([](WalkInput& w) { w.samples = 641; }));
  const RunResult result = RunWalk({});
  EXPECT_NE(result.status, INSUFFICIENT_RECORDING_DURATION) << result.standardError;
  for (const std::string file : {"out.h5", "details.h5"}) {
    EXPECT_EQ(MessageCount(File(file), "INSUFFICIENT_RECORDING_DURATION"), 0.0) << file;
  }
  EXPECT_TRUE(PathExists(OpenForReading(File("details.h5")), kLumbarOrientation));
}

// The foot gait fails in its constructor; every later stage still runs and
// the foot requirement message is thrown at the end.
TEST_F(WalkTestRun, WithoutFootSensorsTheLaterStagesRunAndTheFootFailureIsThrown) {
  WriteWalk(Walk([](WalkInput& w) { w.without = kFeet; }));
  const RunResult result = RunWalk({"-k"});
  EXPECT_EQ(result.status, NEEDED_SENSOR_MISSING) << result.standardError;
  const H5::H5File output = OpenForReading(File("out.h5"));
  EXPECT_TRUE(PathExists(output, kAnkleMetrics)) << "the ankle gait ran";
  EXPECT_TRUE(PathExists(output, kBackAngles)) << "the joint angles ran";
  EXPECT_TRUE(PathExists(OpenForReading(File("details.h5")), kLumbarOrientation));
  const std::string log = Log();
  EXPECT_TRUE(Contains(log, "Something went wrong with the gait analysis. Continuing on."));
  EXPECT_FALSE(Contains(log, "Something went wrong with the gait analysis for ankles."));
  EXPECT_TRUE(Contains(log, "Entering qumo::GaitRangeOfMotion")) << "the ranges of motion ran";
  // The foot requirement message is written by the foot gait's check, by
  // its stage's capture, by the postural adjustment's check and stage (which
  // need the feet too, recorded only) and, as the message thrown at the end,
  // by the run.
  for (const std::string file : {"out.h5", "details.h5"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(MessageCount(File(file), "NEEDED_SENSOR_MISSING"), 5.0);
    EXPECT_EQ(Specific(File(file), "NEEDED_SENSOR_MISSING", 5),
              "Required sensor location (Left Foot) is not part of the recording.");
  }
  EXPECT_FALSE(PathExists(output, "/Measures/Gait/Lower Limb"));
}

// A foot gait that fails inside its pipeline leaves the later stages without
// strides; they still run, and the foot gait's failure is thrown.
TEST_F(WalkTestRun, AFootGaitFailureInThePipelineIsKept) {
  WriteWalk(Walk([](WalkInput& w) { w.standing = true; }));
  const RunResult result = RunWalk({});
  EXPECT_EQ(result.status, INSUFFICIENT_STEPS_DETECTED) << result.standardError;
  const H5::H5File details = OpenForReading(File("details.h5"));
  EXPECT_EQ(AttributeString(details, "/Messages/INSUFFICIENT_STEPS_DETECTED/Occurrence00001", "origination")
                .rfind("qumo::gt::GaitTrack", 0),
            0u);
  const std::string log = Log();
  EXPECT_TRUE(Contains(log, "Something went wrong with the gait analysis. Continuing on."));
  EXPECT_TRUE(Contains(log, "Entering qumo::GaitRangeOfMotion")) << "the ranges of motion ran";
  EXPECT_FALSE(PathExists(OpenForReading(File("out.h5")), "/Measures/Gait/Lumbar")) << "no strides to measure";
}

// The ankle gait's failure comes after the foot gait's but is only
// recorded: the foot gait's message is the one thrown.
TEST_F(WalkTestRun, AnAnkleFailureIsRecordedButNotKept) {
  WriteWalk(Walk([](WalkInput& w) {
    w.without = kFeet;
    w.standing = true;
  }));
  const RunResult result = RunWalk({});
  EXPECT_EQ(result.status, NEEDED_SENSOR_MISSING) << result.standardError;
  const std::string log = Log();
  EXPECT_TRUE(Contains(log, "Something went wrong with the gait analysis for ankles. Continuing on."));
  EXPECT_EQ(MessageCount(File("out.h5"), "INSUFFICIENT_STEPS_DETECTED"),
            MessageCount(File("details.h5"), "INSUFFICIENT_STEPS_DETECTED"));
  EXPECT_GE(MessageCount(File("out.h5"), "INSUFFICIENT_STEPS_DETECTED"), 1.0) << "the ankle failure is in both files";
}

// Without ankle sensors the ankle gait's requirement failure is written to
// both files but does not fail the walk.
TEST_F(WalkTestRun, WithoutAnkleSensorsTheAnkleFailureIsRecordedOnly) {
  WriteWalk(Walk([](WalkInput& w) { w.without = kAnkles; }));
  const RunResult result = RunWalk({});
  EXPECT_EQ(result.status, 0) << result.standardError;
  for (const std::string file : {"out.h5", "details.h5"}) {
    SCOPED_TRACE(file);
    // Once by the requirement check, once by the stage's capture.
    EXPECT_EQ(MessageCount(File(file), "NEEDED_SENSOR_MISSING"), 2.0);
    EXPECT_EQ(Specific(File(file), "NEEDED_SENSOR_MISSING", 2),
              "Required sensor location (Left Ankle) is not part of the recording.");
  }
  EXPECT_TRUE(Contains(Log(), "Something went wrong with the gait analysis for ankles. Continuing on."));
  const H5::H5File output = OpenForReading(File("out.h5"));
  EXPECT_FALSE(PathExists(output, kAnkleMetrics));
  EXPECT_TRUE(PathExists(output, "/Measures/Gait/Lower Limb/Cadence"));
  EXPECT_TRUE(PathExists(output, "/Measures/Gait/Lumbar/Coronal Range of Motion"));
}

TEST_F(WalkTestRun, WithoutAnkleAnalysisNothingIsWrittenForTheAnkles) {
  WriteWalk(Walk([](WalkInput& w) { w.without = kFeet; }));
  const RunResult result = RunWalk({"--skipAnkleGait"});
  EXPECT_EQ(result.status, NEEDED_SENSOR_MISSING) << result.standardError;
  EXPECT_FALSE(PathExists(OpenForReading(File("out.h5")), kAnkleMetrics));
  EXPECT_FALSE(PathExists(OpenForReading(File("details.h5")), "/Algorithms/AnkleTrack"));
}

TEST_F(WalkTestRun, TheRealTimeEngineReplacesTheFootGait) {
  WriteWalk(WalkInput());
  const RunResult result = RunWalk({"-r"});
  EXPECT_EQ(result.status, 0) << result.standardError;
  const H5::H5File output = OpenForReading(File("out.h5"));
  for (const std::string name : {"footClearanceL", "footClearanceR", "armSwingL", "armSwingR", "stepDurationL",
                                 "stepDurationR", "strideLengthL", "strideLengthR", "trunkRomL", "trunkRomR"}) {
    SCOPED_TRACE(name);
    const std::vector<hsize_t> dims = testing::DataSetDims(output, "/Measures/Gait/Lower Limb/" + name);
    ASSERT_EQ(dims.size(), 2u);
    EXPECT_EQ(dims[1], 3u);
  }
  // 2 x 15 strides of each foot.
  EXPECT_GT(testing::DataSetDims(output, "/Measures/Gait/Lower Limb/strideLengthL").at(0), 20u);
  EXPECT_EQ(testing::DataSetDims(output, "/Measures/Gait/Lower Limb/turn").size(), 1u);
  EXPECT_TRUE(PathExists(output, kAnkleMetrics));
  EXPECT_FALSE(Contains(Log(), "Entering qumo::gt::GaitTrack")) << "no foot gait on the real-time path";
  EXPECT_TRUE(Contains(Log(), "Entering qumo::realtime::gait::ProcessRecording"));
  // The engine's details follow the details file to its final name.
  const H5::H5File companion = OpenForReading(File("details.h5.realtime"));
  EXPECT_TRUE(companion.nameExists("TemplateInfo"));
  for (const auto& entry : std::filesystem::directory_iterator(File("."))) {
    EXPECT_EQ(entry.path().filename().string().find("partial"), std::string::npos) << entry.path();
  }
}

// The engine's details file ("<details>.realtime") is one of the run's
// files: kept beside the details file when the run is kept, replacing an
// earlier one; and when the run keeps none of its files, because the
// companion could not be written in full under a limit only it exceeds,
// never under its final name, truncated or whole: the earlier one stays,
// or there is none.
TEST_F(WalkTestRun, TheRealTimeDetailsAreKeptOnlyWithTheRunsOtherFiles) {
  WriteWalk(WalkInput());
  WriteText("details.h5.realtime", "an earlier engine's details\n");
  const RunResult kept = RunWalk({"-r"});
  ASSERT_EQ(kept.status, 0) << kept.standardError;
  testing::ExpectTheCompanionKept(File(""), File("details.h5.realtime"), "TemplateInfo");
  testing::ExpectACompanionOverTheLimitToKeepNothing([] { return std::make_unique<AnalyzeWalk>(); },
                                                     {"TestProgram", "-i", File("walk.h5"), "-o", File("out.h5"), "-d",
                                                      File("details.h5"), "-l", File("limited.log"), "-r"},
                                                     File(""), File("details.h5.realtime"),
                                                     {File("details.h5"), File("out.h5")});
}

TEST_F(WalkTestRun, ARealTimeDetailsFileThatIsTheRecordingIsRefusedBeforeAnyFileIsTouched) {
  WriteWalk(WalkInput());
  std::filesystem::create_symlink(File("walk.h5"), File("details.h5.realtime"));
  const std::string recording = ReadWholeFile(File("walk.h5"));
  const RunResult result = RunWalk({"-r"});
  EXPECT_EQ(result.status, INVALID_ARGUMENT) << result.standardError;
  EXPECT_EQ(ReadWholeFile(File("walk.h5")), recording);
  EXPECT_FALSE(std::filesystem::exists(File("out.h5")));
  // Without -r the name is not the engine's, and the run goes on.
  EXPECT_EQ(RunWalk({}).status, 0);
}

// The model is checked only with -k, exactly, after the ankle gait and
// before the ranges of motion.
TEST_F(WalkTestRun, AnUnknownJointAngleModelEndsTheTestAfterTheAnkleGait) {
  WriteWalk(WalkInput());
  struct Case {
    std::vector<std::string> words;
    bool refused;
  };
  for (const Case& run :
       {Case{{"-k", "-m", "ukf"}, true}, Case{{"-k", "-m", "Orientation"}, true}, Case{{"-m", "ukf"}, false}}) {
    SCOPED_TRACE(run.words[run.words.size() - 1]);
    const RunResult result = RunWalk(run.words);
    const std::string log = Log();
    EXPECT_EQ(result.status == INVALID_ARGUMENT, run.refused) << result.status;
    EXPECT_TRUE(PathExists(OpenForReading(File("out.h5")), kAnkleMetrics));
    EXPECT_EQ(Contains(log, "Entering qumo::GaitRangeOfMotion"), !run.refused);
    if (run.refused) {
      for (const std::string file : {"out.h5", "details.h5"}) {
        EXPECT_EQ(Specific(File(file), "INVALID_ARGUMENT"), "Unsupported model specified") << file;
      }
      EXPECT_FALSE(PathExists(OpenForReading(File("out.h5")), "/Processed"));
    }
  }
}

TEST_F(WalkTestRun, WithoutDetailsFileMessagesGoToTheOutputFileOnly) {
  WriteWalk(Walk([](WalkInput& w) { w.without = kFeet; }));
  // Without the ankle gait, the lumbar orientation would be the only
  // orientation tracked.
  const RunResult result = RunWalk({"--skipAnkleGait"}, false);
  EXPECT_EQ(result.status, NEEDED_SENSOR_MISSING) << result.standardError;
  EXPECT_GE(MessageCount(File("out.h5"), "NEEDED_SENSOR_MISSING"), 1.0);
  EXPECT_FALSE(Contains(Log(), "Entering void qumo::OrientationTrack::Estimate()")) << "no lumbar orientation";
}

// The details file holds the lumbar tracker's orientation of the de-biased
// recording, which follows the true tilt.
TEST_F(WalkTestRun, TheLumbarOrientationFollowsTheTrueTilt) {
  for (const bool noisy : {false, true}) {
    SCOPED_TRACE(noisy ? "noisy" : "noise-free");
    const testing::SimulatedRecording walk = WriteWalk(Walk([&](WalkInput& w) { w.noisy = noisy; }));
    RunWalk({});
    const auto lumbar = std::find_if(walk.sensors.begin(), walk.sensors.end(),
                                     [](const auto& sensor) { return sensor.site == SensorSite::LumbarSpine; });
    ASSERT_NE(lumbar, walk.sensors.end());
    const arma::mat estimate = testing::DataSetMatrix(OpenForReading(File("details.h5")), kLumbarOrientation);
    ASSERT_EQ(arma::size(estimate), arma::size(lumbar->orientation));
    const arma::vec errors = testing::TiltErrorDegrees(estimate, lumbar->orientation);
    // The tracker's own limits on a walking lumbar sensor: its variance
    // signal sees changes of the acceleration magnitude, not horizontal
    // accelerations, so the tilt strays for a few seconds after walking starts.
    EXPECT_LT(arma::median(errors), 1.0);
    EXPECT_LT(arma::mean(errors), noisy ? 1.5 : 2.0);
    EXPECT_LT(arma::max(errors), noisy ? 6.0 : 12.0);
    // Within 1 degree while the subject stands before walking, and from the
    // first turn to the end, once that straying has settled. The smoothing
    // carries the straying back into the last second of standing.
    ASSERT_FALSE(walk.truth.still.empty());
    ASSERT_FALSE(walk.truth.turns.empty());
    const arma::uword standing = static_cast<arma::uword>((walk.truth.still.front().end - 1.0) * kRate);
    const arma::uword settled = static_cast<arma::uword>(walk.truth.turns.front().start * kRate);
    ASSERT_LT(settled, errors.n_elem);
    EXPECT_LT(arma::max(errors.head(standing)), 1.0);
    EXPECT_LT(arma::max(errors.tail(errors.n_elem - settled)), 1.0);

    // Exactly the tracker's result on the de-biased recording.
    monitors::MonitorSet recording(hdf::H5OpenFile(File("walk.h5"), H5F_ACC_RDONLY), nullptr, nullptr);
    recording.SetBiasRemoval(true);
    recording.SetStillAtStart(true);
    OrientationTrack tracker(recording);
    tracker.location = monitors::LumbarSpine;
    tracker.Estimate();
    testing::ExpectNear(estimate, tracker.orientation, 0.0);
  }
}

}  // namespace
}  // namespace qumo
