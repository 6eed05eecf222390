// The daily mobility outcomes of the passive lumbar analyser: walking volume,
// bout durations, cadence, stride duration, speed and length, per recording
// and per local day.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/local_time.h"
#include "foundation/message.h"
#include "foundation/units.h"
#include "numeric/statistics.h"
#include "passive/lumbar_passive.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

// CalculateDMOs groups bouts and turns into rows, one for the whole recording or one per day
// interval. RowOutcomes turns each row into an array with one slot per outcome code, starting as
// NaN, and `append` then reads that array across the rows to build one metric per code. The flags
// set by earlier stages decide which codes are appended, so those stages must have run first. Rows
// hold indices into gaitSequences, which must not change in between.
constexpr int kFirstOutcomeCode = 403;
constexpr int kOutcomeCount = 26;
constexpr Metric::Location kLumbarSpineMetric = Metric::Location(24);
constexpr double kStepsPerStride = 2.0;
constexpr double kCentimetresPerMetre = 100.0;
constexpr double kOutcomePercentile = 0.9;
// Bout class bounds (s), all inclusive.
constexpr double kShortBoutBound = 10.0;
constexpr double kMediumBoutBound = 30.0;
constexpr double kLongBoutBound = 60.0;

using OutcomeValues = std::array<double, kOutcomeCount>;

// One row of the outcomes: its time stamps and the bouts and turns it holds.
struct OutcomeRow {
  double epochDay = 0.0;
  double time = 0.0;  // s from the segment's first sample
  // Indices into gaitSequences, not copies.
  std::vector<std::size_t> bouts;
  std::size_t turns = 0;
};

// The per-second series of one class of a row's bouts.
struct BoutClassSeries {
  std::vector<double> cadence;       // steps/min
  std::vector<double> strideLength;  // m
  std::vector<double> speed;         // m/s, paired cadence and length
};

double Duration(const LumbarPassive::GaitSequence& bout) { return bout.end - bout.start; }

// The row of `dayStarts` (ascending first samples) whose day holds the start
// sample s: the last day starting at or before s, the first day for an
// earlier (or unknown) s.
std::size_t DayOfStart(const std::vector<double>& dayStarts, double s) {
  std::size_t day = 0;
  // With day starts 0, 1000 and 2000, s = 1500 gives day 1 and s = 1000 also gives day 1, as a
  // start belongs to its own day. Comparisons with NaN are false, so an unknown s stays at day 0.
  while (day + 1 < dayStarts.size() && dayStarts[day + 1] <= s) {
    ++day;
  }
  return day;
}

BoutClassSeries SeriesOf(const std::vector<LumbarPassive::GaitSequence>& sequences,
                         const std::vector<std::size_t>& bouts, const std::function<bool(double)>& inClass) {
  BoutClassSeries series;
  for (const std::size_t b : bouts) {
    const LumbarPassive::GaitSequence& bout = sequences[b];
    if (!inClass(Duration(bout))) {
      continue;
    }
    series.cadence.insert(series.cadence.end(), bout.cadencePerSecond.begin(), bout.cadencePerSecond.end());
    series.strideLength.insert(series.strideLength.end(), bout.strideLengthPerSecond.begin(),
                               bout.strideLengthPerSecond.end());
    // The two series may differ in length, so speed covers only the seconds that both hold.
    const arma::uword pairs = std::min(bout.cadencePerSecond.n_elem, bout.strideLengthPerSecond.n_elem);
    for (arma::uword k = 0; k < pairs; ++k) {
      // Two steps make a stride: 110 steps/min with a 1.3 m stride gives 110 * 1.3 / 120, about
      // 1.19 m/s.
      series.speed.push_back(bout.cadencePerSecond(k) * bout.strideLengthPerSecond(k) /
                             (kStepsPerStride * kSecondsPerMinute));
    }
  }
  return series;
}

arma::vec Column(const std::vector<double>& values) { return arma::vec(values); }

// Each value turned by `f`.
std::vector<double> Mapped(std::vector<double> values, const std::function<double(double)>& f) {
  for (double& v : values) {
    v = f(v);
  }
  return values;
}

// Callers pass at least two values, as a single one has no spread.
double CoefficientOfVariation(const std::vector<double>& values) {
  return StandardDeviation(Column(values)) / Mean(Column(values));
}

// 120 steps/min gives 1 s. A zero cadence gives infinity, which CalculateDMOs flags as invalid if
// it reaches an outcome.
double StrideDuration(double cadence) { return kStepsPerStride * kSecondsPerMinute / cadence; }

// The median of the finite durations; NaN without any.
double MedianDuration(const std::vector<double>& durations) {
  const arma::vec finite = RemoveNan(Column(durations));
  // Median refuses empty input, so a row without usable durations is answered here.
  return finite.n_elem == 0 ? arma::datum::nan : LumbarPassive::Median(finite);
}

// Every outcome of one row; NaN where it has no value.
OutcomeValues RowOutcomes(const std::vector<LumbarPassive::GaitSequence>& sequences, const OutcomeRow& row) {
  const double kNone = arma::datum::nan;
  OutcomeValues v;
  v.fill(kNone);
  // Code 403 maps to slot 0 and 428 to slot 25. The index is not checked, so a new code outside
  // this range needs a larger kOutcomeCount.
  const auto at = [&v](int code) -> double& { return v[static_cast<std::size_t>(code - kFirstOutcomeCode)]; };
  const std::size_t n = row.bouts.size();

  std::vector<double> durations;
  double contacts = 0.0;
  for (const std::size_t b : row.bouts) {
    durations.push_back(Duration(sequences[b]));
    contacts += static_cast<double>(sequences[b].initialContacts.n_elem);
  }
  const auto count = [&](const std::function<bool(double)>& inClass) {
    double c = 0.0;
    for (const double t : durations) c += inClass(t) ? 1.0 : 0.0;
    return c;
  };
  const auto all = [](double) { return true; };
  const auto atLeast10 = [](double t) { return t >= kShortBoutBound; };
  // The classes overlap: a bout of exactly 30 s counts in 416, 418 and 419. A NaN duration fails
  // every comparison and falls in none of them, though 406 still counts it.
  const auto from10To30 = [](double t) { return t >= kShortBoutBound && t <= kMediumBoutBound; };
  const auto atLeast30 = [](double t) { return t >= kMediumBoutBound; };
  const auto atLeast60 = [](double t) { return t >= kLongBoutBound; };

  // These counts are set before the early return, so a row without bouts reports zeros here and
  // NaN for everything else.
  at(405) = static_cast<double>(row.turns);
  at(406) = static_cast<double>(n);
  at(416) = count(atLeast10);
  at(418) = count(from10To30);
  at(419) = count(atLeast30);
  at(428) = count(atLeast60);
  if (n == 0) {
    return v;
  }
  double walking = 0.0;
  for (const double t : durations) walking += t;
  at(403) = walking / kSecondsPerHour;
  at(404) = contacts;
  at(407) = MedianDuration(durations);
  // A percentile or spread of durations is given only from two bouts on.
  if (n > 1) {
    at(408) = OrderStatistic(Column(durations), kOutcomePercentile);
    at(409) = CoefficientOfVariation(durations);
  }

  const BoutClassSeries every = SeriesOf(sequences, row.bouts, all);
  const BoutClassSeries short10To30 = SeriesOf(sequences, row.bouts, from10To30);
  const BoutClassSeries long10 = SeriesOf(sequences, row.bouts, atLeast10);
  const BoutClassSeries long30 = SeriesOf(sequences, row.bouts, atLeast30);
  const auto meanOf = [](const std::vector<double>& x) { return Mean(Column(x)); };
  const auto inCentimetres = [](double l) { return l * kCentimetresPerMetre; };

  at(410) = meanOf(every.cadence);
  // Each second is converted before averaging, which differs from converting the mean: cadences
  // 100 and 120 give 1.2 s and 1.0 s, mean 1.1 s, whereas their mean of 110 would give 1.09 s.
  at(411) = meanOf(Mapped(every.cadence, StrideDuration));
  if (every.cadence.size() > 1) {
    at(412) = CoefficientOfVariation(every.cadence);
    // This uses step time rather than stride time; the factor of two would cancel in the ratio.
    at(413) = CoefficientOfVariation(Mapped(every.cadence, [](double c) { return kSecondsPerMinute / c; }));
  }
  at(422) = meanOf(long30.cadence);
  at(423) = meanOf(Mapped(long30.cadence, StrideDuration));
  if (!long30.cadence.empty()) {
    at(425) = OrderStatistic(Column(long30.cadence), kOutcomePercentile);
  }

  if (!short10To30.speed.empty()) {
    at(414) = meanOf(short10To30.speed);
  }
  if (!long10.speed.empty()) {
    at(417) = OrderStatistic(Column(long10.speed), kOutcomePercentile);
  }
  if (!long30.speed.empty()) {
    at(420) = meanOf(long30.speed);
    at(424) = OrderStatistic(Column(long30.speed), kOutcomePercentile);
  }
  if (long30.speed.size() > 1) {
    at(426) = CoefficientOfVariation(long30.speed);
  }

  if (!short10To30.strideLength.empty()) {
    // Lengths are held in metres and reported in centimetres. The variation in 427 is a ratio and
    // needs no conversion.
    at(415) = meanOf(Mapped(short10To30.strideLength, inCentimetres));
  }
  if (!long30.strideLength.empty()) {
    at(421) = meanOf(Mapped(long30.strideLength, inCentimetres));
  }
  if (long30.strideLength.size() > 1) {
    at(427) = CoefficientOfVariation(long30.strideLength);
  }
  return v;
}

}  // namespace

void LumbarPassive::CalculateDMOs(Metric::AggregationPeriod aggregation) {
  const int period = static_cast<int>(aggregation);
  AssertCondition(period == 0 || period == 1,
                  "qumo::LumbarPassive::CalculateDailyDMOs(qumo::Metric::AggregationPeriod aggregation)", outputFile,
                  detailsFile, UNDEVELOPED_FUNCTIONALITY, "Unhandled aggregation period");

  std::vector<OutcomeRow> rows;
  // Period 0 puts every bout and turn in a single row stamped with the recording's initial day.
  // Period 1 makes one row per entry of dayIntervals.
  if (period == 0) {
    OutcomeRow row;
    row.epochDay = monitorSet.GetInitialEpochDay();
    for (std::size_t b = 0; b < gaitSequences.size(); ++b) row.bouts.push_back(b);
    row.turns = turns.size();
    rows.push_back(std::move(row));
  } else {
    const arma::subview_col<double> epochDays = monitorSet.ViewEpochDays();
    std::vector<double> dayStarts;
    for (arma::uword d = 0; d < dayIntervals.n_rows; ++d) {
      const arma::uword a = dayIntervals(d, 0);
      const arma::uword b = dayIntervals(d, 1);
      const arma::vec local = time::EpochDaysToEpochDaysLocal({epochDays(a), epochDays(b)}, monitorSet.timeZone);
      OutcomeRow row;
      // The day's stamp is the midpoint between the local times of its first and last samples.
      row.epochDay = (local(0) + local(1)) / 2.0;
      row.time = (static_cast<double>(a) + static_cast<double>(b)) / 2.0 / monitorSet.effectiveSampleRate;
      rows.push_back(std::move(row));
      // Pushed in step with `rows`, so the index DayOfStart returns is also the row's index. The
      // intervals must be in ascending order for its search to work.
      dayStarts.push_back(static_cast<double>(a));
    }
    // Without day intervals DayOfStart would still return 0, and rows[0] would not exist.
    if (!rows.empty()) {
      for (std::size_t b = 0; b < gaitSequences.size(); ++b) {
        // A bout is counted whole in the day it starts, even if it runs into the next. Seconds
        // become samples to match dayStarts.
        rows[DayOfStart(dayStarts, gaitSequences[b].start * monitorSet.sampleRate)].bouts.push_back(b);
      }
      for (const Turn& turn : turns) {
        ++rows[DayOfStart(dayStarts, turn.start * monitorSet.sampleRate)].turns;
      }
    }
  }

  const arma::uword rowCount = rows.size();
  // A template for all codes: `append` overwrites its code, values and flags, and push_back stores
  // a copy, so the stamps set here are shared by every metric.
  Metric metric(Metric::Code(0), Metric::Location(0));
  metric.SetAlgorithmVersion(algorithmVersion);
  metric.SetCohort(cohort);
  metric.SetAggregationPeriod(aggregation);
  metric.SetLocation(kLumbarSpineMetric);
  metric.values.set_size(rowCount, 1);
  metric.validityFlags.zeros(rowCount, 1);
  metric.epochDays.set_size(rowCount, 1);
  metric.times.set_size(rowCount, 1);
  std::vector<OutcomeValues> outcomes;
  for (arma::uword r = 0; r < rowCount; ++r) {
    metric.epochDays(r, 0) = rows[r].epochDay;
    metric.times(r, 0) = rows[r].time;
    outcomes.push_back(RowOutcomes(gaitSequences, rows[r]));
  }

  const auto append = [&](std::initializer_list<int> codes) {
    for (const int code : codes) {
      metric.SetCode(Metric::Code(code));
      for (arma::uword r = 0; r < rowCount; ++r) {
        const double value = outcomes[r][static_cast<std::size_t>(code - kFirstOutcomeCode)];
        metric.values(r, 0) = value;
        // NaN and infinite values are kept in the metric and marked with 1; finite ones get 0.
        metric.validityFlags(r, 0) = std::isfinite(value) ? 0 : 1;
      }
      metrics.push_back(metric);
    }
  };
  if (gaitSequencesDetected) append({403, 406, 416, 418, 419, 428, 407, 408, 409});
  if (cadenceEstimated) append({410, 422, 411, 423, 412, 413, 425});
  if (initialContactsDetected) append({404});
  if (turnsDetected) append({405});
  // Speed is the product of cadence and stride length, so it needs both estimates.
  if (cadenceEstimated && strideLengthEstimated) append({414, 420, 417, 424, 426});
  if (strideLengthEstimated) append({415, 421, 427});

  if (static_cast<int>(algorithmVersion) == 1) {
    // Blanks everything in `metrics`, including entries appended by an earlier call for the other
    // period. Codes and time stamps stay.
    for (Metric& held : metrics) {
      held.values.fill(arma::datum::nan);
      held.validityFlags.fill(1);
    }
  }
}

}  // namespace qumo
