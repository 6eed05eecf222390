// The daily mobility outcomes against an independent numpy re-implementation
// (reference/make_daily_outcomes.py): 200 random bouts with per-second
// cadences and stride lengths, NaN among them, and 60 turns over three day
// rows of a 10 min recording; every value and flag of both periods.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "passive/lumbar_passive.h"
#include "passive/lumbar_runs.h"
#include "support/expect_near.h"
#include "support/motion_simulator_lumbar_day.h"
#include "support/reference_matrices.h"

namespace qumo {
namespace {

// Relative to max(1, |value|): the sums run in another order in numpy.
constexpr double kOutcomeReferenceTolerance = 1e-12;
// An epoch day near 18263 carries about 4e-12 days of rounding.
constexpr double kOutcomeEpochDayTolerance = 1e-9;

// The cadences and the stride lengths of all bouts lie end to end in one vector each, and the
// count vectors tell how many belong to each bout. The rows of spans and the counts must therefore
// be in the same bout order: cadence counts 5 and 3 give the first bout elements 0 to 4 and the
// second 5 to 7.
std::vector<LumbarPassive::GaitSequence> ReferenceBouts(const testing::ReferenceMatrices& reference) {
  const arma::mat spans = reference["spans"];
  const arma::vec cadenceCounts = reference["cadence_counts"];
  const arma::vec cadence = reference["cadence_values"];
  const arma::vec lengthCounts = reference["length_counts"];
  const arma::vec lengths = reference["length_values"];
  const arma::vec contacts = reference["contact_counts"];
  std::vector<LumbarPassive::GaitSequence> bouts;
  // Separate read positions, as a bout may have a different number of cadences than of stride
  // lengths.
  arma::uword c = 0;
  arma::uword l = 0;
  for (arma::uword b = 0; b < spans.n_rows; ++b) {
    LumbarPassive::GaitSequence bout;
    bout.start = spans(b, 0);
    bout.end = spans(b, 1);
    const auto cadenceCount = static_cast<arma::uword>(cadenceCounts(b));
    const auto lengthCount = static_cast<arma::uword>(lengthCounts(b));
    // Start and size rather than first and last index: with a count of 0 a last index of c + 0 - 1
    // would wrap around at c = 0.
    bout.cadencePerSecond = cadence.subvec(c, arma::size(cadenceCount, 1));
    bout.strideLengthPerSecond = lengths.subvec(l, arma::size(lengthCount, 1));
    // The reference holds only how many contacts a bout has, so they are spread evenly with both
    // ends included: 5 contacts from 10 to 14 fall on 10, 11, 12, 13 and 14.
    bout.initialContacts = arma::linspace(bout.start, bout.end, static_cast<arma::uword>(contacts(b)));
    c += cadenceCount;
    l += lengthCount;
    bouts.push_back(bout);
  }
  return bouts;
}

// No detector runs here. The simulated recording supplies the sample set, while day rows, bouts
// and turns are injected from the reference, so a difference points to the outcome calculation.
TEST(LumbarOutcomesReference, EveryValueAndFlagMatchTheReimplementation) {
  const testing::ReferenceMatrices reference("passive/reference/daily_outcomes.txt");
  testing::LumbarDaySettings settings;
  settings.duration = 600.0;
  settings.sampleRate = 128.0;
  settings.timeZone = "Europe/Berlin";
  // 2020-01-02 10:00:00 UTC.
  settings.startTime = testing::kWriterStartTime + (24ULL + 10ULL) * 3600ULL * 1000000ULL;
  const auto run =
      testing::OpenLumbarRecording(testing::LumbarDayRecording(testing::SimulateLumbarDay(settings), settings), false);
  LumbarPassive lumbar(*run->set);
  // Ten minutes from 11:00 Berlin time stay inside one day, so the three day rows have to be set
  // by hand, and before the daily outcomes are calculated.
  lumbar.dayIntervals = arma::conv_to<arma::umat>::from(reference["day_intervals"]);
  lumbar.SetGaitSequences(ReferenceBouts(reference));
  std::vector<LumbarPassive::Turn> turns;
  // A turn gets only its start; its end keeps the default.
  for (const double start : arma::vec(reference["turn_starts"])) {
    LumbarPassive::Turn turn;
    turn.start = start;
    turns.push_back(turn);
  }
  lumbar.SetTurns(turns);
  testing::SetOutcomeStageFlags(lumbar);
  lumbar.CalculateDMOs(Metric::AggregationPeriod(0));
  lumbar.CalculateDMOs(Metric::AggregationPeriod(1));
  // The total over both calls. It also keeps the loop below from passing on an empty list.
  ASSERT_EQ(lumbar.metrics.size(), 52u);

  const arma::mat recordingValues = reference["recording_values"];
  const arma::mat recordingFlags = reference["recording_flags"];
  const arma::mat dailyValues = reference["daily_values"];
  const arma::mat dailyFlags = reference["daily_flags"];
  for (const Metric& metric : lumbar.metrics) {
    const bool daily = static_cast<int>(metric.aggregationPeriod) == 1;
    // Row 0 of the reference matrices is code 403, so code 428 is read from row 25. The index is
    // unsigned: a code below 403 would wrap around.
    const arma::uword row = static_cast<arma::uword>(metric.code) - 403;
    SCOPED_TRACE(std::to_string(static_cast<int>(metric.code)) + (daily ? " daily" : " recording"));
    const arma::mat& values = daily ? dailyValues : recordingValues;
    const arma::mat& flags = daily ? dailyFlags : recordingFlags;
    testing::ExpectNearRelative(arma::vec(metric.values.col(0)), arma::vec(values.row(row).t()),
                                kOutcomeReferenceTolerance);
    // Flags are small whole numbers, exact as doubles, so no tolerance is needed.
    testing::ExpectNear(arma::conv_to<arma::vec>::from(metric.validityFlags.col(0)), arma::vec(flags.row(row).t()),
                        0.0);
    if (daily) {
      // Days and times do not depend on the code, so each daily metric is held against the same
      // vectors.
      testing::ExpectNear(arma::vec(metric.epochDays.col(0)), arma::vec(reference["daily_epoch_days"]),
                          kOutcomeEpochDayTolerance);
      // Seconds at the rate the time stamps give.
      testing::ExpectNear(arma::vec(metric.times.col(0)),
                          arma::vec(reference["daily_middles"] / run->set->effectiveSampleRate), 1e-12);
    } else {
      // The recording period has a single row, compared as a scalar.
      testing::ExpectNear(metric.epochDays(0, 0), reference["recording_epoch_day"](0, 0), kOutcomeEpochDayTolerance);
    }
  }
}

}  // namespace
}  // namespace qumo
