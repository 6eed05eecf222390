// The daily-life monitoring test run through the application on simulated
// days of walking bouts: the feet's bouts, gait and turns with their steps
// against the truth, the sensor pairs it accepts, a missing lumbar sensor,
// and the shortest recording.
#include "application/analyze_passive.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "application_run_fixture.h"
#include "foundation/message_code.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_daily_life.h"
#include "support/motion_simulator_output.h"
#include "support/whole_file.h"

namespace qumo {
namespace {

// Runs AnalyzePassive on simulated days of standing and walking and compares what it writes with
// the simulator's truth or with another run. A timeline function gives the segments, WriteDay
// simulates them, drops sensors or cuts samples and writes day.h5, and RunDay analyses that file.
// WriteDay therefore has to come first, though one written day can serve several runs. The runs of
// a test share the names out.h5 and details.h5, so results needed for a later comparison are read
// into vectors before the next run.
const std::string kFootBouts = "/Events/Gait/Lower Limb/Bouts/startTimes";
const std::string kPassiveStrides = "/Measures/Passive/Foot/Number of Valid Strides/values";
const std::string kPassiveTurnSteps = "/Measures/Turns/Steps/values";

// Three walks of two passes with a turn between them, standing around them.
testing::DailyLifeSettings ThreeWalks(bool lumbar) {
  testing::DailyLifeSettings settings;
  settings.lumbar = lumbar;
  testing::DailyLifeSegment standing;
  standing.duration = 20.0;
  testing::DailyLifeSegment walking;
  walking.activity = testing::DailyLifeActivity::Walking;
  walking.stridesPerPass = 8;
  walking.passes = 2;
  // Standing sits at the even places and walking at the odd ones, with standing first and last.
  // OneWalk and FiveMinutes rely on this order when they pick segments or lengthen the last one.
  settings.timeline = {standing, walking, standing, walking, standing, walking, standing};
  return settings;
}

class PassiveTestRun : public testing::ApplicationRunTest {
 protected:
  // Sensors are dropped and samples cut before the write, so day.h5 holds the reduced day, while
  // the truth in the returned day still describes the whole timeline. A `samples` of 0 means no
  // cut.
  testing::SimulatedDailyLife WriteDay(const testing::DailyLifeSettings& settings,
                                       const std::vector<testing::SensorSite>& without = {},
                                       std::size_t samples = 0) const {
    testing::SimulatedDailyLife day = testing::SimulateDailyLife(settings);
    auto& sensors = day.simulation.sensors;
    // remove_if moves the kept sensors to the front and returns their end; the erase then drops
    // the rest. A site the day does not have matches nothing and changes nothing.
    sensors.erase(std::remove_if(sensors.begin(), sensors.end(),
                                 [&](const testing::SimulatedSensor& sensor) {
                                   return std::find(without.begin(), without.end(), sensor.site) != without.end();
                                 }),
                  sensors.end());
    if (samples > 0) {
      for (testing::SimulatedSensor& sensor : sensors) {
        sensor.timeStamps.resize(samples);
        // The row range includes both ends, so `samples` rows stay and each channel remains as
        // long as the time stamps: 15348 keeps rows 0 to 15347. The count must not exceed the
        // recorded length, since resize would append time stamps that have no rows.
        sensor.accelerometer = sensor.accelerometer.rows(0, samples - 1);
        sensor.gyroscope = sensor.gyroscope.rows(0, samples - 1);
        sensor.magnetometer = sensor.magnetometer.rows(0, samples - 1);
        sensor.orientation = sensor.orientation.rows(0, samples - 1);
      }
    }
    testing::WriteSimulation(day.simulation, File("day.h5"), File("day_truth.h5"));
    return day;
  }

  // With a debug-level log file of its own per run.
  testing::RunResult RunDay(const std::vector<std::string>& extraWords = {}) const {
    // Counted before the words are built, so the first run logs to day1.log and the next to
    // day2.log.
    ++runs_;
    std::vector<std::string> words = {"-i", File("day.h5"), "-o", File("out.h5"), "-d", File("details.h5"),
                                      "-l", LogPath(),      "-L", "debug"};
    words.insert(words.end(), extraWords.begin(), extraWords.end());
    return Run(std::make_unique<AnalyzePassive>(), words);
  }

  // Reads the log of the latest run, so it has to follow a RunDay: before the first one the
  // counter is 0 and names a log no run has written.
  std::string Log() const { return testing::ReadWholeFile(LogPath()); }

 private:
  std::string LogPath() const { return File("day" + std::to_string(runs_) + ".log"); }
  // Mutable because RunDay is const and still has to count its runs.
  mutable int runs_ = 0;
};

// The paths of `paths` that `from` lacks.
std::vector<std::string> PathsMissingFrom(const std::vector<std::string>& paths, const std::vector<std::string>& from) {
  std::vector<std::string> missing;
  for (const std::string& path : paths) {
    if (std::find(from.begin(), from.end(), path) == from.end()) missing.push_back(path);
  }
  return missing;
}

// Details that describe each sensor of the recording (its location, timing,
// gyroscope bias and stillness), written for every sensor before the
// ankles' stage.
std::vector<std::string> WithoutPerSensorRecords(std::vector<std::string> paths) {
  // A day with ankle sensors has these records even when the ankles' stage is skipped, so they
  // would make it differ from a day without ankles. The list is taken by value, so the caller's
  // stays whole.
  const auto perSensor = [](const std::string& path) {
    for (const std::string prefix : {"/Monitors/", "/Algorithms/Synchronization/", "/Algorithms/Stillness/"}) {
      // Searching backwards from position 0 can match at the start alone, which makes this a
      // prefix test. The trailing slash in the prefixes keeps the group "/Monitors" itself and
      // drops what lies below it.
      if (path.rfind(prefix, 0) == 0) return true;
    }
    return false;
  };
  paths.erase(std::remove_if(paths.begin(), paths.end(), perSensor), paths.end());
  return paths;
}

// One walk of two passes, just over two minutes in all.
testing::DailyLifeSettings OneWalk() {
  testing::DailyLifeSettings settings = ThreeWalks(true);
  // The braced list copies the three segments before the assignment replaces the timeline they
  // come from.
  settings.timeline = {settings.timeline[0], settings.timeline[1], settings.timeline[2]};
  // Standing makes up 20 + 90 = 110 s, and the walk between has to carry the day past the
  // two-minute minimum.
  settings.timeline.back().duration = 90.0;
  return settings;
}

// Walks with a minute of standing around each, over five minutes.
testing::DailyLifeSettings FiveMinutes() {
  testing::DailyLifeSettings settings = ThreeWalks(false);
  for (testing::DailyLifeSegment& segment : settings.timeline) {
    if (segment.activity == testing::DailyLifeActivity::Standing) segment.duration = 60.0;
  }
  // Set after the loop, which would otherwise put it back to 60 s. Standing alone then lasts 3 *
  // 60 + 120 = 300 s, so with the walks there are samples enough for the cuts just above five
  // minutes.
  settings.timeline.back().duration = 120.0;
  return settings;
}

TEST_F(PassiveTestRun, BoutsGaitAndTurnStepsOfADay) {
  const testing::SimulatedDailyLife day = WriteDay(ThreeWalks(true));
  const testing::RunResult result = RunDay();
  ASSERT_EQ(result.status, 0) << result.standardError;
  const H5::H5File output = testing::OpenForReading(File("out.h5"));
  // One bout per walk.
  EXPECT_EQ(testing::DataSetDoubles(output, kFootBouts).size(), day.bouts.size());
  const std::vector<double> strides = testing::DataSetDoubles(output, kPassiveStrides);
  // An empty data set would let the loop below pass without checking a value.
  ASSERT_FALSE(strides.empty());
  for (const double value : strides) EXPECT_TRUE(std::isfinite(value));
  // The lumbar turns count the feet's steps inside each true turn.
  const testing::GroundTruth& truth = day.simulation.truth;
  const std::vector<double> turnSteps = testing::DataSetDoubles(output, kPassiveTurnSteps);
  // Rows and true turns are paired by index, so the counts must agree before the loop reads a row
  // for each turn.
  ASSERT_EQ(turnSteps.size(), truth.turns.size());
  for (std::size_t t = 0; t < truth.turns.size(); ++t) {
    double contacts = 0.0;
    for (const testing::StepTruth& step : truth.steps) {
      // A step belongs to a turn by its initial contact, and a contact exactly on either end
      // counts.
      if (step.initialContact >= truth.turns[t].start && step.initialContact <= truth.turns[t].end) contacts += 1.0;
    }
    // One step of tolerance covers a contact near the edge of a turn that falls on the other side
    // in the analysis: 4 true contacts accept 3 to 5.
    EXPECT_NEAR(turnSteps[t], contacts, 1.0) << t;
  }
  EXPECT_TRUE(testing::PathExists(output, "/Measures/Turn Analysis/No. Steps"));
  EXPECT_TRUE(testing::PathExists(testing::OpenForReading(File("details.h5")), "/Algorithms/Synchronization"));
}

// The sensor pairs the test accepts, and a missing lumbar sensor, which
// fails the two turn stages without failing the day.
TEST_F(PassiveTestRun, SensorPairsAndAMissingLumbarSensor) {
  using testing::SensorSite;
  struct Case {
    std::string name;
    bool lumbar;
    std::vector<SensorSite> without;
    int status;
    // Expects the lumbar message while the status stays 0, so a failed turn stage shows in the
    // messages and not in the status.
    bool turnFailures;
  };
  // The last case leaves the right foot and the left ankle: two sensors, but neither both feet nor
  // both ankles, so the day is refused.
  for (const Case& c : {Case{"ankles only", true, {SensorSite::LeftFoot, SensorSite::RightFoot}, 0, false},
                        Case{"feet without lumbar", false, {SensorSite::LeftAnkle, SensorSite::RightAnkle}, 0, true},
                        Case{"one foot and one ankle",
                             true,
                             {SensorSite::LeftFoot, SensorSite::RightAnkle},
                             NEEDED_SENSOR_MISSING,
                             false}}) {
    SCOPED_TRACE(c.name);
    WriteDay(ThreeWalks(c.lumbar), c.without);
    const testing::RunResult result = RunDay();
    EXPECT_EQ(result.status, c.status) << result.standardError;
    for (const std::string file : {"out.h5", "details.h5"}) {
      SCOPED_TRACE(file);
      // Comparing with the flag tests both directions: the message must be there without a lumbar
      // sensor and absent in the other two cases, the refused one included.
      EXPECT_EQ(testing::MessageCount(File(file), "MISSING_LUMBAR_FOR_TURN_DETECTION") > 0.0, c.turnFailures);
      if (c.turnFailures) {
        EXPECT_GE(testing::MessageCount(File(file), "NEEDED_SENSOR_MISSING"), 1.0);
      }
      // Chosen by status, not by message: the day without a lumbar sensor also records
      // NEEDED_SENSOR_MISSING, but with status 0, and its text is not compared here.
      if (c.status == NEEDED_SENSOR_MISSING) {
        EXPECT_EQ(testing::AttributeString(testing::OpenForReading(File(file)),
                                           "/Messages/NEEDED_SENSOR_MISSING/Occurrence00001", "specificMessage"),
                  "Daily-life gait analysis needs sensors on both feet or on both ankles.");
      }
    }
  }
}

TEST_F(PassiveTestRun, ARecordingShorterThanTwoMinutesIsRefused) {
  // 15348 samples span 15347 / 128 = 119.9 s.
  WriteDay(ThreeWalks(true), {}, 15348);
  const testing::RunResult result = RunDay();
  EXPECT_EQ(result.status, INSUFFICIENT_RECORDING_DURATION) << result.standardError;
  for (const std::string file : {"out.h5", "details.h5"}) {
    SCOPED_TRACE(file);
    // The exact count makes a second report of the same refusal fail, and the text below must give
    // 119.898 s rounded to one decimal.
    EXPECT_EQ(testing::MessageCount(File(file), "INSUFFICIENT_RECORDING_DURATION"), 1.0);
    EXPECT_EQ(testing::AttributeString(testing::OpenForReading(File(file)),
                                       "/Messages/INSUFFICIENT_RECORDING_DURATION/Occurrence00001", "specificMessage"),
              "The recording duration (119.9 s) was too short for passive monitoring analysis.");
  }
  EXPECT_FALSE(testing::PathExists(testing::OpenForReading(File("out.h5")), "/Measures"));
}

// The spectrograms need a recording longer than five minutes: exactly
// 300.0 s gives none, 300.1 s both the feet's and the ankles'; the bouts are
// analysed either way.
TEST_F(PassiveTestRun, SpectrogramsNeedMoreThanFiveMinutesAgainstTruth) {
  struct Case {
    std::size_t samples;
    bool spectrograms;
  };
  // 38401 samples span 38400 / 128 = 300.0 s, 38413 span 300.09 s.
  for (const Case& c : {Case{38401, false}, Case{38413, true}}) {
    SCOPED_TRACE(c.samples);
    WriteDay(FiveMinutes(), {}, c.samples);
    const testing::RunResult result = RunDay();
    // This day has no lumbar sensor either, so its turn stages fail, and the status still has to
    // be 0.
    EXPECT_EQ(result.status, 0) << result.standardError;
    const H5::H5File details = testing::OpenForReading(File("details.h5"));
    // Feet and ankles share one flag because both depend on the length of the recording. The two
    // cases lie 12 samples apart, 0.094 s, so the limit is tested closely from both sides.
    EXPECT_EQ(testing::PathExists(details, "/Algorithms/Spectrograms/Gait/densities"), c.spectrograms);
    EXPECT_EQ(testing::PathExists(details, "/Algorithms/Spectrograms/AnkleGait/densities"), c.spectrograms);
    EXPECT_TRUE(testing::PathExists(details, "/Algorithms/GaitWatch/Feet"));
    EXPECT_TRUE(testing::PathExists(details, "/Algorithms/GaitWatch/Ankles"));
    EXPECT_FALSE(
        testing::PathExists(testing::OpenForReading(File("out.h5")), "/Messages/INSUFFICIENT_RECORDING_DURATION"));
  }
}

// With --skipAnkleGait the ankles' stage only logs that it is skipped: both
// files hold what a day without ankle sensors gives, the feet's bouts
// unchanged.
TEST_F(PassiveTestRun, SkippedAnklesLeaveADayWithoutAnklesAgainstTruth) {
  WriteDay(OneWalk(), {testing::SensorSite::LeftAnkle, testing::SensorSite::RightAnkle});
  ASSERT_EQ(RunDay().status, 0);
  // The day without ankles is the baseline, read into memory here because the runs below write to
  // the same file names.
  const std::vector<std::string> outputWithoutAnkles = testing::ObjectPaths(testing::OpenForReading(File("out.h5")));
  const std::vector<std::string> detailsWithoutAnkles =
      WithoutPerSensorRecords(testing::ObjectPaths(testing::OpenForReading(File("details.h5"))));
  const std::vector<double> boutsWithoutAnkles =
      testing::DataSetDoubles(testing::OpenForReading(File("out.h5")), kFootBouts);

  // Written once and analysed twice, so the two runs differ in the skip option and not in their
  // data.
  WriteDay(OneWalk());
  for (const bool skip : {false, true}) {
    SCOPED_TRACE(skip ? "skipped" : "analysed");
    const testing::RunResult result =
        RunDay(skip ? std::vector<std::string>{"--skipAnkleGait"} : std::vector<std::string>{});
    ASSERT_EQ(result.status, 0) << result.standardError;
    // Each run has its own log, so text from the analysed run cannot turn up in the skipped one.
    EXPECT_EQ(testing::Contains(Log(), "Skipping Passive Analysis with Ankle Monitors"), skip);
    EXPECT_EQ(testing::Contains(Log(), "qumo::GaitWatchAnkles::DetectGait()"), !skip);
    const H5::H5File output = testing::OpenForReading(File("out.h5"));
    const H5::H5File details = testing::OpenForReading(File("details.h5"));
    EXPECT_EQ(testing::PathExists(details, "/Algorithms/GaitWatch/Ankles"), !skip);
    // The doubles are compared exactly: the feet's data are the same, and the ankles' stage must
    // not change their bouts, whether it runs or not.
    EXPECT_EQ(testing::DataSetDoubles(output, kFootBouts), boutsWithoutAnkles);
    if (skip) {
      EXPECT_EQ(PathsMissingFrom(testing::ObjectPaths(output), outputWithoutAnkles), std::vector<std::string>{});
      EXPECT_EQ(PathsMissingFrom(outputWithoutAnkles, testing::ObjectPaths(output)), std::vector<std::string>{});
      const std::vector<std::string> detailsPaths = WithoutPerSensorRecords(testing::ObjectPaths(details));
      EXPECT_EQ(PathsMissingFrom(detailsPaths, detailsWithoutAnkles), std::vector<std::string>{});
      EXPECT_EQ(PathsMissingFrom(detailsWithoutAnkles, detailsPaths), std::vector<std::string>{});
    } else {
      // Shows that the ankles' stage does change the set of objects in the output; without this
      // the equality in the skipped case would prove little.
      EXPECT_NE(testing::ObjectPaths(output), outputWithoutAnkles);
    }
  }
}

}  // namespace
}  // namespace qumo
