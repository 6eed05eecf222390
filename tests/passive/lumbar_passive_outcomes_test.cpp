// The daily mobility outcomes of the passive lumbar analyser on injected bouts
// and turns: the values and flags of every code, per recording and per local
// day, the day a bout belongs to, the stage flags that gate each group, the
// algorithm version and the refused period.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "foundation/units.h"
#include "passive/lumbar_passive.h"
#include "passive/lumbar_runs.h"
#include "support/expect_near.h"
#include "support/motion_simulator_lumbar_day.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

// Injects gait bouts, turns and stage flags into an analyser opened on a simulated recording, so
// the outcomes follow from chosen numbers and not from detection. Each test opens the recording,
// fills the analyser, calls CalculateDMOs for period 0 (whole recording) or 1 (local days), and
// reads the metrics that the call appends. The recording crosses local midnight, which gives daily
// metrics two rows and lets bouts be placed right at the day boundary. A table of cases checks
// values and flags; the tests after it cover daily sums, row times, gating, versioning and bad
// input.
const double kOutcomeNone = std::numeric_limits<double>::quiet_NaN();
// 2020-01-01 23:57:00 in Berlin (22:57:00 UTC), 300 s at 128 Hz: local
// midnight falls at 180 s, between samples 23039 and 23040.
constexpr double kOutcomeRate = 128.0;
constexpr double kOutcomeMidnight = 180.0;
// Microseconds: 22 h 57 min is 82620 s, or 82,620,000,000 µs. That does not fit in 32 bits, hence
// the ULL factors.
constexpr std::uint64_t kOutcomeStart = testing::kWriterStartTime + (22ULL * 3600ULL + 57ULL * 60ULL) * 1000000ULL;

std::unique_ptr<testing::LumbarRun> OpenOutcomeRecording() {
  testing::LumbarDaySettings settings;
  // 300 s is 38400 samples at 128 Hz, of which 23040 fall on the first local day and 15360 on the
  // second.
  settings.duration = 300.0;
  settings.sampleRate = kOutcomeRate;
  settings.timeZone = "Europe/Berlin";
  settings.startTime = kOutcomeStart;
  return testing::OpenLumbarRecording(testing::LumbarDayRecording(testing::SimulateLumbarDay(settings), settings),
                                      false);
}

// A bout from `start` to `end` s with `seconds` per-second values of
// `cadence` steps/min and `lengths` of `length` m, and `contacts` contacts.
LumbarPassive::GaitSequence OutcomeBout(double start, double end, arma::uword seconds, double cadence,
                                        arma::uword lengths, double length, arma::uword contacts = 0) {
  // The counts of values are given apart from start and end, so a bout may hold fewer values than
  // it lasts seconds. The 35 s bout with a single cadence and no stride length in the last test
  // relies on this.
  LumbarPassive::GaitSequence bout;
  bout.start = start;
  bout.end = end;
  bout.cadencePerSecond = arma::vec(seconds).fill(cadence);
  bout.strideLengthPerSecond = arma::vec(lengths).fill(length);
  bout.initialContacts = arma::linspace(start, end, contacts);
  return bout;
}

// The cases vary only the start, because a turn belongs to the day in which it starts. Each turn
// gets the same 2 s length.
std::vector<LumbarPassive::Turn> TurnsStartingAt(const std::vector<double>& starts) {
  std::vector<LumbarPassive::Turn> turns;
  for (const double start : starts) {
    LumbarPassive::Turn turn;
    turn.start = start;
    turn.end = start + 2.0;
    turns.push_back(turn);
  }
  return turns;
}

// The metrics of one period by code.
std::map<int, const Metric*> OutcomesOf(const LumbarPassive& lumbar, int period) {
  std::map<int, const Metric*> byCode;
  for (const Metric& metric : lumbar.metrics) {
    if (static_cast<int>(metric.aggregationPeriod) == period) {
      byCode[static_cast<int>(metric.code)] = &metric;
    }
  }
  return byCode;
}

// One expected row value: NaN stands for "no value" (NaN with flag 1).
struct ExpectedOutcome {
  int code;
  // Row 0 is the recording or the first local day; row 1 exists only for period 1.
  arma::uword row;
  double value;
};

struct OutcomeCase {
  std::string name;
  std::vector<LumbarPassive::GaitSequence> bouts;
  std::vector<double> turnStarts;
  int period;
  // Rows every metric must have: 1 for period 0, and 2 for period 1 even when the second day has
  // no bout.
  arma::uword rows;
  // Need not name each code. Codes left out still get the row count and flag checks of the test
  // body.
  std::vector<ExpectedOutcome> expected;
};

std::vector<OutcomeCase> OutcomeCases() {
  // 403 is in hours, so a 12 s bout gives 12 / 3600 = 0.00333.
  const double twelve = 12.0 / kSecondsPerHour;
  // The bout durations 12 and 40 s: mean 26, sample deviation 19.79898987322333.
  const double spreadOf12And40 = std::sqrt(2.0 * 14.0 * 14.0) / 26.0;
  // Walking speed is stride length x cadence / 120, so 1.2 m at 100 steps/min is 1.0 m/s. Means
  // weigh each second alike, not each bout: in ClassBoundsAreIncluded, 414 is (10 x 80 x 1.0 + 30
  // x 100 x 1.2) / 40 / 120 = 0.9167. There the 30 s bout counts in both 418 and 419, as a bound
  // belongs to the classes on either side of it. A count without bouts is a valid 0, while a mean
  // or a total time without bouts has no value.
  return {
      {"NoSequences", {}, {50.0, 60.0}, 0, 1, {{403, 0, kOutcomeNone}, {404, 0, kOutcomeNone}, {405, 0, 2.0},
                                               {406, 0, 0.0},          {407, 0, kOutcomeNone}, {408, 0, kOutcomeNone},
                                               {409, 0, kOutcomeNone}, {410, 0, kOutcomeNone}, {411, 0, kOutcomeNone},
                                               {412, 0, kOutcomeNone}, {413, 0, kOutcomeNone}, {414, 0, kOutcomeNone},
                                               {415, 0, kOutcomeNone}, {416, 0, 0.0},          {417, 0, kOutcomeNone},
                                               {418, 0, 0.0},          {419, 0, 0.0},          {420, 0, kOutcomeNone},
                                               {421, 0, kOutcomeNone}, {422, 0, kOutcomeNone}, {423, 0, kOutcomeNone},
                                               {424, 0, kOutcomeNone}, {425, 0, kOutcomeNone}, {426, 0, kOutcomeNone},
                                               {427, 0, kOutcomeNone}, {428, 0, 0.0}}},
      {"OneTwelveSecondBout",
       {OutcomeBout(20.0, 32.0, 12, 100.0, 12, 1.2, 21)},
       {},
       0,
       1,
       {{403, 0, twelve},       {404, 0, 21.0},         {405, 0, 0.0},          {406, 0, 1.0},
        {407, 0, 12.0},         {408, 0, kOutcomeNone}, {409, 0, kOutcomeNone}, {410, 0, 100.0},
        {411, 0, 1.2},          {412, 0, 0.0},          {413, 0, 0.0},          {414, 0, 1.0},
        {415, 0, 120.0},        {416, 0, 1.0},          {417, 0, 1.0},          {418, 0, 1.0},
        {419, 0, 0.0},          {420, 0, kOutcomeNone}, {421, 0, kOutcomeNone}, {422, 0, kOutcomeNone},
        {423, 0, kOutcomeNone}, {424, 0, kOutcomeNone}, {425, 0, kOutcomeNone}, {426, 0, kOutcomeNone},
        {427, 0, kOutcomeNone}, {428, 0, 0.0}}},
      {"ClassBoundsAreIncluded",
       // Exactly 10, 30 and 60 s; cadence 80, 100 and 120, length 1.0, 1.2 and 1.5 m.
       {OutcomeBout(0.0, 10.0, 10, 80.0, 10, 1.0), OutcomeBout(20.0, 50.0, 30, 100.0, 30, 1.2),
        OutcomeBout(60.0, 120.0, 60, 120.0, 60, 1.5)},
       {},
       0,
       1,
       {{406, 0, 3.0},
        {416, 0, 3.0},
        {418, 0, 2.0},
        {419, 0, 2.0},
        {428, 0, 1.0},
        {414, 0, (10.0 * 80.0 * 1.0 + 30.0 * 100.0 * 1.2) / 40.0 / 120.0},
        {415, 0, (10.0 * 100.0 + 30.0 * 120.0) / 40.0},
        {421, 0, (30.0 * 120.0 + 60.0 * 150.0) / 90.0},
        {422, 0, (30.0 * 100.0 + 60.0 * 120.0) / 90.0},
        {423, 0, (30.0 * 1.2 + 60.0 * 1.0) / 90.0},
        // Sorted index round(0.9 x 89) = 80 of 30 values of 100 then 60 of 120.
        {425, 0, 120.0},
        {424, 0, 1.5},
        // Of 100 speeds (10 x 2/3, 30 x 1.0, 60 x 1.5): index round(0.9 x 99) = 89.
        {417, 0, 1.5}}},
      {"TwoDaysWithBoutsOnTheFirstOnly",
       {OutcomeBout(10.0, 22.0, 12, 100.0, 12, 1.2, 21), OutcomeBout(40.0, 52.0, 12, 100.0, 12, 1.2, 21),
        OutcomeBout(70.0, 82.0, 12, 100.0, 12, 1.2, 21)},
       {15.0, 75.0},
       1,
       2,
       {{403, 0, 3.0 * twelve},
        {406, 0, 3.0},
        {404, 0, 63.0},
        {405, 0, 2.0},
        {403, 1, kOutcomeNone},
        {404, 1, kOutcomeNone},
        {406, 1, 0.0},
        {405, 1, 0.0},
        {410, 1, kOutcomeNone},
        {416, 1, 0.0}}},
      {"ABoutFromOneMinuteToMidnightCountsForItsFirstDay",
       {OutcomeBout(kOutcomeMidnight - 10.0, kOutcomeMidnight + 25.0, 35, 100.0, 35, 1.2)},
       {kOutcomeMidnight - 5.0},
       1,
       2,
       {{403, 0, 35.0 / kSecondsPerHour},
        {406, 0, 1.0},
        {419, 0, 1.0},
        {405, 0, 1.0},
        {403, 1, kOutcomeNone},
        {406, 1, 0.0},
        {405, 1, 0.0}}},
      {"TwoBoutsOnADay",
       {OutcomeBout(10.0, 22.0, 12, 100.0, 12, 1.2), OutcomeBout(30.0, 70.0, 40, 110.0, 40, 1.3)},
       {},
       1,
       2,
       {{406, 0, 2.0}, {407, 0, 26.0}, {408, 0, 40.0}, {409, 0, spreadOf12And40}, {406, 1, 0.0}}},
      {"AStartBetweenTwoDaysSamplesCountsOnce",
       // Between the first day's last sample (23039) and the second day's first.
       {OutcomeBout(23039.5 / kOutcomeRate, 200.0, 20, 100.0, 20, 1.2)},
       {23039.5 / kOutcomeRate},
       1,
       2,
       {{406, 0, 1.0}, {405, 0, 1.0}, {406, 1, 0.0}, {405, 1, 0.0}}},
      {"StartsOutsideTheRecordingGoToTheEndDays",
       {OutcomeBout(-3.0, 12.0, 15, 100.0, 15, 1.2), OutcomeBout(305.0, 335.0, 30, 100.0, 30, 1.2)},
       {-1.0, 310.0, 400.0},
       1,
       2,
       {{406, 0, 1.0}, {405, 0, 1.0}, {406, 1, 1.0}, {405, 1, 2.0}, {403, 1, 30.0 / kSecondsPerHour}}},
  };
}

class LumbarOutcomeTable : public ::testing::TestWithParam<OutcomeCase> {};

// Runs one case in two passes: first the shape and the flag rule for all 26 metrics, then the
// values the case lists.
TEST_P(LumbarOutcomeTable, ValuesAndFlagsOfEveryRow) {
  const OutcomeCase& c = GetParam();
  const auto run = OpenOutcomeRecording();
  LumbarPassive lumbar(*run->set);
  // The daily cases rest on this split. Midnight at 180 s x 128 Hz is sample 23040, so a wrong
  // time zone or start time fails here and not as puzzling values further down.
  ASSERT_EQ(lumbar.dayIntervals.n_rows, 2u);
  ASSERT_EQ(lumbar.dayIntervals(1, 0), 23040u);
  lumbar.SetGaitSequences(c.bouts);
  lumbar.SetTurns(TurnsStartingAt(c.turnStarts));
  // No stage runs in this test, and CalculateDMOs gives only the groups whose stage flags are set,
  // so the flags are set by hand.
  testing::SetOutcomeStageFlags(lumbar);
  lumbar.CalculateDMOs(Metric::AggregationPeriod(c.period));
  ASSERT_EQ(lumbar.metrics.size(), 26u);
  const std::map<int, const Metric*> outcomes = OutcomesOf(lumbar, c.period);
  // With 26 metrics held, 26 distinct codes in this period mean that no code is repeated and none
  // carries another period.
  ASSERT_EQ(outcomes.size(), 26u);
  for (const auto& [code, metric] : outcomes) {
    ASSERT_EQ(metric->values.n_rows, c.rows) << code;
    ASSERT_EQ(metric->validityFlags.n_rows, c.rows) << code;
    for (arma::uword r = 0; r < c.rows; ++r) {
      // A value that is not finite is never stored as valid.
      EXPECT_EQ(metric->validityFlags(r, 0), std::isfinite(metric->values(r, 0)) ? 0u : 1u) << code << " row " << r;
    }
  }
  for (const ExpectedOutcome& e : c.expected) {
    SCOPED_TRACE("code " + std::to_string(e.code) + " row " + std::to_string(e.row));
    const Metric& metric = *outcomes.at(e.code);
    testing::ExpectNear(metric.values(e.row, 0), e.value, 1e-12);
    // Checked against the expected value and not the computed one, so a NaN where a number was due
    // cannot pass by having a matching flag.
    EXPECT_EQ(metric.validityFlags(e.row, 0), std::isnan(e.value) ? 1u : 0u);
  }
}

// The case name becomes part of the test name, so it has to be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(LumbarPassive, LumbarOutcomeTable, ::testing::ValuesIn(OutcomeCases()),
                         [](const ::testing::TestParamInfo<OutcomeCase>& info) { return info.param.name; });

// A bout or turn must count on exactly one day, including those that start before the recording,
// between the two days' samples or after the end. The first day gets three bouts (22, 32 and 15 s)
// and the second two (70 and 20 s).
TEST(LumbarOutcomes, DailyCountsAndWalkingTimeAddUpToTheRecording) {
  const auto run = OpenOutcomeRecording();
  LumbarPassive lumbar(*run->set);
  lumbar.SetGaitSequences(
      {OutcomeBout(-2.0, 20.0, 22, 100.0, 22, 1.2, 30), OutcomeBout(30.0, 62.0, 32, 90.0, 32, 1.1, 40),
       OutcomeBout(23039.5 / kOutcomeRate, 195.0, 15, 95.0, 15, 1.0, 20),
       OutcomeBout(200.0, 270.0, 70, 105.0, 70, 1.3, 90), OutcomeBout(285.0, 305.0, 20, 100.0, 20, 1.2, 25)});
  lumbar.SetTurns(TurnsStartingAt({-1.0, 40.0, 179.999, 250.0, 302.0}));
  testing::SetOutcomeStageFlags(lumbar);
  lumbar.CalculateDMOs(Metric::AggregationPeriod(0));
  lumbar.CalculateDMOs(Metric::AggregationPeriod(1));
  const auto recording = OutcomesOf(lumbar, 0);
  const auto daily = OutcomesOf(lumbar, 1);
  // Only totals and counts can be added over days. Means, maxima, percentiles and variations are
  // left out because their daily values do not sum to that of the recording. Both days have bouts,
  // so no NaN enters the sums.
  for (const int code : {403, 404, 405, 406, 416, 418, 419, 428}) {
    SCOPED_TRACE(code);
    ASSERT_EQ(daily.at(code)->values.n_rows, 2u);
    testing::ExpectNear(arma::accu(daily.at(code)->values), recording.at(code)->values(0, 0), 1e-12);
  }
  // The sums alone would also agree if an edge bout or turn were lost from both periods, so the
  // totals are pinned to the five injected of each.
  testing::ExpectNear(recording.at(406)->values(0, 0), 5.0, 0.0);
  testing::ExpectNear(recording.at(405)->values(0, 0), 5.0, 0.0);
}

TEST(LumbarOutcomes, RowsCarryTheirEpochDaysTimesAndIdentifiers) {
  const auto run = OpenOutcomeRecording();
  LumbarPassive lumbar(*run->set);
  lumbar.cohort = Metric::Cohort(1);
  // No bout is injected. The flag alone makes the group appear, and the rows carry their times
  // whether or not they hold a value.
  lumbar.gaitSequencesDetected = true;
  lumbar.CalculateDMOs(Metric::AggregationPeriod(0));
  lumbar.CalculateDMOs(Metric::AggregationPeriod(1));
  // Only the gait sequence group: nine codes per period.
  ASSERT_EQ(lumbar.metrics.size(), 18u);
  const std::vector<int> order = {403, 406, 416, 418, 419, 428, 407, 408, 409};
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(static_cast<int>(lumbar.metrics[i].code), order[i]);
    // The second call appends its nine metrics behind the first nine, in the same order of codes.
    EXPECT_EQ(static_cast<int>(lumbar.metrics[i + 9].code), order[i]);
  }
  const Metric& recording = lumbar.metrics[0];
  const Metric& daily = lumbar.metrics[9];
  // The two identifiers differ only in the last letter, R for the recording and D for the daily
  // metric.
  EXPECT_EQ(recording.identifier, "LPMWDASIR");
  EXPECT_EQ(daily.identifier, "LPMWDASID");
  EXPECT_EQ(static_cast<int>(daily.location), 24);

  // 2020-01-01 is day 18262 after 1970-01-01, and 22:57 adds 82620 / 86400 = 0.95625. The
  // recording's row is stamped with its start in UTC, unlike the daily rows, which use local time.
  const double utcStart = 18262.0 + (22.0 * 3600.0 + 57.0 * 60.0) / kSecondsPerDay;
  testing::ExpectNear(recording.epochDays(0, 0), utcStart, 1e-9);
  testing::ExpectNear(recording.times(0, 0), 0.0, 0.0);
  // Local (UTC + 1 h) epoch days midway between each day's first and last sample.
  const double localStart = utcStart + 1.0 / 24.0;
  const double last = 300.0 * kOutcomeRate - 1.0;
  // (0 + 23039) / 2 = 11519.5, which is 89.996 s into the recording.
  const double firstDayMiddle = (0.0 + 23039.0) / 2.0;
  // The last sample is 38399, so the middle is (23040 + 38399) / 2 = 30719.5, or 239.996 s.
  const double secondDayMiddle = (23040.0 + last) / 2.0;
  ASSERT_EQ(daily.epochDays.n_rows, 2u);
  // 1e-9 day is about 0.09 ms, far below the 3.9 ms of half a sample, so a midpoint that is half a
  // sample off still fails.
  testing::ExpectNear(daily.epochDays(0, 0), localStart + firstDayMiddle / kOutcomeRate / kSecondsPerDay, 1e-9);
  testing::ExpectNear(daily.epochDays(1, 0), localStart + secondDayMiddle / kOutcomeRate / kSecondsPerDay, 1e-9);
  // Seconds at the rate the time stamps give, as every segment time.
  const double rate = run->set->effectiveSampleRate;
  testing::ExpectNear(daily.times(0, 0), firstDayMiddle / rate, 1e-12);
  testing::ExpectNear(daily.times(1, 0), secondDayMiddle / rate, 1e-12);
}

// The sequence flag stays off in all cases, which shows that the other groups do not depend on it.
// Speed outcomes such as 414 and 417 need both cadence and stride length, so they appear only in
// the last case.
TEST(LumbarOutcomes, EachGroupNeedsItsStageFlags) {
  struct FlagCase {
    bool sequences, contacts, turns, cadence, strideLength;
    std::vector<int> codes;
  };
  const std::vector<FlagCase> cases = {
      {false, false, false, false, false, {}},
      {false, true, false, false, false, {404}},
      {false, false, true, false, false, {405}},
      {false, false, false, true, false, {410, 422, 411, 423, 412, 413, 425}},
      {false, false, false, false, true, {415, 421, 427}},
      {false, false, false, true, true, {410, 422, 411, 423, 412, 413, 425, 414, 420, 417, 424, 426, 415, 421, 427}},
  };
  const auto run = OpenOutcomeRecording();
  for (const FlagCase& c : cases) {
    // A new analyser per case, because CalculateDMOs appends and the codes of earlier cases would
    // otherwise remain.
    LumbarPassive lumbar(*run->set);
    lumbar.SetGaitSequences({OutcomeBout(20.0, 52.0, 32, 100.0, 32, 1.2, 40)});
    // Assigned after the bout is injected, so that the flags of the case are the ones in force at
    // the calculation.
    lumbar.gaitSequencesDetected = c.sequences;
    lumbar.initialContactsDetected = c.contacts;
    lumbar.turnsDetected = c.turns;
    lumbar.cadenceEstimated = c.cadence;
    lumbar.strideLengthEstimated = c.strideLength;
    lumbar.CalculateDMOs(Metric::AggregationPeriod(0));
    std::vector<int> codes;
    for (const Metric& metric : lumbar.metrics) codes.push_back(static_cast<int>(metric.code));
    // Comparing vectors checks the order too: cadence codes first, then those needing both stages,
    // then those of stride length alone.
    EXPECT_EQ(codes, c.codes);
  }
}

TEST(LumbarOutcomes, VersionOneBlanksEveryMetricHeld) {
  const auto run = OpenOutcomeRecording();
  LumbarPassive lumbar(*run->set);
  lumbar.SetGaitSequences({OutcomeBout(20.0, 52.0, 32, 100.0, 32, 1.2, 40)});
  testing::SetOutcomeStageFlags(lumbar);
  lumbar.CalculateDMOs(Metric::AggregationPeriod(0));
  ASSERT_EQ(lumbar.metrics.size(), 26u);
  // Shows that the first batch held valid values, so the blanking below is a real change to them.
  EXPECT_EQ(lumbar.metrics[0].validityFlags(0, 0), 0u);
  lumbar.algorithmVersion = Metric::AlgorithmVersion(1);
  // This call computes the daily metrics but has to blank the 26 recording metrics from the
  // earlier call as well, hence the check over all 52.
  lumbar.CalculateDMOs(Metric::AggregationPeriod(1));
  ASSERT_EQ(lumbar.metrics.size(), 52u);
  for (const Metric& metric : lumbar.metrics) {
    EXPECT_TRUE(metric.values.has_nan()) << metric.code;
    EXPECT_TRUE(arma::all(arma::vectorise(metric.validityFlags) == 1u)) << metric.code;
  }
}

TEST(LumbarOutcomes, ASegmentWithoutDaysGivesMetricsWithoutRows) {
  const auto run = OpenOutcomeRecording();
  LumbarPassive lumbar(*run->set);
  lumbar.SetGaitSequences({OutcomeBout(20.0, 52.0, 32, 100.0, 32, 1.2, 40)});
  lumbar.SetTurns(TurnsStartingAt({30.0}));
  testing::SetOutcomeStageFlags(lumbar);
  // Without day intervals the daily period has nothing to fill rows from. The 26 metrics must
  // still appear, empty but with consistent structures.
  lumbar.dayIntervals.reset();
  lumbar.CalculateDMOs(Metric::AggregationPeriod(1));
  ASSERT_EQ(lumbar.metrics.size(), 26u);
  for (const Metric& metric : lumbar.metrics) {
    EXPECT_EQ(metric.values.n_rows, 0u) << metric.code;
    EXPECT_TRUE(metric.ValidStructures()) << metric.code;
  }
}

TEST(LumbarOutcomes, AnotherPeriodIsRefusedAndAppendsNothing) {
  const auto run = OpenOutcomeRecording();
  LumbarPassive lumbar(*run->set);
  // With all stages marked as done, the empty result can only come from the refused period and not
  // from a missing flag.
  testing::SetOutcomeStageFlags(lumbar);
  const Message message = testing::ThrownMessage([&] { lumbar.CalculateDMOs(Metric::AggregationPeriod(2)); });
  EXPECT_EQ(message.code, UNDEVELOPED_FUNCTIONALITY);
  EXPECT_TRUE(lumbar.metrics.empty());
}

TEST(LumbarOutcomes, NotANumberIsNeverAValidValue) {
  // Every per-second value unknown, and a cadence of 0 (infinite stride time).
  const auto run = OpenOutcomeRecording();
  LumbarPassive lumbar(*run->set);
  // Lasts 32 s, and the next bout 35 s, so both also reach the outcomes of bouts longer than 30 s,
  // such as 423.
  LumbarPassive::GaitSequence unknown = OutcomeBout(20.0, 52.0, 32, arma::datum::nan, 32, arma::datum::nan, 40);
  // Stride duration is 120 / cadence, so a cadence of 0 divides by zero. With no stride length at
  // all, no speed can be formed either.
  LumbarPassive::GaitSequence still = OutcomeBout(60.0, 95.0, 1, 0.0, 0, 1.0, 3);
  lumbar.SetGaitSequences({unknown, still});
  testing::SetOutcomeStageFlags(lumbar);
  lumbar.CalculateDMOs(Metric::AggregationPeriod(0));
  const auto outcomes = OutcomesOf(lumbar, 0);
  for (const int code : {412, 413, 414, 415, 417, 420, 421, 424, 426, 427}) {
    EXPECT_EQ(outcomes.at(code)->validityFlags(0, 0), 1u) << code;
  }
  // The one finite cadence is 0: its stride duration is infinite.
  testing::ExpectNear(outcomes.at(410)->values(0, 0), 0.0, 0.0);
  // The unknown cadences are skipped, not spread into the mean: the one finite reading gives a
  // valid 0.
  EXPECT_EQ(outcomes.at(410)->validityFlags(0, 0), 0u);
  EXPECT_EQ(outcomes.at(411)->validityFlags(0, 0), 1u);
  EXPECT_EQ(outcomes.at(423)->validityFlags(0, 0), 1u);
  // The number of bouts does not use the per-second values, so it stays valid.
  EXPECT_EQ(outcomes.at(406)->validityFlags(0, 0), 0u);
}

}  // namespace
}  // namespace qumo
