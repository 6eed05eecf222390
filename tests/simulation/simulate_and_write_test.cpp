// Recordings simulated and written piece by piece: byte for byte the files of
// the whole simulation, for the walking model with every signal error and
// for a daily-life timeline; and the day-long named scenario.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "support/motion_simulator_daily_life.h"
#include "support/motion_simulator_output.h"
#include "support/recording_writer.h"
#include "support/temp_directory.h"
#include "support/whole_file.h"

namespace qumo::testing {
namespace {

// A short day: standing, a walk of two passes, a shuffle, non-wear.
DailyLifeSettings ShortDay() {
  using A = DailyLifeActivity;
  DailyLifeSettings day;
  day.lumbar = true;
  day.noisy = true;
  day.seed = 5;
  day.timeline = {
      {A::Standing, 12.0}, {A::Walking, 0.0, 6, 2}, {A::Standing, 9.5}, {A::Shuffling, 0.0, 2}, {A::NonWear, 40.0}};
  return day;
}

TEST(SimulateAndWrite, PiecesGiveTheFilesOfTheWholeSimulation) {
  WalkingSettings walking;
  walking.sternum = true;
  walking.wrists = true;
  SimulationSettings noisy;
  noisy.seed = 9;
  noisy.errors.accelerometerNoise = 0.05;
  noisy.errors.gyroscopeNoise = 0.01;
  noisy.errors.magnetometerNoise = 0.3;
  noisy.errors.gyroscopeBias = arma::vec{0.01, -0.02, 0.005};
  noisy.errors.headingDriftRate = 0.001;
  noisy.errors.timeStampJitter = 200.0;
  SimulationSettings day;
  day.sampling.minimumInternalRate = 128.0;
  day.errors.accelerometerNoise = 0.05;
  day.errors.gyroscopeNoise = 0.005;
  struct Case {
    std::string name;
    Scenario scenario;
    SimulationSettings settings;
    double pieceSeconds;
  };
  for (const Case& c : {Case{"walk with every error, oversampled", WalkingScenario(walking), noisy, 7.3},
                        Case{"daily life", DailyLifeScenario(ShortDay()), day, 30.0},
                        Case{"one piece", DailyLifeScenario(ShortDay()), day, 3600.0}}) {
    SCOPED_TRACE(c.name);
    TempDirectory dir;
    WriteSimulation(Simulate(c.scenario, c.settings), dir.File("whole.h5"), dir.File("whole_truth.h5"));
    SimulateAndWrite(c.scenario, c.settings, dir.File("pieces.h5"), dir.File("pieces_truth.h5"), 5, c.pieceSeconds);
    EXPECT_EQ(ReadWholeFile(dir.File("pieces.h5")), ReadWholeFile(dir.File("whole.h5")));
    EXPECT_EQ(ReadWholeFile(dir.File("pieces_truth.h5")), ReadWholeFile(dir.File("whole_truth.h5")));
  }
}

// Another seed gives another file, so equal files above are the signals'.
TEST(SimulateAndWrite, AnotherSeedGivesAnotherFile) {
  TempDirectory dir;
  SimulationSettings settings;
  settings.errors.accelerometerNoise = 0.05;
  const Scenario scenario = WalkingScenario(WalkingSettings());
  SimulateAndWrite(scenario, settings, dir.File("a.h5"), dir.File("a_truth.h5"), 5, 4.0);
  settings.seed = 2;
  SimulateAndWrite(scenario, settings, dir.File("b.h5"), dir.File("b_truth.h5"), 5, 4.0);
  EXPECT_NE(ReadWholeFile(dir.File("a.h5")), ReadWholeFile(dir.File("b.h5")));
}

TEST(WriteRecordingByPieces, RefusesPiecesOfUnequalRowsAndUnitsWithoutSamples) {
  TempDirectory dir;
  Recording recording;
  RecordingUnit unit;
  unit.samples = 4;
  recording.units.push_back(unit);
  const UnitRowSource unequal = [](std::size_t) {
    UnitRows rows;
    rows.accelerometer.zeros(2, 3);
    rows.gyroscope.zeros(2, 3);
    rows.magnetometer.zeros(1, 3);
    rows.orientation.zeros(2, 4);
    rows.timeStamps = {1, 2};
    return rows;
  };
  EXPECT_THROW(WriteRecordingByPieces(dir.File("unequal.h5"), recording, unequal), std::invalid_argument);
  recording.units[0].samples = 0;
  EXPECT_THROW(WriteRecordingByPieces(dir.File("no_samples.h5"), recording, unequal), std::invalid_argument);
}

// A timeline's duration without building it is its scenario's.
TEST(DailyLifeDuration, IsTheDurationOfTheBuiltScenario) {
  const DailyLifeSettings settings = NamedDailyLifeSettings("daily-life", 2);
  EXPECT_EQ(DailyLifeDuration(settings), DailyLifeScenario(settings).duration);
  EXPECT_EQ(DailyLifeDuration(ShortDay()), DailyLifeScenario(ShortDay()).duration);
}

// The day: 24 hours exactly, the lumbar sensor, walks through the first
// sixteen hours and the night's non-wear after them.
TEST(DailyLifeDay, FillsTwentyFourHoursWithWalksAndTheNight) {
  const DailyLifeSettings settings = NamedDailyLifeSettings("daily-life-day", 3);
  EXPECT_TRUE(settings.lumbar);
  EXPECT_NEAR(DailyLifeDuration(settings), 24.0 * 3600.0, 1e-6);
  ASSERT_FALSE(settings.timeline.empty());
  const DailyLifeSegment& night = settings.timeline.back();
  EXPECT_EQ(night.activity, DailyLifeActivity::NonWear);
  EXPECT_GT(night.duration, 7.5 * 3600.0);
  EXPECT_LT(night.duration, 8.0 * 3600.0);
  std::size_t walks = 0;
  for (const DailyLifeSegment& segment : settings.timeline) {
    if (segment.activity == DailyLifeActivity::Walking) {
      ++walks;
      EXPECT_GE(segment.stridesPerPass, 15);
      EXPECT_LE(segment.stridesPerPass, 80);
    }
  }
  // Four to fifteen minutes apart over sixteen hours.
  EXPECT_GT(walks, 60u);
  EXPECT_LT(walks, 250u);
  EXPECT_NE(NamedDailyLifeSettings("daily-life-day", 4).timeline.size(), 0u);
}

}  // namespace
}  // namespace qumo::testing
