/*
 * Checks the conversion of UTC epoch days, counted with fractions from 1970-01-01, into local
 * epoch days for a region name or a POSIX zone text, together with the embedded zone table, the
 * nearest-value search and the check of date texts. Expected instants come from civil dates
 * through EpochDay and expected shifts are written as parts of a day, so they do not depend on the
 * conversion under test. The series function is also held against the single-value one. Bad zones
 * leave as Message, instants outside the date range as std::out_of_range.
 */
#include "foundation/local_time.h"

#include <gtest/gtest.h>

#include <boost/date_time/local_time/local_time.hpp>
#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "foundation/message.h"
#include "foundation/resources.h"
#include "foundation/time_zone_database.h"
#include "support/allocation_failure.h"
#include "support/log_capture.h"

namespace qumo::time {
namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
double EpochDay(int y, unsigned m, unsigned d, double hours = 0.0) {
  // Years are counted from March, which puts the leap day at the end: January and February belong
  // to the year before. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4
  // * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  // Integer division rounds toward zero, so negative years are shifted by 399 to round down: y =
  // -1 gives era -1, not 0.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Months run from March = 0 to February = 11. Adding -3 to an unsigned month wraps around to the
  // right value, and April gives (153 + 2) / 5 = 31 days before it.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The floating constants turn the sum into a double before the subtraction, so dates before 1970
  // come out negative instead of wrapping.
  return era * 146097.0 + doe - 719468.0 + hours / 24.0;
}

constexpr double kHour = 1.0 / 24.0;
constexpr double kSecond = 1.0 / 86400.0;

// The sizes pin the embedded table, so a changed table needs new figures here. The first
// characters show that it starts with a zone row.
TEST(ZoneTableTest, EmbedsTheRowsWithoutHeading) {
  const std::string_view table = resources::Get("date_time_zonespec.csv");
  EXPECT_EQ(table.size(), 35710u);
  EXPECT_EQ(table.substr(0, 18), "\"Africa/Abidjan\",\"");
  EXPECT_EQ(table.back(), '\n');
  const auto database = GetTimeZoneDatabase();
  EXPECT_EQ(database.region_list().size(), 382u);
  EXPECT_TRUE(database.time_zone_from_region("Pacific/Yap"));
  EXPECT_TRUE(database.time_zone_from_region("Asia/Qyzylorda"));
}

struct ZoneCase {
  const char* zone;
  double utcEpochDay;
  double expectedShift;  // local minus UTC, in days
};

TEST(LocalTimeTest, ConvertsAcrossDaylightSavingInBothHemispheres) {
  const ZoneCase cases[] = {
      {"Europe/London", EpochDay(2021, 7, 15, 12), kHour},
      {"Europe/London", EpochDay(2021, 1, 15, 12), 0.0},
      {"America/New_York", EpochDay(2021, 1, 15, 12), -5 * kHour},
      {"America/New_York", EpochDay(2021, 7, 15, 12), -4 * kHour},
      {"Australia/Sydney", EpochDay(2021, 1, 15, 12), 11 * kHour},
      {"Australia/Sydney", EpochDay(2021, 7, 15, 12), 10 * kHour},
      {"America/Indiana/Indianapolis", EpochDay(2021, 7, 15, 12), -5 * kHour},
      {"Pacific/Chatham", EpochDay(2021, 7, 15, 12), (12 + 0.75) * kHour},
      // Around the spring change in London (01:00 UTC on the last Sunday of March).
      {"Europe/London", EpochDay(2021, 3, 28, 1) - kSecond, 0.0},
      {"Europe/London", EpochDay(2021, 3, 28, 1) + kSecond, kHour},
      // Around the autumn change in Sydney (03:00 local daylight time = 16:00 UTC the day before).
      {"Australia/Sydney", EpochDay(2021, 4, 3, 16) - kSecond, 11 * kHour},
      {"Australia/Sydney", EpochDay(2021, 4, 3, 16) + kSecond, 10 * kHour},
      // Whole seconds beyond the 32-bit range convert as well.
      {"Europe/London", EpochDay(2040, 7, 1, 12), kHour},
      {"America/New_York", EpochDay(2100, 1, 1, 12), -5 * kHour},
      // A POSIX zone text (the date library counts the offset east of UTC).
      {"EST-5EDT,M3.2.0,M11.1.0", EpochDay(2021, 1, 15, 12), -5 * kHour},
      {"EST-5EDT,M3.2.0,M11.1.0", EpochDay(2021, 7, 15, 12), -4 * kHour},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " at " + std::to_string(c.utcEpochDay));
    const double local = EpochDayToEpochDayLocal(c.utcEpochDay, c.zone);
    // The tolerance of 1e-9 days is about 0.09 ms, far below the one-second steps taken around the
    // changes of offset.
    EXPECT_NEAR(local - c.utcEpochDay, c.expectedShift, 1e-9);
  }
}

// Half a second must survive the conversion, and a NaN sample stays NaN in its place without
// disturbing the others.
TEST(LocalTimeTest, CarriesFractionsOfASecondAndNaN) {
  const double instant = EpochDay(2021, 7, 15, 12);
  const arma::vec local = EpochDaysToEpochDaysLocal({instant, instant + 0.5 * kSecond, NAN}, "Europe/London");
  ASSERT_EQ(local.n_elem, 3u);
  EXPECT_NEAR(local(1) - local(0), 0.5 * kSecond, 1e-10);
  EXPECT_TRUE(std::isnan(local(2)));
  // This zone has no offset, so zero must come back exactly.
  EXPECT_EQ(EpochDayToEpochDayLocal(0.0, "Africa/Abidjan"), 0.0);
}

// A series converts second by second; every sample must still get exactly
// what it gets alone, across the change of offset and on both sides of zero.
TEST(LocalTimeTest, SeriesEqualsEachSampleAloneAcrossAnOffsetChange) {
  const struct {
    const char* zone;
    double start;
  } cases[] = {
      {"Europe/London", EpochDay(2021, 3, 28, 1) - 2 * kSecond},
      {"Australia/Sydney", EpochDay(2021, 4, 3, 16) - 2 * kSecond},
      {"Europe/London", -2 * kSecond},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    // Four seconds at 128 samples each, plus the end point. Starting two seconds early puts the
    // change of offset, or day zero, at sample 256, with whole seconds on both sides.
    arma::vec utc(4 * 128 + 1);
    for (arma::uword i = 0; i < utc.n_elem; ++i) utc(i) = c.start + static_cast<double>(i) / 128.0 * kSecond;
    // The NaN falls inside the first second, so the samples after it in that second must still
    // convert correctly.
    utc(7) = NAN;
    const arma::vec local = EpochDaysToEpochDaysLocal(utc, c.zone);
    for (arma::uword i = 0; i < utc.n_elem; ++i) {
      if (i == 7) {
        EXPECT_TRUE(std::isnan(local(i)));
        continue;
      }
      // The comparison is exact: converting a series may not differ from single calls even in the
      // last bit.
      ASSERT_EQ(local(i), EpochDayToEpochDayLocal(utc(i), c.zone)) << "sample " << i;
    }
    // The offset does change inside the series.
    if (c.start > 0.0) {
      // The shift is compared at both ends. London gains an hour and Sydney loses one, hence the
      // absolute value; the case around day zero is there for the sign, so it is left out.
      const double shiftChange = (local(0) - utc(0)) - (local(utc.n_elem - 1) - utc(utc.n_elem - 1));
      EXPECT_GT(std::abs(shiftChange), 0.5 * kHour);
    }
  }
}

// An empty series gives an empty result only with a usable zone; the zone is checked even when
// there is nothing to convert.
TEST(LocalTimeTest, EmptyInputStillChecksTheZone) {
  EXPECT_TRUE(EpochDaysToEpochDaysLocal(arma::vec(), "Europe/London").is_empty());
  EXPECT_THROW(EpochDaysToEpochDaysLocal(arma::vec(), ""), Message);
}

TEST(LocalTimeTest, InstantsBeyondTheDateRangeAreRefused) {
  // 3.0e6 days lies past the year 9999 and -1.0e6 before 1400, the limits of Boost's dates. From
  // 1.0e15 on, even the count of seconds, 8.64e19, no longer fits in 64 bits, so the range must be
  // checked before any conversion to an integer.
  for (double epochDay : {3.0e6, -1.0e6, 1.0e13, 1.0e15, -1.0e15, 1.0e300}) {
    SCOPED_TRACE(epochDay);
    EXPECT_THROW(EpochDayToEpochDayLocal(epochDay, "Europe/London"), std::out_of_range);
  }
}

// The order shows in the log: the message on leaving GetTimeZoneDatabase must stand ahead of the
// refusal.
TEST(LocalTimeTest, ZoneTableIsTakenBeforeAnEmptyZoneIsRefused) {
  testing::LogCapture log(2);
  EXPECT_THROW(EpochDaysToEpochDaysLocal(arma::vec{1.0}, ""), Message);
  const std::string text = log.Text();
  const auto table = text.find("Leaving GetTimeZoneDatabase()");
  const auto refusal = text.find("Time conversion called with an empty time zone string.");
  ASSERT_NE(table, std::string::npos) << text;
  ASSERT_NE(refusal, std::string::npos) << text;
  EXPECT_LT(table, refusal);
}

// A zone read as a posix specification whose object cannot be had for want
// of memory is not a bad zone: std::bad_alloc leaves, never INVALID_ARGUMENT.
TEST(LocalTimeTest, MemoryExhaustionIsNotABadZone) {
  const std::function<void()> convert = [] { EpochDayToEpochDayLocal(1.0, "EST5EDT,M3.2.0,M11.1.0"); };
  // Finds the allocation by the size of the zone object; zero would mean that none was made and
  // the test would prove nothing.
  const std::uint64_t zone = testing::FirstAllocationOfSize(convert, sizeof(boost::local_time::posix_time_zone));
  ASSERT_GT(zone, 0u) << "the zone is not read as a posix specification";
  EXPECT_EQ(testing::FailuresNotLetThrough(convert, {zone}), std::vector<std::uint64_t>{});
}

TEST(LocalTimeTest, BadZonesAreRefused) {
  struct Case {
    const char* zone;
    const char* expectedReason;
  };
  const Case cases[] = {
      {"",
       "Time conversion called with an empty time zone string. Cannot complete function without a valid "
       "time zone string."},
      {"Mars/Olympus_Mons",
       "Could not identify the time zone from the time zone string in the file: "
       "'Mars/Olympus_Mons'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    try {
      EpochDayToEpochDayLocal(1.0, c.zone);
      FAIL() << "no exception";
    } catch (const Message& thrown) {
      EXPECT_EQ(thrown.code, INVALID_ARGUMENT);
      EXPECT_EQ(thrown.specificMessage, c.expectedReason);
      // The origination is the same text for single values, although this call goes through
      // EpochDayToEpochDayLocal.
      EXPECT_EQ(thrown.origination,
                "qumo::time::EpochDaysToLocalEpochDays(arma::vec epochDays,const std::string &timeZone)");
    }
  }
}

// The value 2 is equally far from 1 and 3, so index 0 wins. A list of NaN also gives 0, so the
// index alone does not prove a match; an empty list throws.
TEST(FindClosestTest, LowestIndexWinsAndNaNIsNeverChosen) {
  EXPECT_EQ(FindClosest({1, 3, 3}, 3), 1u);
  EXPECT_EQ(FindClosest({1, 3}, 2), 0u);
  EXPECT_EQ(FindClosest({NAN, 5, 2}, 1.9), 2u);
  EXPECT_EQ(FindClosest({NAN, NAN}, 1), 0u);
  EXPECT_THROW(FindClosest(arma::vec(), 1), std::logic_error);
}

// Accepted texts have 16 or 19 characters with digits in the expected places. Separators are not
// compared, so "2016/03/01T12x30" passes, while a trailing colon makes 17 characters and fails.
TEST(IsValidDateTimeTest, ChecksLengthAndDigitPositions) {
  EXPECT_TRUE(IsValidDateTime("2016-03-01 12:30"));
  EXPECT_TRUE(IsValidDateTime("2016-03-01 12:30:15"));
  EXPECT_TRUE(IsValidDateTime("2016/03/01T12x30"));
  EXPECT_FALSE(IsValidDateTime("2016-03-01 12:30:"));
  EXPECT_FALSE(IsValidDateTime("2016-03-01 12:30:1x"));
  EXPECT_FALSE(IsValidDateTime(""));
}

}  // namespace
}  // namespace qumo::time
