// Recordings simulated and written piece by piece: byte for byte the files of
// the whole simulation, for the walking model with every signal error, for a
// daily-life timeline, the lower-back day and the activity generator; and the
// day-long scenarios.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/motion_simulator_activity.h"
#include "support/motion_simulator_daily_life.h"
#include "support/motion_simulator_lumbar_day.h"
#include "support/motion_simulator_output.h"
#include "support/recording_writer.h"
#include "support/sensor_noise.h"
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
  noisy.errors = WalkNoise();
  noisy.errors.magnetometerNoise = 0.3;
  noisy.errors.gyroscopeBias = arma::vec{0.01, -0.02, 0.005};
  noisy.errors.headingDriftRate = 0.001;
  noisy.errors.timeStampJitter = 200.0;
  SimulationSettings day;
  day.sampling.minimumInternalRate = 128.0;
  day.errors = DayNoise();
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

// Pieces that cut bouts, turns and postures, and one piece: the files of the
// whole day.
TEST(WriteLumbarDay, PiecesGiveTheFileOfTheWholeDay) {
  LumbarDaySettings noisy = ThreeBoutDay(4, true);
  LumbarDaySettings upsideDown = ThreeBoutDay(6, false);
  upsideDown.upsideDown = true;
  for (const auto& [settings, pieceSeconds] :
       {std::pair{noisy, 7.3}, std::pair{upsideDown, 20.0}, std::pair{noisy, 3600.0}}) {
    SCOPED_TRACE(pieceSeconds);
    TempDirectory dir;
    WriteRecording(dir.File("whole.h5"), LumbarDayRecording(SimulateLumbarDay(settings), settings));
    WriteLumbarDay(dir.File("pieces.h5"), settings, pieceSeconds);
    EXPECT_EQ(ReadWholeFile(dir.File("pieces.h5")), ReadWholeFile(dir.File("whole.h5")));
  }
}

TEST(WriteActivityRecording, PiecesGiveTheFileOfTheWholeRecording) {
  // Pieces of 37 s cut blocks and step trains of both units.
  const ActivitySettings settings = WristAndLumbarWeek(1.0, 30);
  TempDirectory dir;
  WriteRecording(dir.File("whole.h5"), ActivityRecording(settings));
  WriteActivityRecording(dir.File("pieces.h5"), settings, 37.0);
  EXPECT_EQ(ReadWholeFile(dir.File("pieces.h5")), ReadWholeFile(dir.File("whole.h5")));
}

// The lower-back day: bouts of 10 s to 10 min apart from each other and from
// the postures, turns inside the bouts, and the last third lying.
TEST(LowerBackDay, WalksTurnsSitsAndLiesWithinItsHours) {
  for (const double hours : {1.0, 24.0}) {
    SCOPED_TRACE(hours);
    const LumbarDaySettings day = LowerBackDay(hours, 3);
    EXPECT_EQ(day.duration, hours * 3600.0);
    ASSERT_GT(day.bouts.size(), 3u);
    std::vector<std::pair<double, double>> busy;
    for (const LumbarBout& bout : day.bouts) {
      const double seconds = bout.steps * bout.stepTime;
      EXPECT_GE(seconds, 9.0);
      EXPECT_LE(seconds, 601.0);
      busy.emplace_back(bout.start, bout.start + seconds);
    }
    for (const LumbarTurnPhase& turn : day.turns) {
      const bool inside = std::any_of(busy.begin(), busy.end(), [&](const auto& bout) {
        return turn.centre - turn.duration / 2.0 > bout.first && turn.centre + turn.duration / 2.0 < bout.second;
      });
      EXPECT_TRUE(inside) << turn.centre;
    }
    EXPECT_GT(day.turns.size(), day.bouts.size() / 2);
    for (const LumbarPostureInterval& posture : day.postures) busy.emplace_back(posture.start, posture.end);
    std::sort(busy.begin(), busy.end());
    for (std::size_t k = 1; k < busy.size(); ++k) EXPECT_GT(busy[k].first, busy[k - 1].second + 5.0);
    ASSERT_FALSE(day.postures.empty());
    EXPECT_EQ(day.postures.back().posture, LumbarPosture::Lying);
    EXPECT_LE(day.postures.back().start, hours * 3600.0 * 2.0 / 3.0 + 300.0);
    EXPECT_EQ(day.postures.back().end, day.duration);
    if (hours > 4.0) {
      EXPECT_TRUE(std::any_of(day.postures.begin(), day.postures.end(),
                              [](const auto& posture) { return posture.posture == LumbarPosture::Sitting; }));
    }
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

// A shorter day starts as the whole day does and ends in the night's non-wear.
TEST(DailyLifeDay, ShorterDaysAreItsFirstHours) {
  const DailyLifeSettings whole = NamedDailyLifeSettings("daily-life-day", 3);
  const DailyLifeSettings hours = DailyLifeDaySettings(3, 4.0);
  EXPECT_NEAR(DailyLifeDuration(hours), 4.0 * 3600.0, 1e-6);
  ASSERT_GT(hours.timeline.size(), 10u);
  for (std::size_t k = 0; k + 1 < hours.timeline.size(); ++k) {
    EXPECT_EQ(hours.timeline[k].activity, whole.timeline[k].activity);
    EXPECT_EQ(hours.timeline[k].duration, whole.timeline[k].duration);
    EXPECT_EQ(hours.timeline[k].stridesPerPass, whole.timeline[k].stridesPerPass);
  }
  EXPECT_EQ(hours.timeline.back().activity, DailyLifeActivity::NonWear);
  EXPECT_GT(hours.timeline.back().duration, 0.0);
}

}  // namespace
}  // namespace qumo::testing
