/*
 * Builds the three leg agility metrics from signals and extreme indices that must already be in
 * the object: height and velocity amplitudes around each pair of neighbouring maxima, and the
 * intervals between neighbouring height maxima and between neighbouring minima. Rows gather in
 * three parallel vectors, which become one-column matrices of the metric. The interval rows alone
 * are sorted by time and filtered against their common median.
 */
#include <algorithm>
#include <cstddef>
#include <numeric>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/message.h"
#include "recording/monitor_set.h"
#include "transitions/leg_agility.h"

namespace qumo {

namespace {

constexpr Metric::Code kLegAgilityAmplitude = Metric::Code(6);
constexpr Metric::Code kLegAgilityRateAmplitude = Metric::Code(7);
constexpr Metric::Code kLegAgilityIntervals = Metric::Code(8);

// Rows of one metric: value, seconds from the segment start, epoch day.
struct LegAgilityRows {
  std::vector<double> values;
  std::vector<double> times;
  std::vector<double> epochDays;

  void Add(double value, unsigned a, unsigned b, double fs, const arma::vec& epochDaysOfSamples) {
    values.push_back(value);
    // The midpoint of the two samples: a = 100 and b = 150 at 50 Hz give 250 / 100 = 2.5 s.
    // Converting a first makes the sum a double, so it cannot wrap as unsigned.
    times.push_back((static_cast<double>(a) + b) / (2.0 * fs));
    epochDays.push_back((epochDaysOfSamples[a] + epochDaysOfSamples[b]) / 2.0);
  }

  // Every row valid.
  void Into(Metric& metric) const {
    metric.values = arma::mat(arma::vec(values));
    metric.times = arma::mat(arma::vec(times));
    metric.epochDays = arma::mat(arma::vec(epochDays));
    metric.validityFlags = arma::zeros<arma::umat>(values.size(), 1);
  }
};

// From each maximum down to the lowest sample before the next maximum, and
// from there up to that maximum (the lowest index of equal lows).
LegAgilityRows ExtremeToExtremeAmplitudes(const arma::vec& signal, const std::vector<unsigned>& maxima, double fs,
                                          const arma::vec& epochDaysOfSamples) {
  LegAgilityRows rows;
  // Written as k + 1 < size because size - 1 would wrap for an empty list; fewer than two maxima
  // give no rows.
  for (std::size_t k = 0; k + 1 < maxima.size(); ++k) {
    const unsigned a = maxima[k];
    const unsigned b = maxima[k + 1];
    // Two velocity climbs can end on the same sample, so a may equal b; the scan is then empty and
    // both amplitudes are 0.
    const unsigned first = std::min(a, b);
    const unsigned last = std::max(a, b);
    unsigned low = first;
    for (unsigned i = first + 1; i <= last; ++i) {
      if (signal[i] < signal[low]) {
        low = i;
      }
    }
    // With values 5 and 4 at maxima 10 and 30 and a low of 2 at sample 22, the rows are 3 around
    // sample 16 and 2 around sample 26.
    rows.Add(signal[a] - signal[low], a, low, fs, epochDaysOfSamples);
    rows.Add(signal[b] - signal[low], b, low, fs, epochDaysOfSamples);
  }
  return rows;
}

}  // namespace

void LegAgility::CalculateMetrics() {
  static const std::string kLegAgilityMetricsName = "qumo::LegAgility::CalculateMetrics()";
  const arma::vec epochDaysOfSamples = monitorSet.GetEpochDays();
  const double fs = monitorSet.effectiveSampleRate;
  const Metric::Location metricLocation = GetMetricLocation(location);
  // A repeated call replaces the earlier metrics instead of appending to them.
  metrics.clear();

  QUMO_LOG_INFO << "Working on LEG_AGILITY_AMPLITUDE";
  Metric amplitude(kLegAgilityAmplitude, metricLocation);
  ExtremeToExtremeAmplitudes(height, iHeightMaxima, fs, epochDaysOfSamples).Into(amplitude);
  metrics.push_back(amplitude);

  QUMO_LOG_INFO << "Working on LEG_AGILITY_RATE_AMPLITUDE";
  Metric rateAmplitude(kLegAgilityRateAmplitude, metricLocation);
  ExtremeToExtremeAmplitudes(velocity, iVelocityMaxima, fs, epochDaysOfSamples).Into(rateAmplitude);
  metrics.push_back(rateAmplitude);

  QUMO_LOG_INFO << "Working on LEG_AGILITY_INTERVALS";
  Metric intervals(kLegAgilityIntervals, metricLocation);
  LegAgilityRows found;
  for (std::size_t k = 0; k + 1 < iHeightMaxima.size(); ++k) {
    const unsigned a = iHeightMaxima[k];
    const unsigned b = iHeightMaxima[k + 1];
    // Strictly rising maxima keep their intervals positive; others would also shift the median
    // that sets the outlier limit.
    AssertCondition(a < b, kLegAgilityMetricsName, outputFile, detailsFile, INVALID_OBJECT);
    found.Add((static_cast<double>(b) - a) / fs, a, b, fs, epochDaysOfSamples);
  }
  for (std::size_t k = 0; k + 1 < iHeightMinima.size(); ++k) {
    const unsigned a = iHeightMinima[k];
    const unsigned b = iHeightMinima[k + 1];
    found.Add((static_cast<double>(b) - a) / fs, a, b, fs, epochDaysOfSamples);
  }
  LegAgilityRows kept;
  // arma::median throws on an empty vector; without intervals the metric simply gets no rows.
  if (!found.values.empty()) {
    // Stable: of rows with equal times the maxima's come first.
    std::vector<std::size_t> order(found.values.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t x, std::size_t y) { return found.times[x] < found.times[y]; });
    // The mean of the two middle values for an even count.
    const double limit = settings.intervalOutlierFactor * arma::median(arma::vec(found.values));
    for (const std::size_t row : order) {
      // Intervals of 1.0, 1.2 and 5.0 s with a factor of 2 have the limit 2.4, so 5.0 is dropped.
      // A value equal to the limit is dropped too.
      if (found.values[row] < limit) {
        kept.values.push_back(found.values[row]);
        kept.times.push_back(found.times[row]);
        kept.epochDays.push_back(found.epochDays[row]);
      }
    }
  }
  kept.Into(intervals);
  metrics.push_back(intervals);
}

}  // namespace qumo
