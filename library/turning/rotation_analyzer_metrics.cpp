// How far the sensor moves during the test, and the four metrics of the
// rotation test: amplitude, rate amplitude, intervals and translation.
#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/units.h"
#include "numeric/kernel_filter.h"
#include "recording/monitor_set.h"
#include "turning/rotation_analyzer.h"
#include "turning/rotation_signals_group.h"

namespace qumo {
namespace {

// One metric row: value, seconds from the segment's first sample, epoch day.
struct Row {
  // In the unit of the metric it is meant for: degrees, degrees per second, seconds or metres.
  double value;
  double seconds;
  double epochDay;
};

// Without rows the metric is still made, with zero-row columns, so each code keeps its place in
// the list even when nothing was measured.
Metric MetricOf(Metric::Code code, Metric::Location location, const std::vector<Row>& rows) {
  Metric metric(code, location);
  const arma::uword n = rows.size();
  metric.values.set_size(n, 1);
  metric.times.set_size(n, 1);
  metric.epochDays.set_size(n, 1);
  metric.validityFlags.zeros(n, 1);
  for (arma::uword k = 0; k < n; ++k) {
    metric.values(k) = rows[k].value;
    metric.times(k) = rows[k].seconds;
    metric.epochDays(k) = rows[k].epochDay;
  }
  return metric;
}

// Row between samples a and b: times and epoch days at their midpoint.
Row Between(double value, arma::uword a, arma::uword b, double fs, const arma::vec& epochDays) {
  // The order of a and b does not matter. Samples 128 and 384 at 128 Hz give 512 / 256 = 2 s. The
  // midpoint can fall between two samples, so the epoch day is averaged rather than looked up.
  return {value, static_cast<double>(a + b) / (2.0 * fs), 0.5 * (epochDays(a) + epochDays(b))};
}

// For each consecutive pair (a, b) of `peaks` the first lowest sample m of
// `signal` between them, and two rows: the descent from a to m and the ascent
// from m to b, in degrees.
template <typename Indices>
std::vector<Row> PeakToTroughAmplitudes(const Indices& peaks, const arma::vec& signal, double fs,
                                        const arma::vec& epochDays) {
  std::vector<Row> rows;
  // Written as k + 1 < size because size - 1 would wrap round for an empty list; fewer than two
  // peaks give no rows.
  for (std::size_t k = 0; k + 1 < peaks.size(); ++k) {
    const arma::uword a = peaks[k];
    const arma::uword b = peaks[k + 1];
    // index_min counts from the start of the sub-range, hence the added a. The peaks must be in
    // rising order for the range to be valid.
    const arma::uword m = a + signal.subvec(a, b).index_min();
    // Peaks of 30 and 25 degrees at samples 100 and 200 with a trough of -20 at 150 give 50
    // degrees timed at sample 125 and 45 degrees at sample 175.
    for (const arma::uword top : {a, b}) {
      rows.push_back(Between((signal(top) - signal(m)) * kDegreesPerRadian, top, m, fs, epochDays));
    }
  }
  return rows;
}

}  // namespace

void RotationAnalyzer::CalculateTranslation() {
  const double fs = monitorSet.sampleRate;
  const double cutoff = settings.integrationCutoff;
  arma::mat acceleration = monitorSet.GetSensorData(location, monitors::EarthAcceleration);
  // Taking away the low-passed signal leaves the high-passed one. This is done before each
  // integration because a constant offset would otherwise grow: 0.01 m/s2 left in for 10 s becomes
  // 0.1 m/s, and the position would drift faster still.
  acceleration -= FilterKernel(acceleration, fs, cutoff);
  arma::mat velocity = arma::cumsum(acceleration, 0) / fs;
  velocity -= FilterKernel(velocity, fs, cutoff);
  const arma::mat position = arma::cumsum(velocity, 0) / fs;
  // The length of each sample's position vector, so the result is never negative and carries no
  // direction.
  translation = arma::sqrt(arma::sum(arma::square(position), 1));
  const DetailsGroup group = RotationSignalsGroup(detailsFile, location);
  group.Attribute("integrationCutoffFrequency", cutoff);
  group.Write("earthAcceleration", acceleration);
  group.Write("earthVelocity", velocity);
  group.Write("earthPosition", position);
}

void RotationAnalyzer::CalculateMetrics() {
  static const std::string kFunctionName = "qumo::RotationAnalyzer::CalculateMetrics()";
  const double fs = monitorSet.sampleRate;
  const arma::vec epochDays = monitorSet.GetEpochDays();
  const Metric::Location metricLocation = GetMetricLocation(location);
  // The object is reused for several locations; without this the rows of the previous one would
  // stay in front.
  metrics.clear();

  QUMO_LOG_INFO << "Working on ROTATION_AMPLITUDE";
  metrics.push_back(
      MetricOf(Metric::Code(2), metricLocation, PeakToTroughAmplitudes(rotationMaxima, rotation, fs, epochDays)));

  QUMO_LOG_INFO << "Working on ROTATION_RATE_AMPLITUDE";
  metrics.push_back(
      MetricOf(Metric::Code(3), metricLocation, PeakToTroughAmplitudes(rateMaxima, rotationRate, fs, epochDays)));

  QUMO_LOG_INFO << "Working on ROTATION_INTERVALS";
  std::vector<Row> intervals;
  for (std::size_t k = 0; k + 1 < rotationMaxima.size(); ++k) {
    const unsigned int a = rotationMaxima[k];
    const unsigned int b = rotationMaxima[k + 1];
    // The indices are unsigned, so b - a would wrap to a huge interval if the maxima were not
    // strictly rising.
    AssertCondition(a < b, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
    intervals.push_back(Between((b - a) / fs, a, b, fs, epochDays));
  }
  for (std::size_t k = 0; k + 1 < rotationMinima.size(); ++k) {
    const unsigned int a = rotationMinima[k];
    const unsigned int b = rotationMinima[k + 1];
    intervals.push_back(Between((static_cast<double>(b) - static_cast<double>(a)) / fs, a, b, fs, epochDays));
  }
  std::vector<Row> kept;
  // The median of an empty vector is an error in Armadillo, so the filtering is skipped when there
  // are no intervals.
  if (!intervals.empty()) {
    // Brings the intervals between maxima and those between minima into one time order; on equal
    // times the one between maxima stays first.
    std::stable_sort(intervals.begin(), intervals.end(),
                     [](const Row& x, const Row& y) { return x.seconds < y.seconds; });
    arma::vec values(intervals.size());
    for (std::size_t k = 0; k < intervals.size(); ++k) {
      values(k) = intervals[k].value;
    }
    // The mean of the two middle values for an even count.
    const double limit = settings.intervalOutlierFactor * arma::median(values);
    // Only long intervals are dropped, such as those spanning a missed turning point. For 1.0,
    // 1.0, 1.1 and 2.0 s the median is 1.05 and the default limit 1.575, so 2.0 goes. An interval
    // equal to the limit is dropped too.
    std::copy_if(intervals.begin(), intervals.end(), std::back_inserter(kept),
                 [limit](const Row& row) { return row.value < limit; });
  }
  metrics.push_back(MetricOf(Metric::Code(4), metricLocation, kept));

  QUMO_LOG_INFO << "Working on ROTATION_TRANSLATIONAL_AMPLITUDE";
  std::vector<Row> translations;
  for (std::size_t k = 0; k + 1 < rotationMaxima.size(); ++k) {
    const arma::uword a = rotationMaxima[k];
    const arma::uword b = rotationMaxima[k + 1];
    // The mean distance over one full cycle, from one angle maximum to the next. Both ends are
    // included, so a maximum shared by two cycles counts in each.
    translations.push_back(Between(arma::mean(translation.subvec(a, b)), a, b, fs, epochDays));
  }
  metrics.push_back(MetricOf(Metric::Code(5), metricLocation, translations));
}

}  // namespace qumo
