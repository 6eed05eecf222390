// Daily and hourly metrics: count totals, wear, steps and the minutes at each
// level of eight published count cut-point sets.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "hdf/details_group.h"
#include "metrics/metric.h"
#include "passive/actigraphy.h"
#include "recording/location.h"

namespace qumo {

namespace {

// An infinite upper bound with upperIncluded true lets the open-ended levels pass through the same
// test in Holds as the bounded ones.
constexpr double kNoUpperBound = std::numeric_limits<double>::infinity();
// Converts a row of the 1-second counts into a range of 30 Hz sample indices, the scale on which
// iSteps is compared.
constexpr arma::uword kStepSamplesPerCount = 30;
// Turns a number of 5-second epochs into minutes: 30 epochs in range give 30 / 12 = 2.5 minutes.
constexpr double kEpochsPerMinute = 12.0;

// Selects both the values tested and the interval matrix that indexes them: minute rows for
// CountsX and VectorMagnitude, 5-second rows for VectorMagnitude5s, 1-second rows for Steps.
enum class IntensitySeries { CountsX, VectorMagnitude, VectorMagnitude5s, Steps };

// One level of a cut-point set: the minutes (or 5-second epochs) whose value
// lies in the range counted, or, for Steps, the steps of the interval.
struct IntensityLevel {
  int dayCode;
  int hourCode;
  IntensitySeries series;
  double lower;
  bool lowerIncluded;
  double upper;
  bool upperIncluded;

  // Neighbouring levels that share a bound must include it on one side only, or a value on the
  // bound is counted twice or not at all. A NaN value fails both comparisons and so falls in no
  // level.
  bool Holds(double value) const {
    const bool aboveLower = lowerIncluded ? value >= lower : value > lower;
    const bool belowUpper = upperIncluded ? value <= upper : value < upper;
    return aboveLower && belowUpper;
  }
};

// Every level in the order of the metric list; `kim` is the Kim threshold of
// the analysed location, NaN for none.
std::vector<IntensityLevel> IntensityLevels(double kim) {
  using S = IntensitySeries;
  // CountsX levels use whole-number bounds included on both sides, which leaves no hole between 99
  // and 100 because the minute counts are rounded first. Levels may overlap: a minute of 2000
  // counts falls in 291 and also in the open-ended 294, so the minutes of a set's levels can add
  // up to more than the interval. The Steps entry is counted without Holds, so its zero bounds
  // have no effect.
  std::vector<IntensityLevel> levels = {
      // Freedson et al. (1997), adults.
      {289, 361, S::CountsX, 0, true, 99, true},
      {290, 362, S::CountsX, 100, true, 1951, true},
      {291, 363, S::CountsX, 1952, true, 5724, true},
      {292, 364, S::CountsX, 5725, true, 9498, true},
      {293, 365, S::CountsX, 9499, true, kNoUpperBound, true},
      {294, 366, S::CountsX, 1952, true, kNoUpperBound, true},
      // Freedson et al. (2011), adult three-axis vector magnitude.
      {295, 367, S::VectorMagnitude, 0, true, 2690, true},
      {296, 368, S::VectorMagnitude, 2690, false, 6166, true},
      {297, 369, S::VectorMagnitude, 6166, false, 9642, true},
      {298, 370, S::VectorMagnitude, 9642, false, kNoUpperBound, true},
      {299, 371, S::VectorMagnitude, 2690, false, kNoUpperBound, true},
      {356, 374, S::Steps, 0, true, 0, true},
      // Freedson et al. (2005), children.
      {300, 375, S::CountsX, 0, true, 149, true},
      {301, 376, S::CountsX, 150, true, 499, true},
      {302, 377, S::CountsX, 500, true, 3999, true},
      {303, 378, S::CountsX, 4000, true, 7599, true},
      {304, 379, S::CountsX, 7600, true, kNoUpperBound, true},
      {305, 380, S::CountsX, 500, true, kNoUpperBound, true},
      // Puyau et al. (2002), children.
      {306, 381, S::CountsX, 0, true, 799, true},
      {307, 382, S::CountsX, 800, true, 3199, true},
      {308, 383, S::CountsX, 3200, true, 8199, true},
      {309, 384, S::CountsX, 8200, true, kNoUpperBound, true},
      {310, 385, S::CountsX, 3200, true, kNoUpperBound, true},
      // Mattocks et al. (2007), children.
      {315, 386, S::CountsX, 0, true, 100, true},
      {316, 387, S::CountsX, 101, true, 3580, true},
      {317, 388, S::CountsX, 3581, true, 6129, true},
      {318, 389, S::CountsX, 6130, true, kNoUpperBound, true},
      {319, 390, S::CountsX, 3581, true, kNoUpperBound, true},
      // Evenson et al. (2008), children.
      {320, 391, S::CountsX, 0, true, 100, true},
      {321, 392, S::CountsX, 101, true, 2295, true},
      {322, 393, S::CountsX, 2296, true, 4011, true},
      {323, 394, S::CountsX, 4012, true, kNoUpperBound, true},
      {324, 395, S::CountsX, 2296, true, kNoUpperBound, true},
  };
  // Kim et al. (2014), children, with the threshold of the sensor's place.
  if (!std::isnan(kim)) {
    // The two levels meet at kim, which belongs to the lower one. With 3958.3, a rounded magnitude
    // of 3958 is counted under 325 and 3959 under 326.
    levels.push_back({325, 396, S::VectorMagnitude, 0, true, kim, true});
    levels.push_back({326, 397, S::VectorMagnitude, kim, false, kNoUpperBound, true});
  }
  // Crouter et al. (2015), adolescents, on 5-second epochs.
  const std::vector<IntensityLevel> crouter = {
      {327, 398, S::VectorMagnitude5s, 0, true, 100, true},
      {328, 399, S::VectorMagnitude5s, 100, false, 609, true},
      {329, 400, S::VectorMagnitude5s, 609, false, 1809, true},
      {330, 401, S::VectorMagnitude5s, 1809, false, kNoUpperBound, true},
      {331, 402, S::VectorMagnitude5s, 609, false, kNoUpperBound, true},
  };
  // Added after the optional Kim pair so that the list order holds whether or not the location has
  // a threshold.
  levels.insert(levels.end(), crouter.begin(), crouter.end());
  return levels;
}

// The per-row vector magnitude, rounded to whole counts (halves away from zero).
arma::vec RoundedVectorMagnitude(const arma::mat& counts) {
  // Sums the squares along each row: axis counts of 100, 50 and 20 give sqrt(12900) = 113.58,
  // stored as 114.
  return arma::round(arma::sqrt(arma::sum(arma::square(counts), 1)));
}

// The Kim threshold (vector magnitude counts per minute) of a sensor place;
// NaN where the set has none.
double KimThreshold(monitors::Location location) {
  if (location == monitors::LeftWrist || location == monitors::RightWrist) return 3958.3;
  if (location == monitors::LumbarSpine) return 554.3;
  // NaN makes IntensityLevels leave out codes 325, 326, 396 and 397, so no metrics with these
  // codes are appended for such a location.
  return std::nan("");
}

}  // namespace

// Needs the minute and 5-second counts, the day and hour intervals, weartime and iSteps to be set
// beforehand. Appends the daily then hourly totals, followed by the daily then hourly levels.
void Actigraphy::CalculateMetrics() {
  static const std::string kCalculateMetricsName = "qumo::Actigraphy::CalculateMetrics()";
  // The three checks matter because one pair of minute rows indexes the counts, their times, their
  // epoch days and the wear column alike.
  AssertCondition(countsPerMinute.n_rows == epochDaysCountsPerMinute.n_elem, kCalculateMetricsName, outputFile,
                  detailsFile, INVALID_OBJECT, "");
  AssertCondition(countsPerMinute.n_rows == secondsCountsPerMinute.n_elem, kCalculateMetricsName, outputFile,
                  detailsFile, INVALID_OBJECT, "");
  AssertCondition(weartime.n_rows == countsPerMinute.n_rows && weartime.n_cols == 3, kCalculateMetricsName, outputFile,
                  detailsFile, INVALID_OBJECT, "");
  const arma::vec countsPerMinuteX = arma::round(countsPerMinute.col(0));
  const arma::vec countsPerMinuteVM = RoundedVectorMagnitude(countsPerMinute);
  const arma::vec countsPer5sVM = RoundedVectorMagnitude(countsPer5s);
  const DetailsGroup details(detailsFile, detailsPrefix + "/" + monitors::GetLocationString(location));
  details.Write("epochDaysCountsPerMinute", epochDaysCountsPerMinute);
  details.Write("countsPerMinute", countsPerMinute);
  details.Write("countsPerMinuteVM", countsPerMinuteVM);
  details.Write("countsPer5sVM", countsPer5sVM);

  // Row i of an interval matrix, checked against the series it indexes.
  const auto interval = [&](const arma::umat& rows, arma::uword i, arma::uword length, arma::uword& first,
                            arma::uword& last) {
    // Both ends are inclusive rows. The shape is tested before the elements are read, and an empty
    // series fails because no row is below a length of zero.
    AssertCondition(rows.n_cols >= 2 && i < rows.n_rows && rows(i, 0) <= rows(i, 1) && rows(i, 1) < length,
                    kCalculateMetricsName, outputFile, detailsFile, INVALID_OBJECT, "");
    first = rows(i, 0);
    last = rows(i, 1);
  };
  // A record per block, its times and epoch days the middles of each
  // interval's first and last minute; every value valid.
  const auto blockRecord = [&](const arma::umat& minuteRows) {
    // Code 0 does not reach metrics, since append sets the real code before storing the record.
    Metric record(Metric::Code{0}, Metric::Location{0});
    record.SetLocation(location);
    const arma::uword n = minuteRows.n_rows;
    record.values.zeros(n, 1);
    record.validityFlags.zeros(n, 1);
    record.epochDays.set_size(n, 1);
    record.times.set_size(n, 1);
    for (arma::uword i = 0; i < n; ++i) {
      arma::uword a = 0;
      arma::uword b = 0;
      interval(minuteRows, i, countsPerMinute.n_rows, a, b);
      // An interval of a single minute has a equal to b and keeps that minute's own epoch day.
      record.epochDays(i) = (epochDaysCountsPerMinute(a) + epochDaysCountsPerMinute(b)) * 0.5;
      record.times(i) = (secondsCountsPerMinute(a) + secondsCountsPerMinute(b)) * 0.5;
    }
    return record;
  };
  // One record serves many codes: only the code and values change, while times, epoch days and
  // flags depend on the interval rows alone.
  const auto append = [&](Metric& record, int code, const std::function<double(arma::uword)>& value) {
    record.SetCode(Metric::Code{code});
    for (arma::uword i = 0; i < record.values.n_rows; ++i) record.values(i) = value(i);
    metrics.push_back(record);
  };

  const arma::vec wornY = weartime.col(1);
  for (const bool hourly : {false, true}) {
    const arma::umat& minuteRows = hourly ? iHourIntervalsMinute : iDayIntervalsMinute;
    Metric record = blockRecord(minuteRows);
    const auto minuteSum = [&](const arma::vec& series) {
      // The returned function refers to the series instead of copying it, so the vector passed in
      // must outlive the calls, as column, countsPerMinuteVM and wornY do.
      return [&](arma::uword i) {
        arma::uword a = 0;
        arma::uword b = 0;
        interval(minuteRows, i, countsPerMinute.n_rows, a, b);
        return arma::accu(series.subvec(a, b));
      };
    };
    // The three axes take base to base + 2 and the vector magnitude base + 3, so daily totals use
    // 278 to 281 and hourly ones 357 to 360.
    const int base = hourly ? 357 : 278;
    for (arma::uword axis = 0; axis < 3; ++axis) {
      const arma::vec column = countsPerMinute.col(axis);
      const auto sum = minuteSum(column);
      append(record, base + static_cast<int>(axis), [&](arma::uword i) { return std::round(sum(i)); });
    }
    // Adds up the magnitudes already rounded per minute; it is not the magnitude of the interval's
    // axis totals.
    const auto magnitude = minuteSum(countsPerMinuteVM);
    append(record, base + 3, [&](arma::uword i) { return std::round(magnitude(i)); });
    const auto worn = minuteSum(wornY);
    append(record, hourly ? 372 : 354, worn);
    append(record, hourly ? 373 : 355, [&](arma::uword i) {
      arma::uword a = 0;
      arma::uword b = 0;
      interval(minuteRows, i, countsPerMinute.n_rows, a, b);
      // The rest of the interval, with + 1 because b is inclusive: rows 10 to 69 are 60 minutes,
      // so a worn sum of 45 leaves 15.
      return static_cast<double>(b - a + 1) - worn(i);
    });
  }

  const std::vector<IntensityLevel> levels = IntensityLevels(KimThreshold(location));
  for (const bool hourly : {false, true}) {
    const arma::umat& minuteRows = hourly ? iHourIntervalsMinute : iDayIntervalsMinute;
    const arma::umat& epochRows = hourly ? iHourIntervals5s : iDayIntervals5s;
    const arma::umat& countRows = hourly ? iHourIntervals : iDayIntervals;
    // The record has one value per minute row, and the same i then indexes epochRows and
    // countRows. Row i must therefore mean the same day or hour in all three matrices; a matrix
    // with too few rows fails the check in interval.
    Metric record = blockRecord(minuteRows);
    for (const IntensityLevel& level : levels) {
      append(record, hourly ? level.hourCode : level.dayCode, [&](arma::uword i) {
        arma::uword first = 0;
        arma::uword last = 0;
        switch (level.series) {
          case IntensitySeries::Steps: {
            interval(countRows, i, counts.n_rows, first, last);
            const arma::uword lo = kStepSamplesPerCount * first;
            // One past the last sample, because last is inclusive: count rows 2 to 4 cover sample
            // indices 60 up to but not including 150.
            const arma::uword hi = kStepSamplesPerCount * (last + 1);
            // The comparison yields ones and zeros, so the sum is the number of iSteps entries
            // inside the range.
            return static_cast<double>(arma::accu(iSteps >= lo && iSteps < hi));
          }
          case IntensitySeries::VectorMagnitude5s: {
            interval(epochRows, i, countsPer5sVM.n_elem, first, last);
            double inRange = 0.0;
            for (arma::uword k = first; k <= last; ++k) inRange += level.Holds(countsPer5sVM(k)) ? 1.0 : 0.0;
            return inRange / kEpochsPerMinute;
          }
          default: {
            // Serves both per-minute series. A new IntensitySeries value without its own case
            // would land here and be counted on the vector magnitude.
            const arma::vec& series = level.series == IntensitySeries::CountsX ? countsPerMinuteX : countsPerMinuteVM;
            interval(minuteRows, i, series.n_elem, first, last);
            double inRange = 0.0;
            for (arma::uword k = first; k <= last; ++k) inRange += level.Holds(series(k)) ? 1.0 : 0.0;
            // Each row is one minute, so the number of rows in range is already in minutes and
            // needs no division.
            return inRange;
          }
        }
      });
    }
  }
}

}  // namespace qumo
