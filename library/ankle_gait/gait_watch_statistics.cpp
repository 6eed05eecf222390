/*
 * Condenses the gait metrics of a recording into summary metrics, and writes summed spectrograms
 * of the gyroscope signals. The two CalculateStatistics methods differ only in the codes, names
 * and location they pass to AppendSummaries, which reads its sources from metrics and appends to
 * the same list, so the source metrics must be there before. A summary whose source is missing is
 * still appended, as NaN with its flags set. WriteGaitSpectrograms stands apart and changes no
 * metric.
 */
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "ankle_gait/gait_watch.h"
#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "foundation/scoped_log.h"
#include "foundation/units.h"
#include "hdf/details_group.h"
#include "numeric/resample.h"
#include "numeric/spectrogram.h"
#include "numeric/statistics.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

constexpr double kShortestSpectrogramRecording = 300.0;  // s
// A signal of 120 Hz, for example, is analysed at 20 Hz, which leaves frequencies up to 10 Hz.
constexpr int kSpectrogramDownsampling = 6;
constexpr double kSpectrogramSegment = 120.0;        // s
constexpr double kSpectrogramAutocorrelation = 5.0;  // s
// That is one segment every 10 s, so segments of 120 s overlap their neighbours by 110 s.
constexpr double kSpectrogramEstimateRate = 0.1;     // segments per second
constexpr int kSpectrogramFrequencies = 512;

// Gives the first match, or null. The pointer leads into the vector and may dangle once an element
// is added, so AppendSummaries finishes with it before it appends.
const Metric* FindMetric(const std::vector<Metric>& metrics, int code) {
  for (const Metric& metric : metrics) {
    if (metric.code == static_cast<Metric::Code>(code)) {
      return &metric;
    }
  }
  return nullptr;
}

// A summary value that is not finite is not valid.
arma::umat FlagsOf(const arma::mat& values) {
  arma::umat flags(arma::size(values), arma::fill::zeros);
  flags.elem(arma::find_nonfinite(values)).ones();
  return flags;
}

// Without a finite entry the sum is 0, not NaN.
double SumOfFinite(const arma::vec& entries) { return arma::accu(entries.elem(arma::find_finite(entries))); }

}  // namespace

void GaitWatch::AppendSummaries(const arma::vec& strideCounts, const arma::vec& durations,
                                const std::array<int, 6>& codes, const std::array<int, 4>& sources,
                                const std::array<std::string, 2>& names, int metricLocation) {
  const double e0 = monitorSet.GetInitialEpochDay();
  // Summaries are dated at the middle of the recording: from day 100.0 to day 101.0 that is 100.5,
  // or 43200 s after the start.
  const double middle = (e0 + monitorSet.GetLastEpochDay()) / 2.0;
  const double seconds = (middle - e0) * kSecondsPerDay;
  const auto summary = [&](int code, const arma::mat& values) {
    Metric metric(static_cast<Metric::Code>(code), static_cast<Metric::Location>(metricLocation));
    metric.values = values;
    metric.validityFlags = FlagsOf(values);
    metric.epochDays = arma::mat(arma::size(values), arma::fill::value(middle));
    metric.times = arma::mat(arma::size(values), arma::fill::value(seconds));
    metrics.push_back(std::move(metric));
  };

  // The first two sources give their medians, the third its 95th percentile. For the feet, 207
  // gives 438, while 206 gives both 439 and 440.
  const std::array<double, 3> fractions{0.5, 0.5, 0.95};
  const std::array<const std::string*, 3> quantities{&names[0], &names[1], &names[1]};
  for (int m = 0; m < 3; ++m) {
    arma::mat values(1, 2, arma::fill::value(arma::datum::nan));
    const Metric* source = FindMetric(metrics, sources[m]);
    // A percentile needs at least three finite entries in the first column. The column count is
    // tested before that, as col(0) requires a column to exist.
    if (source == nullptr) {
      QUMO_LOG_ERROR << "Could not find metric for " << *quantities[m];
    } else if (source->values.n_cols == 0 || arma::uvec(arma::find_finite(source->values.col(0))).n_elem <= 2) {
      QUMO_LOG_ERROR << "Not enough samples for " << *quantities[m];
    } else {
      values = Percentile(source->values, fractions[m]);
    }
    summary(codes[m], values);
  }
  // Entries of bouts that were not valid are NaN for the feet and 0 for the
  // ankles; both give the same sums over the finite entries.
  summary(codes[3], arma::mat{100.0 * SumOfFinite(durations) / monitorSet.GetDuration()});
  summary(codes[4], arma::mat{SumOfFinite(strideCounts)});
  // Code 0, as the ankles pass it, means no distance summary, and sources[3] is then not read.
  // This sum does not skip NaN: one such entry makes the total of its column NaN and flagged.
  if (codes[5] != 0) {
    const Metric* distance = FindMetric(metrics, sources[3]);
    summary(codes[5], distance == nullptr ? arma::mat{arma::datum::nan} : arma::mat(arma::sum(distance->values, 0)));
  }
}

void GaitWatchFeet::CalculateStatistics(const arma::vec& strideCounts, const arma::vec& durations) {
  AppendSummaries(strideCounts, durations, {438, 439, 440, 441, 442, 443}, {207, 206, 206, 233},
                  {"GAIT_STRIDE_LENGTH", "GAIT_SPEED"}, 1);
}

void GaitWatchAnkles::CalculateStatistics(const arma::vec& strideCounts, const arma::vec& durations) {
  AppendSummaries(strideCounts, durations, {431, 432, 433, 434, 435, 0}, {178, 177, 177, 0},
                  {"GAIT_ANKLES_STRIDE_LENGTH", "GAIT_ANKLES_GAIT_SPEED"}, 2);
}

void GaitWatch::WriteGaitSpectrograms(std::vector<monitors::Location> spectrogramLocations, std::string path) {
  static const std::string kWriteGaitSpectrogramsName = "qumo::GaitWatch::WriteGaitSpectrograms()";
  const ScopedLog scopedLog(kWriteGaitSpectrogramsName);
  const double duration = monitorSet.GetDuration();
  if (duration < kShortestSpectrogramRecording) {
    Raise("SaveGaitSpectrograms(const std::string &filename,const std::string &filenameSave)",
          INSUFFICIENT_RECORDING_DURATION,
          "In order to generate spectrograms of the gait activity the recording must have a duration of at least " +
              NumberToString<double>("%3.1f s", kShortestSpectrogramRecording) +
              ". This recording only had a duration of " + NumberToString<double>("%3.1f s.", duration));
  }
  arma::mat densities;
  arma::vec frequencies;
  arma::vec epochDays;
  for (monitors::Location location : spectrogramLocations) {
    const double fs = monitorSet.sampleRate;
    const double e0 = monitorSet.GetInitialEpochDay();
    const arma::mat gyroscope = monitorSet.GetSensorData(location, monitors::Gyroscope);
    Spectrogram spectrogram;
    for (arma::uword axis = 0; axis < 3; ++axis) {
      const arma::vec downsampled = Resample(arma::vec(gyroscope.col(axis)), 1, kSpectrogramDownsampling);
      // Estimate gets the reduced rate along with the reduced signal, so that its frequencies and
      // times still refer to real time.
      const arma::mat& density =
          spectrogram.Estimate(downsampled, fs / kSpectrogramDownsampling, kSpectrogramSegment,
                               kSpectrogramAutocorrelation, kSpectrogramEstimateRate, kSpectrogramFrequencies);
      // Densities are summed over the three axes and all locations. The first one sets the size;
      // the later ones must match it, which the common recording and settings provide for.
      if (densities.is_empty()) {
        densities = density;
      } else {
        densities += density;
      }
    }
    frequencies = spectrogram.frequencies;
    // Seconds become days: a time of 21600 s adds 0.25 to the first epoch day.
    epochDays = e0 + spectrogram.times / kSecondsPerDay;
  }
  if (spectrogramLocations.empty()) {
    return;
  }
  const DetailsGroup group(detailsFileHandle, path);
  group.Write("densities", densities);
  group.Write("frequencies", frequencies);
  group.Write("epochDays", epochDays);
}

}  // namespace qumo
