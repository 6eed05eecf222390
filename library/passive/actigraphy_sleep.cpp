// Sleep: Cole–Kripke scores of the minute counts, Webster's rescoring, and
// sleep periods from five asleep minutes to the first of ten awake ones.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "foundation/local_time.h"
#include "foundation/message.h"
#include "hdf/details_group.h"
#include "metrics/metric.h"
#include "passive/actigraphy.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

// Weights of minutes i-4 … i+2, scaled by 0.001.
constexpr std::array<double, 7> kColeKripkeWeights = {106.0, 54.0, 58.0, 76.0, 230.0, 74.0, 67.0};
constexpr double kColeKripkeScale = 0.001;
constexpr arma::uword kSleepMinutesBefore = 4;
constexpr arma::uword kSleepMinutesAfter = 2;

// True when `flags` is 1 on every element first … last.
bool AllSet(const arma::uvec& flags, arma::uword first, arma::uword last) {
  for (arma::uword j = first; j <= last; ++j) {
    if (flags(j) != 1) return false;
  }
  return true;
}

// Webster's rules on one axis: only clears entries of `detected`, and reads
// the unchanged initial asleep (A) and awake (W) flags.
void RescoreAxis(const arma::uvec& asleep, const arma::uvec& awake, arma::uvec& detected) {
  const arma::uword m = asleep.n_elem;
  const auto clear = [&](arma::uword first, arma::uword last) {
    for (arma::uword j = first; j <= std::min(last, m - 1); ++j) detected(j) = 0;
  };
  for (arma::uword p = 0; p < m; ++p) {
    if (p >= 4 && AllSet(awake, p - 4, p - 1)) clear(p, p);
    if (p >= 10 && AllSet(awake, p - 10, p - 1)) clear(p, p + 2);
    if (p >= 15 && AllSet(awake, p - 15, p - 1)) clear(p, p + 3);
    // Short sleep runs between long awake runs: up to 6 minutes between 10,
    // up to 10 between 20.
    for (const auto& [longestRun, awakeRun] : {std::pair<arma::uword, arma::uword>{6, 10}, {10, 20}}) {
      if (m < awakeRun || p + awakeRun > m - 1) continue;
      const arma::uword firstW = std::max(awakeRun - 1, p >= longestRun ? p - longestRun : 0);
      for (arma::uword w = firstW; w < p; ++w) {
        if (AllSet(awake, w - (awakeRun - 1), w) && AllSet(asleep, w + 1, p) && AllSet(awake, p + 1, p + awakeRun)) {
          clear(w + 1, p);
        }
      }
    }
  }
}

// Rows (onset, end) of the accepted periods of one axis of flags.
arma::umat SleepPeriods(const arma::uvec& detected, const ActigraphySettings& settings) {
  const arma::uword m = detected.n_elem;
  const arma::uvec awake = 1 - detected;
  const arma::uword onsetMinutes = settings.sleepOnsetMinutes;
  const arma::uword endMinutes = settings.sleepEndMinutes;
  std::vector<std::pair<arma::uword, arma::uword>> periods;
  arma::uword from = onsetMinutes - 1;
  while (true) {
    arma::uword onset = from;
    while (onset + (endMinutes - 1) < m && !AllSet(detected, onset - (onsetMinutes - 1), onset)) ++onset;
    if (onset + (endMinutes - 1) >= m) break;
    arma::uword end = std::max(onset, endMinutes);
    while (end + endMinutes <= m && !AllSet(awake, end, end + endMinutes - 1)) ++end;
    if (end + endMinutes > m) break;
    if (end - onset >= settings.sleepShortestPeriod && end - onset <= settings.sleepLongestPeriod) {
      periods.emplace_back(onset, end);
    }
    if (end + 1 + (endMinutes - 1) >= m) break;
    from = end + 1;
  }
  arma::umat rows(periods.size(), 2);
  for (arma::uword r = 0; r < periods.size(); ++r) {
    rows(r, 0) = periods[r].first;
    rows(r, 1) = periods[r].second;
  }
  return rows;
}

}  // namespace

void Actigraphy::DetectSleep() {
  static const std::string kDetectSleepName = "qumo::Actigraphy::DetectSleep()";
  AssertCondition(epochDaysCountsPerMinute.n_elem == countsPerMinute.n_rows, kDetectSleepName, outputFile, detailsFile,
                  INVALID_OBJECT, "");
  const arma::uword m = countsPerMinute.n_rows;
  const arma::mat clamped = arma::clamp(countsPerMinute / settings.sleepCountDivisor, 0.0, settings.sleepCountCap);
  arma::mat score(m, 3, arma::fill::zeros);
  arma::rowvec weights(kColeKripkeWeights.size());
  for (arma::uword k = 0; k < kColeKripkeWeights.size(); ++k) weights(k) = kColeKripkeWeights[k] * kColeKripkeScale;
  for (arma::uword i = kSleepMinutesBefore; i + kSleepMinutesAfter < m; ++i) {
    score.row(i) = weights * clamped.rows(i - kSleepMinutesBefore, i + kSleepMinutesAfter);
  }
  arma::umat asleep(m, 3);
  for (arma::uword k = 0; k < score.n_elem; ++k) asleep(k) = score(k) < 1.0 ? 1 : 0;
  arma::umat detected = asleep;
  for (arma::uword axis = 0; axis < 3; ++axis) {
    const arma::uvec axisAsleep = asleep.col(axis);
    arma::uvec axisDetected = asleep.col(axis);
    RescoreAxis(axisAsleep, 1 - axisAsleep, axisDetected);
    detected.col(axis) = axisDetected;
  }
  // Minutes that no sample reaches are not sleep: a hole in the recording
  // has no counts, which would otherwise score as asleep.
  if (minutesWithoutSamples.n_elem == m) {
    detected.rows(arma::find(minutesWithoutSamples)).zeros();
  }
  const DetailsGroup details(detailsFile, detailsPrefix + "/" + monitors::GetLocationString(location) + "/Sleep");
  details.Write("sleepCountsClamped", clamped);
  details.Write("sleepFiltered", score);
  details.Write("sleepDetectedInitial", asleep);
  details.Write("sleepDetected", detected);
  sleepDetected = std::move(detected);
  sleepIntervals.set_size(0, 2);
  if (m < settings.sleepSearchMinutes) return;
  for (arma::uword axis = 0; axis < 3; ++axis) {
    const arma::umat periods = SleepPeriods(sleepDetected.col(axis), settings);
    char name[32];
    std::snprintf(name, sizeof name, "sleepIntervals-Axis%1u", static_cast<unsigned>(axis));
    details.Write(name, periods);
    if (axis == 0) sleepIntervals = periods;
  }
}

}  // namespace qumo

namespace qumo {

void Actigraphy::CalculateSleepMetrics() {
  static const std::string kSleepMetricsName = "qumo::Actigraphy::CalculateSleepMetrics()";
  const arma::uword periods = sleepIntervals.n_rows;
  const std::string zone = monitorSet.timeZone;
  arma::mat values(periods, 7);
  arma::vec periodEpochDays(periods);
  arma::vec periodSeconds(periods);
  arma::vec eventStarts(periods);
  arma::vec eventDurations(periods);
  const arma::uword minutes = countsPerMinute.n_rows;
  for (arma::uword r = 0; r < periods; ++r) {
    const arma::uword s = sleepIntervals(r, 0);
    const arma::uword e = sleepIntervals(r, 1);
    AssertCondition(s <= e && e < minutes && sleepDetected.n_rows == minutes && sleepDetected.n_cols == 3 &&
                        epochDaysCountsPerMinute.n_elem == minutes && secondsCountsPerMinute.n_elem == minutes,
                    kSleepMetricsName, outputFile, detailsFile, INVALID_OBJECT, "");
    periodEpochDays(r) = (epochDaysCountsPerMinute(s) + epochDaysCountsPerMinute(e)) * 0.5;
    periodSeconds(r) = (secondsCountsPerMinute(s) + secondsCountsPerMinute(e)) * 0.5;
    eventStarts(r) = secondsCountsPerMinute(s);
    eventDurations(r) = secondsCountsPerMinute(e) - secondsCountsPerMinute(s);
    // The period, its onset and its awakenings come from the x axis; so do
    // its sleep time, wake after onset, counts and efficiency, so that one
    // night's values agree with each other.
    const arma::uvec x = sleepDetected.col(0).rows(s, e);
    arma::uword onset = e;
    for (arma::uword j = 0; j < x.n_elem; ++j) {
      if (x(j) == 1) {
        onset = s + j;
        break;
      }
    }
    const double local = time::EpochDayToEpochDayLocal(epochDaysCountsPerMinute(onset), zone);
    values(r, 0) = (local - std::floor(local)) * 24.0;
    const double asleep = static_cast<double>(arma::accu(x));
    values(r, 1) = asleep;
    values(r, 2) = static_cast<double>(x.n_elem) - asleep;
    // Awake episodes: a 0 starts one, a 1 or the end minute closes it; one
    // starting at the end minute is not counted.
    arma::uword episodes = 0;
    arma::uword awakeMinutes = 0;
    bool awake = false;
    arma::uword episodeStart = 0;
    for (arma::uword j = 0; j < x.n_elem; ++j) {
      if (!awake) {
        if (x(j) == 0) {
          awake = true;
          episodeStart = j;
        }
      } else if (x(j) == 1 || j + 1 == x.n_elem) {
        ++episodes;
        awakeMinutes += j - episodeStart;
        awake = false;
      }
    }
    values(r, 3) = static_cast<double>(episodes);
    values(r, 4) = episodes == 0 ? 0.0 : static_cast<double>(awakeMinutes) / static_cast<double>(episodes);
    values(r, 5) = arma::accu(countsPerMinute.col(0).rows(s, e));
    values(r, 6) = asleep * 100.0 / static_cast<double>(e - s + 1);
  }
  Metric record(Metric::Code{0}, Metric::Location{0});
  record.SetLocation(location);
  record.epochDays = periodEpochDays;
  record.times = periodSeconds;
  record.validityFlags.zeros(periods, 1);
  for (int k = 0; k < 7; ++k) {
    record.SetCode(Metric::Code{282 + k});
    record.values = values.col(static_cast<arma::uword>(k));
    metrics.push_back(record);
  }
  const auto onsetEvent = events.find("ACSLSO_T");
  if (onsetEvent != events.end()) {
    onsetEvent->second.startTimes = eventStarts;
    onsetEvent->second.durations = eventDurations;
  }
}

}  // namespace qumo
