// The walk test run through the application on simulated walks: the
// duration check, the stages that run on after a failed one, the failures
// that are recorded but not kept, the lumbar orientation against the truth,
// and the checks that end the test at once.
#include "application/analyze_walk.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "application_run_fixture.h"
#include "foundation/message_code.h"
#include "orientation/orientation_track.h"
#include "recording/hdf_file.h"
#include "recording/monitor_set.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_output.h"
#include "support/motion_simulator_scenarios.h"
#include "support/orientation_errors.h"
#include "support/shank_sensors.h"

namespace qumo {
namespace {

using testing::AttributeString;
using testing::MessageCount;
using testing::OpenForReading;
using testing::PathExists;
using testing::ReadText;
using testing::RunResult;
using testing::SensorSite;

constexpr double kRate = 128.0;
const std::string kLumbarOrientation = "/Algorithms/OrientationTrack/Locations/Lumbar Spine/orientationSmoothed";
const std::string kAnkleMetrics = "/Measures/Gait/Ankles";
const std::string kBackAngles = "/Processed/Joint Angles/Back/Middle/X";

struct WalkInput {
  int passes = 2;
  int stridesPerPass = 15;
  bool sternum = true;
  bool noisy = false;
  // Sites the recording leaves out.
  std::vector<SensorSite> without;
  bool shanksAsLowerLegs = false;
  // Samples of the recording; 0: the whole scenario.
  std::size_t samples = 0;
  // Every sensor at rest instead of walking.
  bool standing = false;
};

// A walk input with one change from the defaults.
template <typename Change>
WalkInput Walk(Change change) {
  WalkInput input;
  change(input);
  return input;
}

std::string Specific(const std::string& file, const std::string& name, int occurrence = 1) {
  char group[32];
  std::snprintf(group, sizeof group, "/Occurrence%05d", occurrence);
  return AttributeString(OpenForReading(file), "/Messages/" + name + group, "specificMessage");
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class WalkTestRun : public testing::ApplicationRunTest {
 protected:
  // Simulates the walk and writes it as "walk.h5"; returns the simulation.
  testing::SimulatedRecording WriteWalk(const WalkInput& input) const {
    testing::WalkingSettings walking;
    walking.passes = input.passes;
    walking.stridesPerPass = input.stridesPerPass;
    walking.sternum = input.sternum;
    testing::Scenario scenario = testing::WalkingScenario(walking);
    if (input.standing) {
      std::vector<SensorSite> sites;
      for (const testing::SensorTrack& track : scenario.sensors) {
        sites.push_back(track.site);
      }
      scenario = testing::StandingStillScenario(scenario.duration, sites);
    }
    if (input.samples > 0) {
      scenario.duration = static_cast<double>(input.samples) / kRate;
    }
    testing::SimulationSettings settings;
    settings.sampling.sampleRate = kRate;
    if (input.noisy) {
      settings.errors.accelerometerNoise = 0.05;
      settings.errors.gyroscopeNoise = 0.01;
    }
    testing::SimulatedRecording walk = testing::Simulate(scenario, settings);
    auto& sensors = walk.sensors;
    sensors.erase(std::remove_if(sensors.begin(), sensors.end(),
                                 [&](const testing::SimulatedSensor& sensor) {
                                   return std::find(input.without.begin(), input.without.end(), sensor.site) !=
                                          input.without.end();
                                 }),
                  sensors.end());
    if (input.shanksAsLowerLegs) {
      testing::LabelShanksAsLowerLegs(walk);
    }
    testing::WriteSimulation(walk, File("walk.h5"), File("walk_truth.h5"));
    return walk;
  }

  // Runs the walk test on "walk.h5" with output, details (unless `details`
  // is false) and log files.
  RunResult RunWalk(std::vector<std::string> extraWords, bool details = true) const {
    // A new log file per run: the logger may keep writing to the file of
    // an earlier run of this process.
    ++runs_;
    std::vector<std::string> words = {"-i", File("walk.h5"), "-o", File("out.h5"), "-l", LogPath(), "-L", "info"};
    if (details) {
      words.insert(words.end(), {"-d", File("details.h5")});
    }
    words.insert(words.end(), extraWords.begin(), extraWords.end());
    return Run(std::make_unique<AnalyzeWalk>(), words);
  }

  std::string Log() const { return ReadText(LogPath()); }

 private:
  std::string LogPath() const { return File("run" + std::to_string(runs_) + ".log"); }

  mutable int runs_ = 0;
};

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

TEST_F(WalkTestRun, WithoutAnkleAnalysisNothingIsWrittenForTheAnkles) {
  WriteWalk(Walk([](WalkInput& w) { w.without = kFeet; }));
  const RunResult result = RunWalk({"--skipAnkleGait"});
  EXPECT_EQ(result.status, NEEDED_SENSOR_MISSING) << result.standardError;
  EXPECT_FALSE(PathExists(OpenForReading(File("out.h5")), kAnkleMetrics));
  EXPECT_FALSE(PathExists(OpenForReading(File("details.h5")), "/Algorithms/AnkleTrack"));
}

TEST_F(WalkTestRun, TheRealTimeEngineIsRefusedAndTheOtherStagesRun) {
  WriteWalk(WalkInput());
  const RunResult result = RunWalk({"-r"});
  EXPECT_EQ(result.status, UNDEVELOPED_FUNCTIONALITY) << result.standardError;
  for (const std::string file : {"out.h5", "details.h5"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(Specific(File(file), "UNDEVELOPED_FUNCTIONALITY"),
              "Real-time gait analysis is not available in this build.");
  }
  EXPECT_TRUE(PathExists(OpenForReading(File("out.h5")), kAnkleMetrics));
  EXPECT_FALSE(Contains(Log(), "Entering qumo::gt::GaitTrack")) << "no foot gait on the real-time path";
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
    const std::vector<double> stored = testing::DataSetDoubles(OpenForReading(File("details.h5")), kLumbarOrientation);
    ASSERT_EQ(stored.size(), lumbar->orientation.n_elem);
    // Row-major N x 4 in the file.
    const arma::mat estimate = arma::reshape(arma::mat(stored), 4, lumbar->orientation.n_rows).t();
    const arma::vec errors = testing::TiltErrorDegrees(estimate, lumbar->orientation);
    // The tracker's own limits on a walking lumbar sensor: its variance
    // signal sees changes of the acceleration magnitude, not horizontal
    // accelerations, so the tilt strays for a few seconds after walking starts.
    EXPECT_LT(arma::median(errors), 1.0);
    EXPECT_LT(arma::mean(errors), noisy ? 1.5 : 2.0);
    EXPECT_LT(arma::max(errors), noisy ? 6.0 : 12.0);

    // Exactly the tracker's result on the de-biased recording.
    monitors::MonitorSet recording(hdf::H5OpenFile(File("walk.h5"), 0), nullptr, nullptr);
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
