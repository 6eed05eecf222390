// Local days and hours: midnights across a change to summer time, the hours
// of that day, whole hours in a zone without offset, and the shorter minute
// series.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/units.h"
#include "passive/actigraphy.h"
#include "passive/lumbar_runs.h"
#include "support/motion_simulator_activity.h"

namespace qumo {
namespace {

// 2020-03-28 20:30 UTC: 21:30 in Berlin, the evening before summer time.
constexpr double kBerlinEveningEpochDay = 18349.0 + 20.5 / 24.0;
// To 2020-03-30 07:15 in Berlin (05:15 UTC).
constexpr arma::uword kBerlinSeconds = 117900;

// An analyser in `zone` whose three time bases hold `seconds` counts from
// `start` (epoch day), each 0.45 s into its second, as regular timing gives.
std::unique_ptr<Actigraphy> TimeBases(const testing::LumbarRun& run, double start, arma::uword seconds) {
  auto actigraphy = std::make_unique<Actigraphy>(*run.set);
  const arma::vec offsets = arma::regspace<arma::vec>(0.0, static_cast<double>(seconds) - 1.0) + 0.45;
  actigraphy->seconds = offsets;
  actigraphy->epochDays = start + offsets / kSecondsPerDay;
  const arma::uvec minuteStarts = arma::regspace<arma::uvec>(0, 60, seconds - 120);
  actigraphy->epochDaysCountsPerMinute = actigraphy->epochDays.elem(minuteStarts);
  const arma::uvec epochStarts = arma::regspace<arma::uvec>(0, 5, seconds - 10);
  actigraphy->epochDaysCountsPer5s = actigraphy->epochDays.elem(epochStarts);
  return actigraphy;
}

std::unique_ptr<testing::LumbarRun> OpenInZone(const std::string& zone, int offsetMinutes) {
  testing::ActivitySettings settings;
  settings.duration = 10.0;
  settings.timeZone = zone;
  settings.timeZoneOffsetMinutes = offsetMinutes;
  return testing::OpenLumbarRecording(testing::ActivityRecording(settings));
}

TEST(ActigraphyIntervals, ThreeLocalDaysAcrossTheChangeToSummerTime) {
  const auto run = OpenInZone("Europe/Berlin", 60);
  const auto actigraphy = TimeBases(*run, kBerlinEveningEpochDay, kBerlinSeconds);
  actigraphy->location = monitors::LeftWrist;
  actigraphy->FindDayIntervals();
  actigraphy->FindHourIntervals();
  // Midnights at 23:00 UTC (winter) and 22:00 UTC (summer).
  const arma::umat expectedDays = {{0, 8999}, {9000, 91799}, {91800, kBerlinSeconds - 1}};
  ASSERT_EQ(actigraphy->iDayIntervals.n_rows, 3u);
  EXPECT_TRUE(arma::all(arma::vectorise(actigraphy->iDayIntervals == expectedDays)));
  EXPECT_EQ(actigraphy->iDayIntervalsMinute.n_rows, 3u);
  EXPECT_EQ(actigraphy->iDayIntervals5s.n_rows, 3u);
  // 21:30 to midnight: 3 hours, the first from 21:30; 23 on the day of the
  // change; 00:00 to 07:15: 8.
  const arma::umat& hours = actigraphy->iHourIntervals;
  ASSERT_EQ(hours.n_rows, 3u + 23u + 8u);
  EXPECT_EQ(hours(0, 0), 0u);
  EXPECT_EQ(hours(0, 1), 1799u);
  for (arma::uword r = 3; r < 26; ++r) EXPECT_EQ(hours(r, 1) - hours(r, 0) + 1, 3600u) << r;
  EXPECT_EQ(hours(3, 0), 9000u);
  EXPECT_EQ(hours(25, 1), 91799u);
  EXPECT_EQ(hours(33, 0), kBerlinSeconds - 900);
  EXPECT_EQ(hours(33, 1), kBerlinSeconds - 1);
  EXPECT_EQ(actigraphy->iHourIntervalsMinute.n_rows, hours.n_rows);
  run->Close();
  const H5::H5File details = H5::H5File(run->DetailsPath(), H5F_ACC_RDONLY);
  for (const std::string item : {"iNightIntervals", "epochDaysLocal", "epochHoursLocal", "iHourIntervals5s"}) {
    EXPECT_TRUE(details.nameExists("/Algorithms/Actigraphy/Left Wrist/" + item)) << item;
  }
}

TEST(ActigraphyIntervals, EveryInteriorHourHoldsAnHourOfCountsWithoutOffset) {
  const auto run = OpenInZone("Africa/Abidjan", 0);
  // From 10:20:00 for 50 hours.
  const auto actigraphy = TimeBases(*run, 18262.0 + (10.0 + 1.0 / 3.0) / 24.0, 50 * 3600);
  actigraphy->location = monitors::RightWrist;
  actigraphy->FindDayIntervals();
  actigraphy->FindHourIntervals();
  const arma::umat& hours = actigraphy->iHourIntervals;
  ASSERT_EQ(hours.n_rows, 51u);
  EXPECT_EQ(hours(0, 1) - hours(0, 0) + 1, 2400u);
  for (arma::uword r = 1; r + 1 < hours.n_rows; ++r) EXPECT_EQ(hours(r, 1) - hours(r, 0) + 1, 3600u) << r;
  EXPECT_EQ(hours(50, 1) - hours(50, 0) + 1, 1200u);
  EXPECT_EQ(actigraphy->iDayIntervals.n_rows, 3u);
}

TEST(ActigraphyIntervals, ARecordingEndingJustAfterMidnightHasOneMinuteDayFewer) {
  const auto run = OpenInZone("Africa/Abidjan", 0);
  // From 22:00 to 00:00:30.
  const auto actigraphy = TimeBases(*run, 18262.0 + 22.0 / 24.0, 2 * 3600 + 30);
  actigraphy->location = monitors::LeftWrist;
  actigraphy->FindDayIntervals();
  EXPECT_EQ(actigraphy->iDayIntervals.n_rows, 2u);
  EXPECT_EQ(actigraphy->iDayIntervalsMinute.n_rows, 1u);
}

TEST(ActigraphyIntervals, AnEmptyMinuteSeriesHasNoRows) {
  const auto run = OpenInZone("Africa/Abidjan", 0);
  const auto actigraphy = TimeBases(*run, 18262.5, 200);
  actigraphy->location = monitors::LeftWrist;
  actigraphy->epochDaysCountsPerMinute.reset();
  actigraphy->FindDayIntervals();
  actigraphy->FindHourIntervals();
  EXPECT_EQ(actigraphy->iDayIntervalsMinute.n_rows, 0u);
  EXPECT_EQ(actigraphy->iDayIntervalsMinute.n_cols, 2u);
  EXPECT_EQ(actigraphy->iHourIntervalsMinute.n_rows, 0u);
  EXPECT_EQ(actigraphy->iDayIntervals.n_rows, 1u);
}

TEST(ActigraphyIntervals, ARecordingEndingOnLocalNoonStillHasItsDays) {
  const auto run = OpenInZone("Africa/Abidjan", 0);
  // The last count exactly on 12:00:00: its night has no epoch after noon.
  const double start = 18262.0 + 11.0 / 24.0;
  const auto actigraphy = TimeBases(*run, start, 3601);
  actigraphy->epochDays = start + arma::regspace<arma::vec>(0.0, 3600.0) / kSecondsPerDay;
  actigraphy->location = monitors::LeftWrist;
  EXPECT_NO_THROW(actigraphy->FindDayIntervals());
  EXPECT_EQ(actigraphy->iDayIntervals.n_rows, 1u);
}

}  // namespace
}  // namespace qumo
