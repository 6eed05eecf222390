// Sleep: Cole–Kripke scores and Webster's rescoring from minute counts, the
// sleep periods and their limits, and the seven sleep metrics of a period.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "foundation/units.h"
#include "metrics/metric.h"
#include "passive/actigraphy.h"
#include "passive/lumbar_runs.h"
#include "support/motion_simulator_activity.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

// A count high enough to make every minute its window reaches awake: minutes
// i - 2 … i + 4 of a count at minute i score at least 1.
constexpr double kWakingCount = 30000.0;

class ActigraphySleep : public ::testing::Test {
 protected:
  ActigraphySleep()
      : run_(testing::OpenLumbarRecording(testing::ActivityRecording({}), false)), actigraphy_(*run_->set) {}

  // Sleep detection on `minutes` zero minutes but for `active` ones at
  // kWakingCount (the same on every axis).
  void Detect(arma::uword minutes, const std::vector<std::pair<arma::uword, arma::uword>>& active) {
    arma::vec counts(minutes, arma::fill::zeros);
    for (const auto& [first, last] : active) counts.subvec(first, last).fill(kWakingCount);
    DetectCounts(counts);
  }
  void DetectCounts(const arma::vec& counts) {
    actigraphy_.countsPerMinute = arma::repmat(counts, 1, 3);
    actigraphy_.epochDaysCountsPerMinute = arma::vec(counts.n_elem, arma::fill::zeros);
    actigraphy_.DetectSleep();
  }
  std::set<arma::uword> AwakeMinutes() const {
    std::set<arma::uword> awake;
    for (arma::uword k = 0; k < actigraphy_.sleepDetected.n_rows; ++k) {
      if (actigraphy_.sleepDetected(k, 0) == 0) awake.insert(k);
    }
    return awake;
  }

  std::unique_ptr<testing::LumbarRun> run_;
  Actigraphy actigraphy_;
};

std::set<arma::uword> MinuteRange(arma::uword first, arma::uword last) {
  std::set<arma::uword> minutes;
  for (arma::uword k = first; k <= last; ++k) minutes.insert(k);
  return minutes;
}

TEST_F(ActigraphySleep, AllStillMinutesAreAsleepWithoutAPeriod) {
  Detect(400, {});
  EXPECT_EQ(arma::accu(actigraphy_.sleepDetected), 1200u);
  EXPECT_EQ(actigraphy_.sleepIntervals.n_rows, 0u);
  EXPECT_EQ(actigraphy_.sleepIntervals.n_cols, 2u);
  actigraphy_.secondsCountsPerMinute = arma::regspace<arma::vec>(0.0, 60.0, 60.0 * 399);
  actigraphy_.CalculateSleepMetrics();
  ASSERT_EQ(actigraphy_.metrics.size(), 7u);
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(static_cast<int>(actigraphy_.metrics[static_cast<std::size_t>(k)].code), 282 + k);
    EXPECT_EQ(actigraphy_.metrics[static_cast<std::size_t>(k)].values.n_elem, 0u);
  }
  ASSERT_EQ(actigraphy_.events.count("ACSLSO_T"), 1u);
  EXPECT_EQ(actigraphy_.events["ACSLSO_T"].startTimes.n_elem, 0u);
}

TEST_F(ActigraphySleep, OneBusyMinuteWakesItsWindowWhereTheScoreReachesOne) {
  // 1000 counts (scaled 10): minute 100 scores 2.3 and minute 104 1.06, both
  // awake; 98, 99, 101, 102, 103 score 0.67 to 0.76, asleep.
  arma::vec counts(200, arma::fill::zeros);
  counts(100) = 1000.0;
  DetectCounts(counts);
  EXPECT_EQ(AwakeMinutes(), (std::set<arma::uword>{100, 104}));
  // A score of exactly 1 is awake, one just below it asleep.
  struct ScoreCase {
    double count;
    bool awake;
  };
  for (const ScoreCase& c : {ScoreCase{434.7826086956522, true}, ScoreCase{434.78, false}}) {
    counts.zeros();
    counts(100) = c.count;
    DetectCounts(counts);
    EXPECT_EQ(actigraphy_.sleepDetected(100, 0) == 0, c.awake) << c.count;
  }
}

TEST_F(ActigraphySleep, RescoringClearsTheMinutesAfterLongWakeAndShortSleepBetweenWake) {
  struct RescoreCase {
    std::string name;
    std::vector<std::pair<arma::uword, arma::uword>> active;
    std::set<arma::uword> awake;
  };
  // Active minutes a … b wake minutes a - 2 … b + 4.
  const std::vector<RescoreCase> cases = {
      // 15 awake minutes 50 … 64: 65 … 68 cleared.
      {"fifteen awake minutes", {{52, 60}}, MinuteRange(50, 68)},
      // 10 awake 50 … 59, 6 asleep 60 … 65, 10 awake 66 … 75: the six
      // cleared, then three after the second run.
      {"six between ten", {{52, 55}, {68, 71}}, MinuteRange(50, 78)},
      // 7 asleep 60 … 66 between ten: 60 … 62 cleared after ten awake
      // minutes, 63 … 66 stay asleep.
      {"seven between ten",
       {{52, 55}, {69, 72}},
       [] {
         std::set<arma::uword> awake = MinuteRange(50, 62);
         const std::set<arma::uword> second = MinuteRange(67, 79);
         awake.insert(second.begin(), second.end());
         return awake;
       }()},
      // 7 asleep between twenty: cleared; four more after the second run.
      {"seven between twenty", {{52, 65}, {79, 92}}, MinuteRange(50, 100)},
      // 11 asleep between twenty: 70 … 73 cleared after fifteen, the rest kept.
      {"eleven between twenty",
       {{52, 65}, {83, 96}},
       [] {
         std::set<arma::uword> awake = MinuteRange(50, 73);
         const std::set<arma::uword> second = MinuteRange(81, 104);
         awake.insert(second.begin(), second.end());
         return awake;
       }()},
  };
  for (const RescoreCase& c : cases) {
    Detect(200, c.active);
    EXPECT_EQ(AwakeMinutes(), c.awake) << c.name;
  }
}

TEST_F(ActigraphySleep, PeriodsLastFrom160To1440Minutes) {
  // Awake 4 … 13 (minutes 0 … 3 score 0), 14 … 16 cleared, asleep from 17:
  // onset 21. Active again from minute a: the end is a - 2.
  struct PeriodCase {
    arma::uword length;
    bool kept;
  };
  for (const PeriodCase& c :
       {PeriodCase{159, false}, PeriodCase{160, true}, PeriodCase{1440, true}, PeriodCase{1441, false}}) {
    const arma::uword a = c.length + 23;
    Detect(a + 20, {{0, 9}, {a, a + 19}});
    if (c.kept) {
      ASSERT_EQ(actigraphy_.sleepIntervals.n_rows, 1u) << c.length;
      EXPECT_EQ(actigraphy_.sleepIntervals(0, 0), 21u);
      EXPECT_EQ(actigraphy_.sleepIntervals(0, 1), 21u + c.length);
    } else {
      EXPECT_EQ(actigraphy_.sleepIntervals.n_rows, 0u) << c.length;
    }
  }
  // Fewer than 160 minutes: no period is searched at all.
  Detect(159, {{0, 9}});
  EXPECT_EQ(actigraphy_.sleepIntervals.n_rows, 0u);
  // After a dropped period the next one is searched from its end.
  Detect(700, {{0, 9}, {100, 119}, {400, 419}});
  ASSERT_EQ(actigraphy_.sleepIntervals.n_rows, 1u);
  EXPECT_EQ(actigraphy_.sleepIntervals(0, 1), 398u);
}

TEST_F(ActigraphySleep, PeriodLimitsAreSettings) {
  // A 120-minute period (onset 21, active again from 143) is too short by
  // default and kept once the shortest period is 100 minutes.
  Detect(163, {{0, 9}, {143, 162}});
  EXPECT_EQ(actigraphy_.sleepIntervals.n_rows, 0u);
  actigraphy_.settings.sleepShortestPeriod = 100;
  Detect(163, {{0, 9}, {143, 162}});
  ASSERT_EQ(actigraphy_.sleepIntervals.n_rows, 1u);
  EXPECT_EQ(actigraphy_.sleepIntervals(0, 1) - actigraphy_.sleepIntervals(0, 0), 120u);
}

TEST(ActigraphySleepSettings, EachSettingOutOfRangeIsNamed) {
  struct SleepSettingCase {
    const char* name;
    void (*spoil)(ActigraphySettings&);
  };
  const std::vector<SleepSettingCase> cases = {
      {"sleepCountDivisor", [](ActigraphySettings& s) { s.sleepCountDivisor = 0.0; }},
      {"sleepCountCap", [](ActigraphySettings& s) { s.sleepCountCap = std::nan(""); }},
      {"sleepSearchMinutes", [](ActigraphySettings& s) { s.sleepSearchMinutes = 0; }},
      {"sleepOnsetMinutes", [](ActigraphySettings& s) { s.sleepOnsetMinutes = 0; }},
      {"sleepEndMinutes", [](ActigraphySettings& s) { s.sleepEndMinutes = 0; }},
      {"sleepLongestPeriod", [](ActigraphySettings& s) { s.sleepLongestPeriod = 100; }},
  };
  for (const SleepSettingCase& c : cases) {
    SCOPED_TRACE(c.name);
    ActigraphySettings settings;
    c.spoil(settings);
    const Message message = testing::ThrownMessage([&] { settings.Validate(); });
    EXPECT_EQ(message.code, INVALID_ARGUMENT);
    EXPECT_NE(message.specificMessage.find(c.name), std::string::npos) << message.specificMessage;
  }
  EXPECT_NO_THROW(ActigraphySettings{}.Validate());
}

TEST_F(ActigraphySleep, MismatchedSeriesChangeNothing) {
  Detect(30, {});
  actigraphy_.epochDaysCountsPerMinute.zeros(29);
  EXPECT_EQ(testing::ThrownMessage([&] { actigraphy_.DetectSleep(); }).code, INVALID_OBJECT);
  EXPECT_EQ(actigraphy_.sleepDetected.n_rows, 30u);
}

TEST_F(ActigraphySleep, MetricsOfOnePeriodReadTheAxisOfThePeriod) {
  // Minutes 0 … 8 of a period on 2020-01-01 from 23:30 (zone offset 0); x
  // flags 1,1,0,0,1,1,0,1 then 0 at the end; y awake throughout.
  const arma::uword minutes = 12;
  const double day = 18262.0;
  actigraphy_.epochDaysCountsPerMinute =
      day + (23.5 * 60.0 + arma::regspace<arma::vec>(0.0, minutes - 1.0)) / (kSecondsPerDay / 60.0);
  actigraphy_.secondsCountsPerMinute = 0.45 + 60.0 * arma::regspace<arma::vec>(0.0, minutes - 1.0);
  actigraphy_.countsPerMinute = arma::mat(minutes, 3, arma::fill::zeros);
  actigraphy_.countsPerMinute.col(0) = arma::regspace<arma::vec>(1.0, static_cast<double>(minutes));
  actigraphy_.countsPerMinute.col(1).fill(1000.0);
  actigraphy_.sleepDetected = arma::umat(minutes, 3, arma::fill::zeros);
  actigraphy_.sleepDetected.col(0).head(9) = arma::uvec{1, 1, 0, 0, 1, 1, 0, 1, 0};
  actigraphy_.sleepIntervals = arma::umat{{0, 8}};
  actigraphy_.CalculateSleepMetrics();
  ASSERT_EQ(actigraphy_.metrics.size(), 7u);
  const std::vector<double> expected = {23.5, 5.0, 4.0, 2.0, 1.5, 45.0, 500.0 / 9.0};
  for (std::size_t k = 0; k < 7; ++k) {
    const Metric& metric = actigraphy_.metrics[k];
    ASSERT_EQ(metric.values.n_elem, 1u);
    EXPECT_NEAR(metric.values(0), expected[k], 1e-6) << metric.code;
    EXPECT_EQ(metric.validityFlags(0), 0u);
    EXPECT_DOUBLE_EQ(metric.times(0), (0.45 + 0.45 + 480.0) * 0.5);
  }
  const Algorithm::EventsAndIntervals& onset = actigraphy_.events["ACSLSO_T"];
  ASSERT_EQ(onset.startTimes.n_elem, 1u);
  EXPECT_EQ(onset.startTimes(0), 0.45);
  EXPECT_DOUBLE_EQ(onset.durations(0), 480.0);
  // Asleep on x throughout and awake on y: the sleep time is the period.
  actigraphy_.metrics.clear();
  actigraphy_.sleepDetected.col(0).fill(1);
  actigraphy_.CalculateSleepMetrics();
  EXPECT_EQ(actigraphy_.metrics[1].values(0), 9.0);
  EXPECT_EQ(actigraphy_.metrics[2].values(0), 0.0);
  EXPECT_EQ(actigraphy_.metrics[6].values(0), 100.0);
}

}  // namespace
}  // namespace qumo
