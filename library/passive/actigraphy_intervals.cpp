// Local calendar days and clock hours on the three time bases of the
// counts, as (first, last) index rows; noon-to-noon nights for the details.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "foundation/local_time.h"
#include "foundation/message.h"
#include "foundation/units.h"
#include "hdf/details_group.h"
#include "passive/actigraphy.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

constexpr double kHoursPerDay = 24.0;

// The searches of an ascending series: the first index at or after `a`, the
// last index before `b`; false when there is none.
bool FirstAtOrAfter(const arma::vec& series, double a, arma::uword& index) {
  const double* begin = series.memptr();
  const double* found = std::lower_bound(begin, begin + series.n_elem, a);
  index = static_cast<arma::uword>(found - begin);
  return index < series.n_elem;
}

bool LastBefore(const arma::vec& series, double b, arma::uword& index) {
  const double* begin = series.memptr();
  const auto count = static_cast<arma::uword>(std::lower_bound(begin, begin + series.n_elem, b) - begin);
  index = count > 0 ? count - 1 : 0;
  return count > 0;
}

arma::umat Rows(const std::vector<std::pair<arma::uword, arma::uword>>& rows) {
  arma::umat matrix(rows.size(), 2);
  for (arma::uword r = 0; r < rows.size(); ++r) {
    matrix(r, 0) = rows[r].first;
    matrix(r, 1) = rows[r].second;
  }
  return matrix;
}

// One row per local day touched by the local series, midnight included to
// the next midnight excluded.
arma::umat DayRows(const arma::vec& local, const Actigraphy& analyser) {
  static const std::string kFindDayIntervalsName = "qumo::Actigraphy::FindDayIntervals()";
  const arma::vec days = arma::unique(arma::floor(local));
  std::vector<std::pair<arma::uword, arma::uword>> rows;
  for (const double day : days) {
    arma::uword first = 0;
    arma::uword last = 0;
    AssertCondition(FirstAtOrAfter(local, day, first), kFindDayIntervalsName, analyser.outputFile, analyser.detailsFile,
                    INVALID_ARGUMENT, "");
    AssertCondition(LastBefore(local, day + 1.0, last), kFindDayIntervalsName, analyser.outputFile,
                    analyser.detailsFile, INVALID_ARGUMENT, "");
    rows.emplace_back(first, last);
  }
  return Rows(rows);
}

// The local clock hours of every day row, each day with the zone offset of
// its first epoch; the last hour of a day ends at the day's last epoch.
arma::umat HourRows(const arma::umat& days, const arma::vec& epochDays, double step, const std::string& zone,
                    const Actigraphy& analyser) {
  static const std::string kFindHourIntervalsName = "qumo::Actigraphy::FindHourIntervals()";
  std::vector<std::pair<arma::uword, arma::uword>> rows;
  for (arma::uword r = 0; r < days.n_rows; ++r) {
    const double e0 = epochDays.at(days(r, 0));
    const double e1 = epochDays.at(days(r, 1));
    const double local = time::EpochDayToEpochDayLocal(e0, zone);
    double h = e0 - (local - std::floor(kHoursPerDay * local) / kHoursPerDay);
    while (h < e1) {
      const double hourEnd = h + 1.0 / kHoursPerDay;
      const double limit = std::min(hourEnd, e1 + step);
      arma::uword first = 0;
      arma::uword last = 0;
      AssertCondition(FirstAtOrAfter(epochDays, h, first), kFindHourIntervalsName, analyser.outputFile,
                      analyser.detailsFile, INVALID_ARGUMENT, "");
      AssertCondition(LastBefore(epochDays, limit, last), kFindHourIntervalsName, analyser.outputFile,
                      analyser.detailsFile, INVALID_ARGUMENT, "");
      rows.emplace_back(first, last);
      h = hourEnd;
    }
  }
  return Rows(rows);
}

}  // namespace

void Actigraphy::FindDayIntervals() {
  static const std::string kFindDayIntervalsName = "qumo::Actigraphy::FindDayIntervals()";
  const std::string zone = monitorSet.timeZone;
  const arma::vec local = time::EpochDaysToEpochDaysLocal(epochDays, zone);
  const arma::vec localMinutes = time::EpochDaysToEpochDaysLocal(epochDaysCountsPerMinute, zone);
  const arma::vec local5s = time::EpochDaysToEpochDaysLocal(epochDaysCountsPer5s, zone);
  iDayIntervals = DayRows(local, *this);
  iDayIntervalsMinute = DayRows(localMinutes, *this);
  iDayIntervals5s = DayRows(local5s, *this);
  const DetailsGroup details(detailsFile, detailsPrefix + "/" + monitors::GetLocationString(location));
  // The nights and the local hours are found for the details only.
  if (!details.IsOpen()) return;
  // Nights run from local noon to the next local noon, both excluded. A night
  // with no epoch strictly after its noon (the last epoch exactly on noon) is
  // left out: the nights are diagnostics only.
  const arma::vec shifted = local - 0.5;
  std::vector<std::pair<arma::uword, arma::uword>> nights;
  for (const double night : arma::vec(arma::unique(arma::floor(shifted)))) {
    const double* begin = shifted.memptr();
    const auto first = static_cast<arma::uword>(std::upper_bound(begin, begin + shifted.n_elem, night) - begin);
    if (first >= shifted.n_elem) continue;
    arma::uword last = 0;
    AssertCondition(LastBefore(shifted, night + 1.0, last), kFindDayIntervalsName, outputFile, detailsFile,
                    INVALID_ARGUMENT, "");
    nights.emplace_back(first, last);
  }
  details.Write("iNightIntervals", Rows(nights));
  details.Write("epochDaysLocal", local);
  details.Write("iDayIntervals", iDayIntervals);
  details.Write("iDayIntervalsMinute", iDayIntervalsMinute);
  details.Write("iDayIntervals5s", iDayIntervals5s);
}

void Actigraphy::FindHourIntervals() {
  const std::string zone = monitorSet.timeZone;
  iHourIntervals = HourRows(iDayIntervals, epochDays, 1.0 / kSecondsPerDay, zone, *this);
  iHourIntervalsMinute = HourRows(iDayIntervalsMinute, epochDaysCountsPerMinute, 60.0 / kSecondsPerDay, zone, *this);
  iHourIntervals5s = HourRows(iDayIntervals5s, epochDaysCountsPer5s, 5.0 / kSecondsPerDay, zone, *this);
  const DetailsGroup details(detailsFile, detailsPrefix + "/" + monitors::GetLocationString(location));
  if (!details.IsOpen()) return;
  const arma::vec local = time::EpochDaysToEpochDaysLocal(epochDays, zone);
  arma::vec hourLocal(iHourIntervals.n_rows);
  for (arma::uword r = 0; r < iHourIntervals.n_rows; ++r) {
    hourLocal(r) = local.at((iHourIntervals(r, 0) + iHourIntervals(r, 1)) / 2);
  }
  details.Write("epochHoursLocal", hourLocal);
  details.Write("iHourIntervals", iHourIntervals);
  details.Write("iHourIntervalsMinute", iHourIntervalsMinute);
  details.Write("iHourIntervals5s", iHourIntervals5s);
}

}  // namespace qumo
