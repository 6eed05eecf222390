// The head-movement test run through the application on simulated trials:
// nodding and turning with the lumbar turns left out, both movements on one
// recording, a missing forehead sensor, an unknown model, and the real-time
// branch: both replays, and the gait replay left out after a failed head
// replay.
#include "application/analyze_mtbi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "application_run_fixture.h"
#include "companion_keeping.h"
#include "foundation/message_code.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_head.h"
#include "support/motion_simulator_output.h"
#include "support/sensor_noise.h"

namespace qumo {
namespace {

using testing::DataSetDoubles;
using testing::MessageCount;
using testing::OpenForReading;
using testing::RunResult;

// Drives AnalyzeMTBI from end to end: a test simulates a head-movement trial, writes it as
// head.h5, runs the analysis with command-line words and reads the written files back. A trial has
// to be written before RunTrial, which takes its input from that file, and Output and InOutput
// then look at whatever out.h5 holds after the latest run. Expected cycles and figures come from
// the simulator's truth for the same settings, not from stored numbers. Offline runs are checked
// first, then runs with -r, which take the real-time branch.
class HeadMovementTestRun : public testing::ApplicationRunTest {
 protected:
  // Simulates the trial with sensor noise and writes it as "head.h5".
  void WriteTrial(const testing::HeadMotionSettings& settings, bool withoutForehead = false,
                  double accelerometerNoise = testing::kWalkAccelerometerNoise) const {
    testing::SimulationSettings simulation;
    // A fixed seed gives the same noise in every run, so the tolerances below are met or missed
    // repeatably.
    simulation.seed = 2;
    simulation.errors.accelerometerNoise = accelerometerNoise;
    simulation.errors.gyroscopeNoise = testing::kWalkGyroscopeNoise;
    testing::SimulatedRecording recording = Simulate(testing::HeadMovementScenario(settings), simulation);
    // Removing the first sensor removes the forehead, which relies on the scenario placing it at
    // the front of the list. It has to happen before the write, so that head.h5 lacks the sensor.
    if (withoutForehead) recording.sensors.erase(recording.sensors.begin());
    testing::WriteSimulation(recording, File("head.h5"), File("head_truth.h5"));
  }

  // The nodding trial with `seconds` of samples lost in its middle.
  void WriteTrialWithDropout(double seconds) const {
    testing::SimulationSettings simulation;
    simulation.seed = 2;
    simulation.errors = testing::EngineNoise();
    testing::SimulatedRecording recording =
        Simulate(testing::HeadMovementScenario(testing::NamedHeadMotion("nod")), simulation);
    // Samples over 128 per second give seconds: 3840 samples would be 30 s, with the gap then
    // placed at 15 s. The 128 has to agree with the sampling rate of the simulation, which is left
    // at its default here.
    const double duration = static_cast<double>(recording.sensors.front().timeStamps.size()) / 128.0;
    OpenTimeGap(recording, 0.5 * duration, seconds, true);
    testing::WriteSimulation(recording, File("head.h5"), File("head_truth.h5"));
  }

  RunResult RunTrial(std::vector<std::string> extraWords) const {
    // These file names are the same in each run, so a test that runs twice has to check the first
    // run's results before it starts the second.
    std::vector<std::string> words = {"-i", File("head.h5"),    "-o", File("out.h5"),
                                      "-d", File("details.h5"), "-l", File("run.log")};
    words.insert(words.end(), extraWords.begin(), extraWords.end());
    return Run(std::make_unique<AnalyzeMTBI>(), words);
  }

  std::vector<double> Output(const std::string& path) const {
    return DataSetDoubles(OpenForReading(File("out.h5")), path);
  }
  bool InOutput(const std::string& path) const {
    const H5::H5File file = OpenForReading(File("out.h5"));
    // HDF5 reports an error rather than "no" when a group in the middle of a path is missing, so
    // each prefix is tested from the shortest up. "/Measures/mTBI/Head RoM" is tested as
    // "/Measures", "/Measures/mTBI" and then whole; starting at 1 skips the leading slash, and
    // npos marks the whole path.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
      if (!file.nameExists(path.substr(0, slash))) return false;
      if (slash == std::string::npos) return true;
    }
  }
};

// This is the group, not a data set: tests append /values, /codes or /locations to read it, and
// look for the bare path to learn whether a count was written at all.
const std::string kCycleCount = "/Measures/mTBI/Head Number of Turn Cycles";

TEST_F(HeadMovementTestRun, NoddingWithTurnDetectionGivesTheTruthsCyclesAndFigures) {
  const testing::HeadMotionSettings settings = testing::NamedHeadMotion("nod");
  WriteTrial(settings);
  const RunResult result = RunTrial({"-v", "-T"});
  ASSERT_EQ(result.status, 0) << result.standardError;
  const testing::HeadMotionTruth truth = testing::HeadMotionTruthOf(settings, 128.0);
  // With no cycles in the truth the loop below would compare nothing and still pass.
  ASSERT_FALSE(truth.cycles.empty());
  EXPECT_EQ(Output(kCycleCount + "/values"), std::vector<double>{double(truth.cycles.size())});
  const std::vector<double> minima = Output("/Events/mTBI/Head Rotation Minima");
  const std::vector<double> head = Output("/Measures/mTBI/Forehead Sagittal ROM/values");
  const std::vector<double> neck = Output("/Measures/mTBI/Neck Sagittal ROM/values");
  const std::vector<double> neckRate = Output("/Measures/mTBI/Neck Sagittal Maximum Velocity/values");
  ASSERT_EQ(minima.size(), truth.cycles.size());
  ASSERT_EQ(head.size(), truth.cycles.size());
  ASSERT_EQ(neck.size(), truth.cycles.size());
  for (std::size_t j = 0; j < truth.cycles.size(); ++j) {
    SCOPED_TRACE("cycle " + std::to_string(j));
    // The output holds seconds and the truth sample indices, so 2.5 s becomes sample 320. The
    // tolerance is then one sample, about 7.8 ms.
    EXPECT_NEAR(minima[j] * 128.0, double(truth.cycles[j].minimum), 1.0);
    EXPECT_NEAR(head[j], truth.cycles[j].headRange, 0.05);
    EXPECT_NEAR(neck[j], truth.cycles[j].neckRange, 1.0);
    // The rate's tolerance grows with the true peak, unlike the fixed ones for the ranges: a peak
    // of 200 accepts 194 to 206.
    EXPECT_NEAR(neckRate[j], truth.cycles[j].neckPeakRate, 0.03 * truth.cycles[j].neckPeakRate);
  }
  EXPECT_FALSE(Output("/Measures/mTBI/Sternum ML Sway Angle Maxima/values").empty());
  EXPECT_FALSE(Output("/Measures/mTBI/Lumbar ML Sway Angle Minima/values").empty());
  EXPECT_FALSE(InOutput("/Measures/mTBI/Forehead Transverse ROM"));
}

TEST_F(HeadMovementTestRun, ADropoutIsRefusedInsteadOfDifferentiatedAcross) {
  const std::string neckRate = "/Measures/mTBI/Neck Sagittal Maximum Velocity";
  // Half a second is 64 samples at 128 Hz, against the 4 samples of the second trial.
  WriteTrialWithDropout(0.5);
  RunResult result = RunTrial({"-v"});
  EXPECT_EQ(result.status, INVALID_TIMESTAMPS) << result.standardError;
  // The refusal has to be recorded in both files, so each must still be readable after a failed
  // run.
  EXPECT_GE(MessageCount(File("out.h5"), "INVALID_TIMESTAMPS"), 1.0);
  EXPECT_GE(MessageCount(File("details.h5"), "INVALID_TIMESTAMPS"), 1.0);
  EXPECT_FALSE(InOutput(neckRate));
  EXPECT_FALSE(InOutput(kCycleCount));

  // Four lost samples lie within the recording model's tolerance.
  WriteTrialWithDropout(4.0 / 128.0);
  // This run writes to the same out.h5, so the checks that the results are absent after the long
  // gap had to come first.
  result = RunTrial({"-v"});
  EXPECT_EQ(result.status, 0) << result.standardError;
  EXPECT_TRUE(InOutput(neckRate));
}

TEST_F(HeadMovementTestRun, TurningAcrossAWholeBodyTurnLeavesTheTurnOut) {
  testing::HeadMotionSettings settings = testing::NamedHeadMotion("turn");
  settings.bodyTurn = true;
  WriteTrial(settings);
  const RunResult result = RunTrial({"-z", "-T"});
  ASSERT_EQ(result.status, 0) << result.standardError;
  const std::vector<double> starts = Output("/Events/Turns/Start/startTimes");
  const std::vector<double> durations = Output("/Events/Turns/Start/durations");
  // The sample range below is built from the first row, so a run that finds no turn has to stop
  // here.
  ASSERT_EQ(starts.size(), 1u);
  ASSERT_EQ(durations.size(), 1u);
  // The truth is given the turn as the analysis detected it, so both leave out cycles over the
  // same interval. A turn starting at 10.0 s and lasting 2.5 s gives samples 1280 and 1600.
  const long first = std::lround(starts[0] * 128.0);
  const long last = std::lround((starts[0] + durations[0]) * 128.0);
  const testing::HeadMotionTruth truth = testing::HeadMotionTruthOf(settings, 128.0, first, last);
  EXPECT_EQ(Output(kCycleCount + "/values"), std::vector<double>{double(truth.cycles.size())});
  const std::vector<double> head = Output("/Measures/mTBI/Forehead Transverse ROM/values");
  ASSERT_EQ(head.size(), truth.cycles.size());
  for (std::size_t j = 0; j < truth.cycles.size(); ++j) {
    EXPECT_NEAR(head[j], truth.cycles[j].headRange, 0.05) << "cycle " << j;
    // This tests the truth rather than the output: were a cycle starting inside the turn still in
    // it, the equal counts above would not show that the turn was left out.
    EXPECT_FALSE(long(truth.cycles[j].start) > first && long(truth.cycles[j].start) < last);
  }
  for (const std::string site : {"Sternum", "Lumbar"}) {
    // The sway maxima carry their own times in seconds, so they are compared with the detected
    // turn directly, both ends included.
    for (double time : Output("/Measures/mTBI/" + site + " ML Sway Angle Maxima/seconds")) {
      EXPECT_FALSE(time >= starts[0] && time <= starts[0] + durations[0]) << site << " " << time;
    }
  }
}

TEST_F(HeadMovementTestRun, BothMovementsOnANoddingTrialShareTheCountPath) {
  WriteTrial(testing::NamedHeadMotion("nod"));
  const RunResult result = RunTrial({"-v", "-z"});
  ASSERT_EQ(result.status, 0) << result.standardError;
  const H5::H5File output = OpenForReading(File("out.h5"));
  // Each movement adds one row, in the order the steps run. Both rows have location 26, so the
  // code is what tells them apart.
  EXPECT_EQ(testing::DataSetUInt64(output, kCycleCount + "/codes"), (std::vector<unsigned long long>{276, 277}));
  EXPECT_EQ(testing::DataSetUInt64(output, kCycleCount + "/locations"), (std::vector<unsigned long long>{26, 26}));
  const std::vector<double> counts = DataSetDoubles(output, kCycleCount + "/values");
  ASSERT_EQ(counts.size(), 2u);
  // The turning step ran last: the minima are its cycles'.
  EXPECT_EQ(double(DataSetDoubles(output, "/Events/mTBI/Head Rotation Minima").size()), counts[1]);
  EXPECT_TRUE(output.nameExists("/Processed/mTBI/Head Orientation"));
}

TEST_F(HeadMovementTestRun, WithoutAForeheadTheAnalyserFailsAndTheGaitStageStillRuns) {
  testing::HeadMotionSettings settings = testing::NamedHeadMotion("nod");
  // With the feet in the trial the gait stage has its sensors and gets as far as looking for
  // steps, so it fails for a reason of its own.
  settings.feet = true;
  WriteTrial(settings, true);
  const RunResult result = RunTrial({"-v"});
  // The standing feet give the gait stage no steps: its failure, kept after
  // the analyser's, is the one thrown.
  EXPECT_EQ(result.status, INSUFFICIENT_STEPS_DETECTED) << result.standardError;
  // The status no longer shows the missing forehead, so the messages are the evidence for why the
  // analyser failed.
  EXPECT_GE(MessageCount(File("out.h5"), "NEEDED_SENSOR_MISSING"), 1.0);
  EXPECT_GE(MessageCount(File("details.h5"), "NEEDED_SENSOR_MISSING"), 1.0);
  EXPECT_FALSE(InOutput("/Measures/mTBI"));
  EXPECT_TRUE(InOutput("/Processed/Joint Angles"));
}

struct RefusalCase {
  std::string name;
  std::vector<std::string> words;
  int status;
};

TEST_F(HeadMovementTestRun, AnUnknownModelIsRefused) {
  WriteTrial(testing::NamedHeadMotion("nod"));
  const std::vector<RefusalCase> cases = {
      {"model in lower case", {"-v", "-m", "ukf"}, INVALID_ARGUMENT},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = RunTrial(c.words);
    EXPECT_EQ(result.status, c.status) << result.standardError;
    // The refusal has to come before any results are written, so neither the joint angles nor the
    // head measures may exist.
    EXPECT_FALSE(InOutput("/Processed/Joint Angles"));
    EXPECT_FALSE(InOutput("/Measures/mTBI"));
    EXPECT_GE(
        MessageCount(File("out.h5"), c.status == INVALID_ARGUMENT ? "INVALID_ARGUMENT" : "UNDEVELOPED_FUNCTIONALITY"),
        1.0);
  }
}

// The order matters: the replay test reads entry 0 for its count of values and entry 4 for the
// sway series, so a new path belongs at the end.
const std::vector<std::string> kRealtimeHeadResults = {"/Measures/mTBI/Head RoM", "/Measures/mTBI/Head Velocity",
                                                       "/Measures/mTBI/Trunk RoM", "/Measures/mTBI/Trunk Velocity",
                                                       "/Processed/mTBI/swayML"};
// Shows whether the gait replay ran: it is expected with the feet in the trial, and absent without
// them or after a failed head replay.
const std::string kRealtimeGaitResult = "/Measures/Gait/Lower Limb/footClearanceL";

// The real-time branch runs no offline stage and ignores the model.
TEST_F(HeadMovementTestRun, TheRealTimeBranchReplaysTheHeadAndWithBothFeetTheGaitAgainstTruth) {
  struct Case {
    std::string movement;
    bool feet;
    std::vector<std::string> words;
  };
  // The lower-case "ukf" that ends an offline run with INVALID_ARGUMENT has to pass unnoticed
  // here. The second case covers the other movement and adds the feet.
  for (const Case& c : {Case{"nod", false, {"-v", "-r", "-m", "ukf"}}, Case{"turn", true, {"-z", "-r", "-T"}}}) {
    SCOPED_TRACE(c.movement);
    testing::HeadMotionSettings settings = testing::NamedHeadMotion(c.movement);
    settings.feet = c.feet;
    WriteTrial(settings, false, testing::kEngineAccelerometerNoise);
    const RunResult result = RunTrial(c.words);
    EXPECT_EQ(result.status, 0) << result.standardError;
    for (const std::string& path : kRealtimeHeadResults) {
      // Asserted because two of these data sets are read after the loop, and opening a missing one
      // would throw.
      ASSERT_TRUE(InOutput(path)) << path;
    }
    // 10 cycles less the first, whose earlier peak lies in the still start.
    EXPECT_GE(Output(kRealtimeHeadResults[0]).size(), 2u * 8u);
    EXPECT_GT(Output(kRealtimeHeadResults[4]).size(), 0u);
    EXPECT_EQ(InOutput(kRealtimeGaitResult), c.feet);
    // Joint angles and the cycle count are results of the offline run, so finding either would
    // mean that an offline stage ran as well.
    EXPECT_FALSE(InOutput("/Processed/Joint Angles"));
    EXPECT_FALSE(InOutput(kCycleCount));
  }
}

// The real-time engine's details file is named after the details file
// ("<details>.realtime.h5"): it is kept under the name the user gave, beside
// the details file, and no temporary file or backup outlives the run.
TEST_F(HeadMovementTestRun, TheRealTimeDetailsTakeTheDetailsFileNameAndNothingTemporaryIsLeft) {
  WriteTrial(testing::NamedHeadMotion("nod"), false, testing::kEngineAccelerometerNoise);
  const RunResult result = RunTrial({"-v", "-r"});
  ASSERT_EQ(result.status, 0) << result.standardError;
  const std::filesystem::path folder = std::filesystem::path(File("details.h5")).parent_path();
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // The directory iterator promises no order, so the names are sorted to match the list, itself in
  // byte order: "head.h5" precedes "head_truth.h5" because '.' sorts before '_'. Comparing the
  // whole listing makes any leftover file fail as an extra name.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"details.h5", "details.h5.realtime.h5", "head.h5", "head_truth.h5",
                                             "out.h5", "run.log"}));
  EXPECT_TRUE(OpenForReading(File("details.h5.realtime.h5")).nameExists("/headAngle"));
}

// When the run keeps none of its files, because the engine's details could
// not be written in full, they are not kept either, truncated or whole.
TEST_F(HeadMovementTestRun, TheRealTimeDetailsAreKeptOnlyWithTheRunsOtherFiles) {
  WriteTrial(testing::NamedHeadMotion("nod"), false, testing::kEngineAccelerometerNoise);
  const RunResult result = RunTrial({"-v", "-r"});
  ASSERT_EQ(result.status, 0) << result.standardError;
  // The ordinary run comes first, to show that the companion is kept when nothing goes wrong; the
  // next check expects the opposite.
  testing::ExpectTheCompanionKept(File(""), File("details.h5.realtime.h5"), "/headAngle");
  // The helper makes its own run, so it takes a factory for a fresh application and a full command
  // line with the program name first. That run logs to limited.log, apart from the first run's
  // run.log.
  testing::ExpectACompanionOverTheLimitToKeepNothing([] { return std::make_unique<AnalyzeMTBI>(); },
                                                     {"TestProgram", "-i", File("head.h5"), "-o", File("out.h5"), "-d",
                                                      File("details.h5"), "-l", File("limited.log"), "-v", "-r"},
                                                     File(""), File("details.h5.realtime.h5"),
                                                     {File("details.h5"), File("out.h5")});
}

TEST_F(HeadMovementTestRun, WithoutAForeheadTheRealTimeBranchKeepsTheRequirementAndSkipsTheGaitReplay) {
  testing::HeadMotionSettings settings = testing::NamedHeadMotion("nod");
  settings.feet = true;
  WriteTrial(settings, true, testing::kEngineAccelerometerNoise);
  const RunResult result = RunTrial({"-v", "-r"});
  // The offline run on such a trial ends with INSUFFICIENT_STEPS_DETECTED; here the gait replay is
  // left out, so no later failure takes the place of the missing sensor.
  EXPECT_EQ(result.status, NEEDED_SENSOR_MISSING) << result.standardError;
  EXPECT_GE(MessageCount(File("out.h5"), "NEEDED_SENSOR_MISSING"), 1.0);
  EXPECT_GE(MessageCount(File("details.h5"), "NEEDED_SENSOR_MISSING"), 1.0);
  for (const std::string& path : kRealtimeHeadResults) {
    EXPECT_FALSE(InOutput(path)) << path;
  }
  // The trial does have feet, so this result is absent because the head replay failed, not for
  // want of sensors.
  EXPECT_FALSE(InOutput(kRealtimeGaitResult));
}

}  // namespace
}  // namespace qumo
