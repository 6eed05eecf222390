/*
 * Finds the periods in which the sensors rest and derives wear time from them. Both estimators
 * take an activity magnitude for each location, flag the samples at or below a threshold, combine
 * the flags over the locations and turn them into periods. EstimateStillness demands rest at every
 * valid location; EstimateWeartime accepts rest at either of two locations, joins close periods,
 * drops short ones and adds the wear and non-wear metrics. The magnitudes are shared through
 * activityCache, and a period is a pair of first and last sample, both included.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ankle_gait/gait_watch.h"
#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "foundation/units.h"
#include "hdf/details_group.h"
#include "numeric/kernel_filter.h"
#include "numeric/peaks.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

// EveryLocation joins the flags with "and", AnyLocation with "or": flags 1 and 0 at one sample
// give 0 and 1 respectively.
enum class StillAcross { EveryLocation, AnyLocation };

// Rest flags of the segment combined over the locations; each location's
// activity magnitude (first hour) goes to the details file.
template <typename Activity>
arma::uvec CombinedStillFlags(arma::uword n, const std::vector<monitors::Location>& locations, StillAcross across,
                              const GaitWatchSettings& settings, const DetailsGroup& stillness,
                              arma::uword lastDetailsSample, Activity&& activityOf) {
  arma::uvec combined(n);
  // The start value must not decide the result, hence 1 for "and" and 0 for "or". Under
  // EveryLocation an empty list of locations would thus count as still throughout, which is why
  // EstimateStillness returns early without valid locations.
  combined.fill(across == StillAcross::EveryLocation ? 1 : 0);
  for (monitors::Location location : locations) {
    const arma::vec& activity = activityOf(location);
    if (stillness.IsOpen()) {
      stillness.Child(monitors::GetLocationString(location))
          .Write("activityMagnitude", arma::vec(activity.subvec(0, lastDetailsSample)));
    }
    // A NaN compares false: not still.
    const arma::uvec still = activity <= settings.stillActivityMax;
    if (across == StillAcross::EveryLocation) {
      combined = combined && still;
    } else {
      combined = combined || still;
    }
  }
  return combined;
}

void WriteStillnessDetails(monitors::MonitorSet& monitorSet, const std::shared_ptr<H5::H5File>& detailsFile,
                           const std::vector<GaitWatch::StillPeriod>& periods, const GaitWatchSettings& settings,
                           arma::uword lastDetailsSample) {
  const DetailsGroup stillness(detailsFile, "/Algorithms/Stillness");
  // Leaves before the epoch days of the whole recording are built, as they serve only the details
  // file.
  if (!stillness.IsOpen()) {
    return;
  }
  const arma::vec epochDays = monitorSet.GetEpochDays();
  arma::mat periodEpochDays(periods.size(), 2);
  double stillSamples = 0.0;
  for (std::size_t k = 0; k < periods.size(); ++k) {
    periodEpochDays(k, 0) = epochDays[periods[k].first];
    periodEpochDays(k, 1) = epochDays[periods[k].second];
    // Both ends belong to the period, so 10 to 19 counts as ten samples.
    stillSamples += periods[k].second - periods[k].first + 1;
  }
  stillness.Write("epochDays", arma::vec(epochDays.subvec(0, lastDetailsSample)));
  stillness.Write("edStillSegments", periodEpochDays);
  stillness.Attribute("sampleRate", monitorSet.sampleRate);
  stillness.Attribute("threshold", settings.stillActivityMax);
  // Written as a share from 0 to 1: 250 still samples of 1000 give 0.25. An empty recording gets 0
  // instead of a division by zero.
  stillness.Attribute("percentStill", epochDays.is_empty() ? 0.0 : stillSamples / double(epochDays.n_elem));
  DetailsGroup(detailsFile, "/Intervals/Stillness").Write("epochDays", periodEpochDays);
}

// Index of the last sample of the first hour (or of the segment).
arma::uword LastSampleOfFirstHour(const monitors::MonitorSet& monitorSet) {
  const arma::uword n = monitorSet.GetNoSamples();
  const auto hour = static_cast<arma::uword>(3600.0 * monitorSet.sampleRate);
  // The count is unsigned, so n - 1 would wrap for an empty recording, hence the test. At 100 Hz
  // the result is at most 360000.
  return n == 0 ? 0 : std::min(n - 1, hour);
}

double PeriodMinutes(const GaitWatch::StillPeriod& period, double fs) {
  // Samples 0 to 5999 at 100 Hz are 6000 samples, or exactly 1 minute.
  return (period.second - period.first + 1) / fs / kSecondsPerMinute;
}

std::string PeriodText(const GaitWatch::StillPeriod& period, double fs) {
  return std::to_string(PeriodMinutes(period, fs)) +
         " min, start: " + std::to_string(period.first / fs / kSecondsPerMinute) +
         ", end: " + std::to_string(period.second / fs / kSecondsPerMinute);
}

}  // namespace

namespace {

// One column's low-pass at a time, so that a day-long signal needs two
// columns of work space, not three copies of itself; the residuals' squares
// are added column by column as SmoothedMagnitude adds them.
template <typename Matrix>
arma::vec ActivityMagnitudeOf(const Matrix& gyroscope, double sampleRate, double highPass, double smoothing) {
  const arma::uword n = gyroscope.n_rows;
  arma::vec squares(n, arma::fill::zeros);
  // Reused for each column. FilterKernelInto writes through a bare pointer, so the vector must
  // already hold n values.
  arma::vec lowPass(gyroscope.n_cols > 0 ? n : 0);
  for (arma::uword c = 0; c < gyroscope.n_cols; ++c) {
    const double* x = gyroscope.colptr(c);
    FilterKernelInto(x, n, sampleRate, highPass, lowPass.memptr());
    for (arma::uword i = 0; i < n; ++i) {
      // Subtracting the low-pass acts as the high-pass: slow drift, which the low-pass follows,
      // drops out and does not count as activity.
      const double residual = x[i] - lowPass[i];
      squares[i] += residual * residual;
    }
  }
  // Freed before the smoothing allocates its own vectors, which keeps the peak of memory use down.
  lowPass.reset();
  return SmoothedRootOfSquareSums(squares, sampleRate, smoothing);
}

}  // namespace

arma::vec GyroscopeActivityMagnitude(const arma::mat& gyroscope, double sampleRate, double highPass, double smoothing) {
  return ActivityMagnitudeOf(gyroscope, sampleRate, highPass, smoothing);
}

arma::vec GyroscopeActivityMagnitude(const arma::subview<double>& gyroscope, double sampleRate, double highPass,
                                     double smoothing) {
  return ActivityMagnitudeOf(gyroscope, sampleRate, highPass, smoothing);
}

// Callers get a reference into the cache, which holds only until a call for another segment clears
// it. CombinedStillFlags is done with it within one pass of its loop.
const arma::vec& GaitWatch::ActivityMagnitude(monitors::Location location) {
  // Entries belong to one segment, and new bounds drop those of every location. The filter
  // settings are not part of this test, so changing them alone keeps the old magnitudes.
  if (activityCache.segmentStart != monitorSet.segmentStart || activityCache.segmentEnd != monitorSet.segmentEnd) {
    activityCache.magnitudes.clear();
    activityCache.segmentStart = monitorSet.segmentStart;
    activityCache.segmentEnd = monitorSet.segmentEnd;
  }
  const auto cached = activityCache.magnitudes.find(location);
  if (cached != activityCache.magnitudes.end()) {
    return cached->second;
  }
  return activityCache.magnitudes[location] =
             GyroscopeActivityMagnitude(monitorSet.ViewSensorData(location, monitors::Gyroscope), monitorSet.sampleRate,
                                        settings.activityHighPass, settings.activitySmoothing);
}

std::vector<GaitWatch::StillPeriod> GaitWatch::EstimateStillness() {
  static const std::string kEstimateStillnessName = "EstimateStillness(...)";
  const ScopedLog scopedLog(kEstimateStillnessName);
  const std::set<monitors::Location> valid = monitorSet.GetValidLocations();
  const arma::uword lastDetailsSample = LastSampleOfFirstHour(monitorSet);
  if (valid.empty()) {
    // Rest cannot be told without a sensor: report none rather than the
    // whole segment as still.
    Warn(kEstimateStillnessName, nullptr, monitorSet.detailsFile, NEEDED_SENSOR_MISSING,
         "No valid sensor location to estimate stillness from: no still period is reported.");
    WriteStillnessDetails(monitorSet, monitorSet.detailsFile, {}, settings, lastDetailsSample);
    return {};
  }
  const DetailsGroup stillness(monitorSet.detailsFile, "/Algorithms/Stillness");
  const arma::uvec still = CombinedStillFlags(
      monitorSet.GetNoSamples(), std::vector<monitors::Location>(valid.begin(), valid.end()),
      StillAcross::EveryLocation, settings, stillness, lastDetailsSample,
      [this](monitors::Location location) -> const arma::vec& { return ActivityMagnitude(location); });
  const std::vector<StillPeriod> periods = GetSegments(still);
  for (const StillPeriod& period : periods) {
    QUMO_LOG_DEBUG << "Still segment duration: " << PeriodText(period, monitorSet.sampleRate);
  }
  WriteStillnessDetails(monitorSet, monitorSet.detailsFile, periods, settings, lastDetailsSample);
  return periods;
}

std::vector<GaitWatch::StillPeriod> GaitWatch::EstimateWeartime() {
  static const std::string kEstimateWeartimeName = "EstimateWeartime(...)";
  const ScopedLog scopedLog(kEstimateWeartimeName);
  const double fs = monitorSet.sampleRate;
  const arma::uword lastDetailsSample = LastSampleOfFirstHour(monitorSet);
  const DetailsGroup stillness(monitorSet.detailsFile, "/Algorithms/Stillness");
  const arma::uvec still = CombinedStillFlags(
      monitorSet.GetNoSamples(), {locations[0], locations[1]}, StillAcross::AnyLocation, settings, stillness,
      lastDetailsSample,
      [this](monitors::Location location) -> const arma::vec& { return ActivityMagnitude(location); });
  const std::vector<StillPeriod> runs = GetSegments(still);

  std::vector<StillPeriod> merged;
  for (const StillPeriod& run : runs) {
    // Runs must ascend. The distance goes from the last still sample to the next first one: runs 0
    // to 100 and 150 to 300 lie 50 apart, so a stillMergeGap of 50 joins them to 0 to 300, and the
    // samples between them then count as still.
    if (!merged.empty() && run.first - merged.back().second <= derived_.stillMergeGap) {
      merged.back().second = run.second;
    } else {
      merged.push_back(run);
    }
  }
  std::vector<StillPeriod> nonWear;
  double nonWearMinutes = 0.0;
  // Length is judged only after merging, so that a long rest broken by brief movements is not
  // dropped piece by piece. A period of exactly the minimum length stays.
  for (const StillPeriod& period : merged) {
    if (period.second - period.first + 1 >= derived_.minimumNonWear) {
      nonWear.push_back(period);
      nonWearMinutes += PeriodMinutes(period, fs);
    } else {
      QUMO_LOG_DEBUG << "Removed short still segment: " << PeriodText(period, fs);
    }
  }
  const double e0 = monitorSet.GetInitialEpochDay();
  const double e1 = monitorSet.GetLastEpochDay();
  // A segment at rest throughout would otherwise wear -1/fs minutes.
  const double wearMinutes = std::max(0.0, (e1 - e0) * kSecondsPerDay / kSecondsPerMinute - nonWearMinutes);
  QUMO_LOG_INFO << "Total nonwear time: " << nonWearMinutes << " minutes, wear time: " << wearMinutes << " minutes";

  // The first location alone selects the codes and the location number, which is 2 for the ankles
  // and 1 otherwise, as in the CalculateStatistics methods.
  const bool ankles = locations[0] == monitors::LeftAnkle;
  const Metric::Location metricLocation = static_cast<Metric::Location>(ankles ? 2 : 1);
  Metric metric(static_cast<Metric::Code>(ankles ? 429 : 436), metricLocation);
  const double middle = (e0 + e1) / 2.0;
  metric.values = arma::mat{wearMinutes};
  metric.validityFlags = arma::umat{0};
  metric.epochDays = arma::mat{middle};
  metric.times = arma::mat{(middle - e0) * kSecondsPerDay};
  // The list gets a copy, so the same object can take the code and value of the non-wear metric
  // while flags, day and time stay as they are.
  metrics.push_back(metric);
  metric.SetCode(static_cast<Metric::Code>(ankles ? 430 : 437));
  metric.values = arma::mat{nonWearMinutes};
  metrics.push_back(metric);

  // The details get the periods left after merging and filtering, not the raw runs, under the same
  // group names that EstimateStillness uses.
  WriteStillnessDetails(monitorSet, monitorSet.detailsFile, nonWear, settings, lastDetailsSample);
  return nonWear;
}

}  // namespace qumo
