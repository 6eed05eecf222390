// The sway-and-walk test run through the application on the simulated quiet
// stance followed by a walk: the sway of the window from 2 s to 28 s against
// the true tilt, the turns, gait, ranges of motion with and without joint
// angles and the postural adjustment of the walk, the warning of a short
// recording, and the failures every stage keeps.
#include "application/analyze_saw.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "application_run_fixture.h"
#include "foundation/message_code.h"
#include "foundation/units.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_output.h"
#include "support/motion_simulator_sway.h"
#include "support/motion_simulator_sway_and_walk.h"
#include "support/motion_simulator_walk_start.h"
#include "support/non_finite.h"
#include "support/sensor_noise.h"

namespace qumo {
namespace {

constexpr double kSawRate = 128.0;
const std::string kSawCoronalSway = "/Measures/Postural Sway/Lumbar Spine/Orientation/Sway Angle RMS - Coronal";
const std::string kSawSternumSway = "/Measures/Postural Sway/Sternum/Orientation/Sway Angle RMS - Coronal";
const std::string kSawTurnAngles = "/Measures/Turn Analysis/Turn Angle/values";
const std::string kSawLumbarTurnAngles = "/Measures/Turns/Angle/values";
const std::string kSawCadence = "/Measures/Gait/Lower Limb/Cadence/values";
const std::string kSawTrunkMotion = "/Measures/Gait/Lumbar/Coronal Range of Motion/values";
const std::string kSawJointMotion = "/Measures/Gait/Joint";
const std::string kSawApaDuration = "/Measures/Anticipatory Postural Adjustment/APA Duration/values";

struct SawInput {
  std::string scenario = "sway-and-walk";
  std::uint64_t seed = 1;
  bool noisy = false;
  std::size_t samples = 0;  // 0: the whole scenario
  bool withoutLumbar = false;
  // The sternum sensor worn flat, its z axis up, which leaves the sway
  // directions undefined.
  bool flatSternum = false;
  // The time of one sample of the sternum's accelerometer (y axis, across the
  // body) written as NaN, or with `gapAsNaN` false as the sample before it,
  // s; negative: none.
  double sternumGapAt = -1.0;
  bool gapAsNaN = true;
};

class SawTestRun : public testing::ApplicationRunTest {
 protected:
  testing::SimulatedRecording WriteSaw(const SawInput& input) const {
    testing::Scenario scenario = input.scenario == "sway-and-walk"
                                     ? testing::SwayAndWalkScenario(input.seed)
                                     : testing::NamedWalkStartScenario(input.scenario, input.seed);
    if (input.samples > 0) scenario.duration = static_cast<double>(input.samples) / kSawRate;
    for (testing::SensorTrack& track : scenario.sensors) {
      if (input.flatSternum && track.site == testing::SensorSite::Sternum) track.mounting = testing::kUpright;
    }
    testing::SimulationSettings settings;
    settings.sampling.sampleRate = kSawRate;
    settings.seed = input.seed;
    if (input.noisy) {
      settings.errors = testing::WalkNoise();
    }
    testing::SimulatedRecording recording = testing::Simulate(scenario, settings);
    if (input.withoutLumbar) {
      auto& sensors = recording.sensors;
      for (auto it = sensors.begin(); it != sensors.end();) {
        it = it->site == testing::SensorSite::LumbarSpine ? sensors.erase(it) : it + 1;
      }
    }
    for (testing::SimulatedSensor& sensor : recording.sensors) {
      if (input.sternumGapAt >= 0.0 && sensor.site == testing::SensorSite::Sternum) {
        const auto row = static_cast<arma::uword>(std::lround(input.sternumGapAt * kSawRate));
        sensor.accelerometer(row, 1) = input.gapAsNaN ? testing::kNaN : sensor.accelerometer(row - 1, 1);
      }
    }
    testing::WriteSimulation(recording, File("saw.h5"), File("saw_truth.h5"));
    return recording;
  }

  testing::RunResult RunSaw(std::vector<std::string> extraWords) const {
    ++runs_;
    std::vector<std::string> words = {"-i", File("saw.h5"), "-o", File("out.h5"), "-d", File("details.h5"),
                                      "-l", LogPath(),      "-L", "info"};
    words.insert(words.end(), extraWords.begin(), extraWords.end());
    return Run(std::make_unique<AnalyzeSAW>(), words);
  }

  std::string Log() const { return testing::ReadWholeFile(LogPath()); }

 private:
  // A log file per run: the logger may keep writing to an earlier one.
  std::string LogPath() const { return File("saw" + std::to_string(runs_) + ".log"); }
  mutable int runs_ = 0;
};

double RootMeanSquareOfTilt(const arma::vec& values) { return std::sqrt(arma::mean(arma::square(values))); }

struct SawCase {
  std::uint64_t seed;
  bool noisy;
};

class SawAccuracy : public SawTestRun, public ::testing::WithParamInterface<SawCase> {};

TEST_P(SawAccuracy, SwayWindowTurnsGaitAndAdjustmentOfTheWalk) {
  SawInput input;
  input.seed = GetParam().seed;
  input.noisy = GetParam().noisy;
  const testing::SimulatedRecording saw = WriteSaw(input);
  const testing::RunResult result = RunSaw({});
  ASSERT_EQ(result.status, 0) << result.standardError;
  const H5::H5File output = testing::OpenForReading(File("out.h5"));

  // The sway of the samples from 2 s to 28 s, timed over that 26 s window.
  testing::SwaySettings stance = testing::NamedSwaySettings();
  stance.duration = testing::kSwayAndWalkStance;
  const testing::SwayTruth tilt = testing::SwayTruthOf(stance, kSawRate);
  const arma::uvec window = arma::find(tilt.time >= 2.0 - 1e-9 && tilt.time <= 28.0 + 1e-9);
  const double truthCoronal = RootMeanSquareOfTilt(tilt.coronal.elem(window));
  const std::vector<double> coronal = testing::DataSetDoubles(output, kSawCoronalSway + "/values");
  ASSERT_EQ(coronal.size(), 2u);
  EXPECT_NEAR((coronal[0] + coronal[1]) / 2.0, truthCoronal, (input.noisy ? 0.05 : 0.02) * truthCoronal);
  const std::vector<double> seconds = testing::DataSetDoubles(output, kSawCoronalSway + "/seconds");
  ASSERT_EQ(seconds.size(), 2u);
  EXPECT_NEAR(seconds[0], 26.0 / 4.0, 2.0 / kSawRate);
  EXPECT_NEAR(seconds[1], 3.0 * 26.0 / 4.0, 2.0 / kSawRate);

  // The walk's one turn, by both detectors.
  ASSERT_EQ(saw.truth.turns.size(), 1u);
  for (const std::string& path : {kSawTurnAngles, kSawLumbarTurnAngles}) {
    SCOPED_TRACE(path);
    const std::vector<double> angles = testing::DataSetDoubles(output, path);
    ASSERT_EQ(angles.size(), 1u);
    EXPECT_NEAR(std::abs(angles[0]), 180.0, 10.0);
  }
  // Cadence of the straight strides: 120 steps per minute at 1.1 s strides,
  // within the variability.
  const std::vector<double> cadence = testing::DataSetDoubles(output, kSawCadence);
  ASSERT_FALSE(cadence.empty());
  EXPECT_NEAR(arma::median(arma::vec(cadence)), 120.0 / 1.1, 5.0);
  EXPECT_FALSE(testing::DataSetDoubles(output, kSawTrunkMotion).empty());

  // The adjustment before the first step, timed as the walk-start truth.
  const testing::WalkStartTruth start =
      testing::WalkStartTruthOf(testing::NamedWalkStartScenario("walk-start", input.seed),
                                testing::NamedWalkStartSettings("walk-start", input.seed), kSawRate);
  const std::vector<double> apa = testing::DataSetDoubles(output, kSawApaDuration);
  ASSERT_EQ(apa.size(), 1u);
  EXPECT_NEAR(apa[0], start.apaEnd - start.apaStart, input.noisy ? 0.15 : 0.1);
  // Timed at the forward peak, on the recording's clock.
  const std::vector<double> apaDays =
      testing::DataSetDoubles(output, "/Measures/Anticipatory Postural Adjustment/APA Duration/epochDays");
  ASSERT_EQ(apaDays.size(), 1u);
  const double firstDay = static_cast<double>(saw.truth.startTime) / 1e6 / kSecondsPerDay;
  EXPECT_NEAR((apaDays[0] - firstDay) * kSecondsPerDay, testing::kSwayAndWalkStance + start.peakAPTime, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SawAccuracy, ::testing::Values(SawCase{1, false}, SawCase{2, true}, SawCase{3, true}),
                         [](const ::testing::TestParamInfo<SawCase>& info) {
                           return "seed" + std::to_string(info.param.seed) + (info.param.noisy ? "_noisy" : "");
                         });

// The joint angles run before the ranges of motion, so -k gives joint
// metrics; an unknown model ends the test before the ranges of motion.
TEST_F(SawTestRun, JointAnglesComeBeforeTheRangesOfMotion) {
  WriteSaw({});
  const testing::RunResult plain = RunSaw({});
  ASSERT_EQ(plain.status, 0) << plain.standardError;
  EXPECT_FALSE(testing::PathExists(testing::OpenForReading(File("out.h5")), kSawJointMotion));
  const testing::RunResult joints = RunSaw({"-k"});
  ASSERT_EQ(joints.status, 0) << joints.standardError;
  EXPECT_TRUE(testing::PathExists(testing::OpenForReading(File("out.h5")), kSawJointMotion));
  const testing::RunResult unknown = RunSaw({"-k", "-m", "ukf"});
  EXPECT_EQ(unknown.status, INVALID_ARGUMENT) << unknown.standardError;
  EXPECT_FALSE(testing::Contains(Log(), "Entering qumo::GaitRangeOfMotion"));
  EXPECT_EQ(testing::AttributeString(testing::OpenForReading(File("out.h5")),
                                     "/Messages/INVALID_ARGUMENT/Occurrence00001", "origination"),
            "qumo::AnalyzeSAW::Analyze()");
}

// Shorter than 30 s: the warning in both files and no sway; exactly 30 s:
// neither; the walk is analysed in each case.
TEST_F(SawTestRun, TheQuietStanceNeedsMoreThanThirtySeconds) {
  struct Case {
    std::size_t samples;
    bool warned;
    std::string duration;
  };
  for (const Case& c : {Case{3201, true, "25.0"}, Case{3841, false, ""}}) {
    SCOPED_TRACE(c.samples);
    SawInput input;
    input.scenario = "walk-start";
    input.samples = c.samples;
    WriteSaw(input);
    const testing::RunResult result = RunSaw({});
    EXPECT_EQ(result.status, 0) << result.standardError;
    for (const std::string file : {"out.h5", "details.h5"}) {
      SCOPED_TRACE(file);
      const H5::H5File h5 = testing::OpenForReading(File(file));
      EXPECT_EQ(testing::PathExists(h5, "/Messages/INSUFFICIENT_RECORDING_DURATION"), c.warned);
      if (c.warned) {
        EXPECT_EQ(testing::AttributeString(h5, "/Messages/INSUFFICIENT_RECORDING_DURATION/Occurrence00001",
                                           "specificMessage"),
                  "SAW analysis requires that the recording begin with a quiet standing period of 30 seconds. "
                  "However, the total duration of this recording was only " +
                      c.duration + " seconds. Not performing the sway analysis.");
      }
    }
    const H5::H5File output = testing::OpenForReading(File("out.h5"));
    EXPECT_FALSE(testing::PathExists(output, "/Measures/Postural Sway"));
    EXPECT_TRUE(testing::PathExists(output, kSawCadence)) << "the walk is analysed";
  }
}

// Without a lumbar sensor the turn detections and the postural adjustment
// fail and are kept; the lumbar turns are skipped; the sternum's sway and
// the gait are still measured; the adjustment's failure, the last, is thrown.
TEST_F(SawTestRun, WithoutALumbarSensorEveryTurnStageFailureIsKept) {
  SawInput input;
  input.withoutLumbar = true;
  WriteSaw(input);
  const testing::RunResult result = RunSaw({});
  EXPECT_EQ(result.status, NEEDED_SENSOR_MISSING) << result.standardError;
  for (const std::string file : {"out.h5", "details.h5"}) {
    SCOPED_TRACE(file);
    EXPECT_GE(testing::MessageCount(File(file), "MISSING_LUMBAR_FOR_TURN_DETECTION"), 2.0);
  }
  const H5::H5File output = testing::OpenForReading(File("out.h5"));
  EXPECT_FALSE(testing::PathExists(output, "/Measures/Turns"));
  EXPECT_TRUE(testing::PathExists(output, "/Measures/Postural Sway/Sternum"));
  EXPECT_TRUE(testing::PathExists(output, kSawCadence));
  EXPECT_FALSE(testing::Contains(Log(), "Entering qumo::DetectTurns")) << "no lumbar turn detection";
}

// A sway window that fails keeps its failure, and the walk after it is still
// analysed on the whole recording: the segment is reset.
TEST_F(SawTestRun, AFailingSwayWindowIsKeptAndTheWalkStillAnalysed) {
  SawInput input;
  input.flatSternum = true;
  const testing::SimulatedRecording saw = WriteSaw(input);
  const testing::RunResult result = RunSaw({});
  EXPECT_EQ(result.status, INVALID_OBJECT) << result.standardError;
  for (const std::string file : {"out.h5", "details.h5"}) {
    SCOPED_TRACE(file);
    // Written by the sway analyser and again by the test's stage.
    EXPECT_EQ(testing::MessageCount(File(file), "INVALID_OBJECT"), 2.0);
    EXPECT_EQ(testing::AttributeString(testing::OpenForReading(File(file)), "/Messages/INVALID_OBJECT/Occurrence00001",
                                       "specificMessage"),
              "The z axis of the sensor at Sternum lies within 0.5 degrees of the mean vertical of the "
              "accelerometer; the sway directions are undefined.");
  }
  const H5::H5File output = testing::OpenForReading(File("out.h5"));
  EXPECT_EQ(testing::DataSetDoubles(output, kSawTurnAngles).size(), saw.truth.turns.size());
  EXPECT_EQ(testing::DataSetDoubles(output, kSawLumbarTurnAngles).size(), saw.truth.turns.size());
  EXPECT_FALSE(testing::DataSetDoubles(output, kSawCadence).empty());
  EXPECT_FALSE(testing::DataSetDoubles(output, kSawTrunkMotion).empty());
  EXPECT_EQ(testing::DataSetDoubles(output, kSawApaDuration).size(), 1u);
}

// One NaN in the sternum's accelerometer inside the sway window is repaired
// where the recording is read: it takes the sample before it and is reported
// in the output file, and the run succeeds. Every sway data set is the one a
// recording holding that sample in its place gives, bit for bit.
TEST_F(SawTestRun, AnIsolatedNaNIsHeldFromTheSampleBeforeAndReportedAgainstTruth) {
  const auto swayDataSets = [this] {
    const H5::H5File output = testing::OpenForReading(File("out.h5"));
    std::map<std::string, std::vector<double>> dataSets;
    for (const std::string& path : testing::ObjectPaths(output, "/Measures/Postural Sway")) {
      if (output.childObjType(path) == H5O_TYPE_DATASET) dataSets[path] = testing::DataSetDoubles(output, path);
    }
    return dataSets;
  };
  SawInput held;
  held.sternumGapAt = 10.0;
  held.gapAsNaN = false;
  WriteSaw(held);
  const testing::RunResult heldRun = RunSaw({});
  ASSERT_EQ(heldRun.status, 0) << heldRun.standardError;
  EXPECT_EQ(testing::MessageCount(File("out.h5"), "NANS_IN_SENSOR_DATA"), 0.0);
  const std::map<std::string, std::vector<double>> expected = swayDataSets();
  ASSERT_TRUE(expected.count(kSawSternumSway + "/values"));

  SawInput nan;
  nan.sternumGapAt = 10.0;
  WriteSaw(nan);
  const testing::RunResult nanRun = RunSaw({});
  ASSERT_EQ(nanRun.status, 0) << nanRun.standardError;
  const H5::H5File output = testing::OpenForReading(File("out.h5"));
  EXPECT_GE(testing::MessageCount(File("out.h5"), "NANS_IN_SENSOR_DATA"), 1.0);
  const std::string report = "/Messages/NANS_IN_SENSOR_DATA/Occurrence00001";
  EXPECT_EQ(testing::AttributeString(output, report, "origination"), "qumo::hdf::ReplaceNaNs(arma::mat &data)");
  EXPECT_EQ(testing::AttributeString(output, report, "specificMessage"),
            "Detected 1 NaNs and 0 sequential NaNs in the recording file. Interpolated last sample forward for each "
            "of them.");
  const std::map<std::string, std::vector<double>> actual = swayDataSets();
  ASSERT_EQ(actual.size(), expected.size());
  for (const auto& [path, values] : expected) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(actual.count(path));
    EXPECT_EQ(actual.at(path), values);
    for (double value : actual.at(path)) EXPECT_TRUE(std::isfinite(value));
  }
}

}  // namespace
}  // namespace qumo
