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

// The day: 24 hours exactly, the lumbar sensor and wrists; through the
// first sixteen hours standing, sitting stretches, shuffles and walks of 10 s
// to 10 min, each sitting between standing; then the night's lying with a
// turn onto the side and the sensors taken off.
TEST(DailyLifeDay, FillsTwentyFourHoursWithWakingHoursAndTheNight) {
  const DailyLifeSettings settings = NamedDailyLifeSettings("daily-life-day", 3);
  EXPECT_TRUE(settings.lumbar);
  EXPECT_TRUE(settings.wrists);
  EXPECT_NEAR(DailyLifeDuration(settings), 24.0 * 3600.0, 1e-6);
  ASSERT_GT(settings.timeline.size(), 2u);
  const std::size_t nightStart = settings.timeline.size() - 2;
  const DailyLifeSegment& sleep = settings.timeline[nightStart];
  const DailyLifeSegment& offBody = settings.timeline.back();
  ASSERT_EQ(sleep.activity, DailyLifeActivity::Lying);
  ASSERT_EQ(offBody.activity, DailyLifeActivity::NonWear);
  // Eight hours and what the last waking cycle would have overrun.
  EXPECT_GE(sleep.duration, 7.0 * 3600.0 - 1e-6);
  EXPECT_LT(sleep.duration, 8.5 * 3600.0);
  EXPECT_NEAR(offBody.duration, sleep.duration / 7.0, 1e-6);
  EXPECT_GT(sleep.sideTurn, 0.0);
  std::size_t walks = 0;
  std::size_t shuffles = 0;
  std::vector<double> sitting;
  for (std::size_t k = 0; k < nightStart; ++k) {
    const DailyLifeSegment& segment = settings.timeline[k];
    EXPECT_NE(segment.activity, DailyLifeActivity::Lying);
    EXPECT_NE(segment.activity, DailyLifeActivity::NonWear);
    if (segment.activity == DailyLifeActivity::Walking) {
      ++walks;
      // Ends facing as it started.
      EXPECT_EQ(segment.passes % 2, 1);
    }
    shuffles += segment.activity == DailyLifeActivity::Shuffling ? 1 : 0;
    if (segment.activity == DailyLifeActivity::Sitting) {
      sitting.push_back(segment.duration);
      // Sat down from and stood up into worn standing.
      ASSERT_GT(k, 0u);
      EXPECT_EQ(settings.timeline[k - 1].activity, DailyLifeActivity::Standing);
      EXPECT_EQ(settings.timeline[k + 1].activity, DailyLifeActivity::Standing);
    }
  }
  EXPECT_EQ(settings.timeline[nightStart - 1].activity, DailyLifeActivity::Walking);
  EXPECT_GT(walks, 30u);
  EXPECT_LT(walks, 120u);
  EXPECT_EQ(shuffles, walks / 4);
  ASSERT_GE(sitting.size(), 5u);
  EXPECT_GE(*std::min_element(sitting.begin(), sitting.end()), 600.0);
  EXPECT_LE(*std::max_element(sitting.begin(), sitting.end()), 3600.0);
  // Each walk's duration as the timeline gives it (its seed follows its
  // place), quiet ends included: the same walk after instantaneous segments.
  std::vector<double> lengths;
  for (std::size_t k = 0; k < nightStart; ++k) {
    if (settings.timeline[k].activity == DailyLifeActivity::Walking) {
      DailyLifeSettings alone = settings;
      alone.timeline.assign(k, DailyLifeSegment{DailyLifeActivity::Standing, 0.0});
      alone.timeline.push_back(settings.timeline[k]);
      lengths.push_back(DailyLifeDuration(alone));
    }
  }
  std::sort(lengths.begin(), lengths.end());
  EXPECT_GT(lengths.front(), 9.0);
  EXPECT_LT(lengths.front(), 20.0);
  EXPECT_GT(lengths.back(), 300.0);
  EXPECT_LT(lengths.back(), 615.0);
  // As many short walks as long ones on a log scale: the median near the
  // geometric mean of 10 s and 10 min.
  EXPECT_GT(lengths[lengths.size() / 2], 35.0);
  EXPECT_LT(lengths[lengths.size() / 2], 160.0);
  EXPECT_NE(NamedDailyLifeSettings("daily-life-day", 4).timeline.size(), 0u);
}

// A shorter day's waking hours are the whole day's first, and its night
// lying and non-wear as the whole day's.
TEST(DailyLifeDay, ShorterDaysAreItsFirstHours) {
  const DailyLifeSettings whole = NamedDailyLifeSettings("daily-life-day", 3);
  for (const double hours : {1.0, 4.0}) {
    SCOPED_TRACE(hours);
    const DailyLifeSettings day = DailyLifeDaySettings(3, hours);
    EXPECT_NEAR(DailyLifeDuration(day), hours * 3600.0, 1e-6);
    ASSERT_GT(day.timeline.size(), 3u);
    const std::size_t nightStart = day.timeline.size() - 2;
    for (std::size_t k = 0; k < nightStart; ++k) {
      EXPECT_EQ(day.timeline[k].activity, whole.timeline[k].activity);
      EXPECT_EQ(day.timeline[k].duration, whole.timeline[k].duration);
      EXPECT_EQ(day.timeline[k].stridesPerPass, whole.timeline[k].stridesPerPass);
      EXPECT_EQ(day.timeline[k].passes, whole.timeline[k].passes);
    }
    EXPECT_EQ(day.timeline[nightStart].activity, DailyLifeActivity::Lying);
    EXPECT_EQ(day.timeline.back().activity, DailyLifeActivity::NonWear);
    // The night is at least its third of the day.
    EXPECT_GE(day.timeline[nightStart].duration + day.timeline.back().duration, hours * 3600.0 / 3.0);
  }
  EXPECT_GT(DailyLifeDaySettings(3, 4.0).timeline.size(), 10u);
}

}  // namespace
}  // namespace qumo::testing
