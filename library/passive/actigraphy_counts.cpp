// The count chain: 30 Hz, band-pass forward and backward, the count filter,
// 10 Hz, clip, dead band, quantum, 1-second sums; then minute and 5-second
// sums of the 1-second counts.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "foundation/resources.h"
#include "foundation/units.h"
#include "hdf/hdf_datasets.h"
#include "numeric/iir_filter.h"
#include "numeric/resample.h"
#include "passive/actigraphy.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

constexpr int kCountRate = 30;
constexpr int kCountDecimation = 3;
constexpr int kSamplesPerCount = 10;
constexpr int kCountsPerMinute = 60;
constexpr int kCountsPerEpoch = 5;
constexpr int kLargestRateDenominator = 1000;

// Numerator and denominator of a table of tab-separated coefficient pairs.
void ReadCountCoefficients(const std::string& table, arma::uword size, arma::vec& b, arma::vec& a) {
  const std::vector<double> values = resources::Numbers(table);
  AssertCondition(values.size() == 2 * size, "qumo::Actigraphy::CalculateCounts()", INVALID_FILE,
                  "The actigraphy filter table " + table + " must hold " + std::to_string(size) + " rows of b and a.");
  b.set_size(size);
  a.set_size(size);
  for (arma::uword k = 0; k < size; ++k) {
    b(k) = values[2 * k];
    a(k) = values[2 * k + 1];
  }
}

// Per block of `length` counts starting at each boundary of `spacing`
// seconds: the seconds and epoch days of its first count and its sums.
void SumCountBlocks(const arma::mat& counts, const arma::vec& seconds, const arma::vec& epochDays, double spacing,
                    arma::uword blocks, arma::uword length, arma::vec& blockSeconds, arma::vec& blockEpochDays,
                    arma::mat& blockCounts, const Actigraphy& analyser) {
  blockSeconds.set_size(blocks);
  blockEpochDays.set_size(blocks);
  blockCounts.set_size(blocks, counts.n_cols);
  const double* first = seconds.memptr();
  const double* end = first + seconds.n_elem;
  const double* from = first;
  for (arma::uword k = 0; k < blocks; ++k) {
    // Ascending boundaries over ascending seconds: one forward search.
    from = std::lower_bound(from, end, spacing * static_cast<double>(k));
    AssertCondition(from != end, "qumo::Actigraphy::CalculateMinuteCounts()", analyser.outputFile, analyser.detailsFile,
                    INVALID_ARGUMENT, "");
    const arma::uword i = static_cast<arma::uword>(from - first);
    AssertCondition(i + length <= counts.n_rows, "qumo::Actigraphy::CalculateMinuteCounts()", analyser.outputFile,
                    analyser.detailsFile, INVALID_ARGUMENT, "");
    blockSeconds(k) = seconds(i);
    blockEpochDays(k) = epochDays(i);
    blockCounts.row(k) = arma::sum(counts.rows(i, i + length - 1), 0);
  }
}

}  // namespace

ResampleFactors ExactResampleFactors(double sampleRate, int targetRate) {
  static const std::string kExactFactorsName = "qumo::ExactResampleFactors(double sampleRate, int targetRate)";
  if (std::isfinite(sampleRate) && sampleRate > 0.0 && sampleRate < 1e6 && targetRate > 0) {
    for (long long q = 1; q <= kLargestRateDenominator; ++q) {
      const double numerator = std::round(sampleRate * static_cast<double>(q));
      if (numerator >= 1.0 && std::abs(numerator / static_cast<double>(q) - sampleRate) <= 1e-9 * sampleRate) {
        long long p = static_cast<long long>(numerator);
        const long long divisor = std::gcd(p, q);
        p /= divisor;
        const long long lowestQ = q / divisor;
        const long long up = static_cast<long long>(targetRate) * lowestQ;
        if (p <= 1000000 && up <= 1000000) {
          return {static_cast<int>(up), static_cast<int>(p)};
        }
        break;
      }
    }
  }
  Raise(kExactFactorsName, INVALID_SAMPLE_RATE,
        "The sample rate " + std::to_string(sampleRate) + " Hz cannot be resampled exactly to " +
            std::to_string(targetRate) + " Hz.");
}

arma::vec Actigraphy::Runsum(const arma::vec& signal, int length, double threshold) {
  const arma::uword n = signal.n_elem;
  const arma::uword step = static_cast<arma::uword>(std::max(length, 1));
  const arma::uword blocks = (n + step - 1) / step;
  arma::vec result(blocks, arma::fill::zeros);
  for (arma::uword i = 0; i < blocks; ++i) {
    for (arma::uword j = i * step; j < std::min(n, (i + 1) * step); ++j) {
      if (signal(j) >= threshold) {
        result(i) = (result(i) + signal(j)) - threshold;
      }
    }
  }
  return result;
}

arma::vec Actigraphy::RunsumEpochDays(const arma::vec& epochDaysIn, int length) const {
  AssertCondition(length > 0, "qumo::Actigraphy::RunsumEpochDays(const arma::vec &epochDays, int length)", outputFile,
                  detailsFile, INVALID_ARGUMENT, "");
  const arma::uword n = epochDaysIn.n_elem;
  const arma::uword step = static_cast<arma::uword>(length);
  const arma::uword blocks = (n + step - 1) / step;
  arma::vec result(blocks);
  for (arma::uword i = 0; i < blocks; ++i) {
    const arma::uword first = i * step;
    const arma::uword last = std::min(n - 1, (i + 1) * step - 1);
    result(i) = (epochDaysIn(first) + epochDaysIn(last)) * 0.5;
  }
  return result;
}

void Actigraphy::CalculateCounts() {
  static const std::string kCalculateCountsName = "qumo::Actigraphy::CalculateCounts()";
  // Read in place: a copy of a week's accelerometer weighs as much as the
  // cache; only a resampled signal is a matrix of its own.
  const arma::subview<double> recorded = monitorSet.ViewSensorData(location, monitors::Accelerometer);
  const double rate = monitorSet.sampleRate;
  const bool resampled = rate != static_cast<double>(kCountRate);
  arma::mat resampledSignal;
  if (resampled) {
    const ResampleFactors factors = ExactResampleFactors(rate, kCountRate);
    resampledSignal = ResamplePolyphase(arma::mat(recorded), factors.up, factors.down, nullptr, "");
    resampledSignal /= kGravity;
  }

  arma::vec bandB, bandA, countB, countA;
  ReadCountCoefficients("actigraphy_bandpass.tsv", 9, bandB, bandA);
  ReadCountCoefficients("actigraphy_count_filter.tsv", 21, countB, countA);
  countB *= settings.countFilterGain;

  const arma::uword samples30 = resampled ? resampledSignal.n_rows : recorded.n_rows;
  AssertCondition(samples30 > 0, kCalculateCountsName, outputFile, detailsFile, INSUFFICIENT_RECORDING_DURATION,
                  "The recording holds no accelerometer samples.");
  const arma::uword decimated = (samples30 - 1) / kCountDecimation + 1;
  const arma::uvec decimation = arma::regspace<arma::uvec>(0, kCountDecimation, kCountDecimation * (decimated - 1));

  const std::string path = detailsPrefix + "/" + monitors::GetLocationString(location);
  const char* const axisNames[] = {"x", "y", "z"};
  arma::mat newCounts;
  for (arma::uword axis = 0; axis < 3; ++axis) {
    const std::string axisName = axisNames[axis];
    // Each stage's input goes as soon as the next holds its output: two
    // columns of the signal at most besides the recording's own.
    arma::vec quantised;
    {
      arma::vec filtered;
      {
        arma::vec band;
        {
          const arma::vec raw =
              resampled ? arma::vec(resampledSignal.col(axis)) : arma::vec(recorded.col(axis) / kGravity);
          hdf::WriteH5DataSet(detailsFile, path + "/Raw/" + axisName, raw);
          band = filtfilt(bandB, bandA, raw);
        }
        hdf::WriteH5DataSet(detailsFile, path + "/Lowpass/" + axisName, band);
        filtered = filt(countB, countA, band);
      }
      hdf::WriteH5DataSet(detailsFile, path + "/Bandpass/" + axisName, filtered);
      quantised = arma::abs(arma::clamp(arma::vec(filtered.elem(decimation)), -settings.clipLevel, settings.clipLevel));
    }
    quantised.elem(arma::find(quantised < settings.deadBand)).zeros();
    quantised = arma::floor(quantised / settings.countQuantum);
    const arma::vec perSecond = Runsum(quantised, kSamplesPerCount, 0.0);
    if (axis == 0) {
      newCounts.set_size(perSecond.n_elem, 3);
      const double initialEpochDay = monitorSet.GetInitialEpochDay();
      const auto checkDays = [&](arma::uword days) {
        AssertCondition(days == samples30, kCalculateCountsName, outputFile, detailsFile, INVALID_OBJECT,
                        "The epoch days do not match the accelerometer samples.");
      };
      arma::vec decimatedDays;
      if (resampled) {
        const double step = rate * (1.0 / (kCountRate * kSecondsPerDay)) / monitorSet.effectiveSampleRate;
        const arma::vec epochDays30 =
            initialEpochDay + arma::regspace<arma::vec>(0.0, static_cast<double>(samples30 - 1)) * step;
        checkDays(epochDays30.n_elem);
        decimatedDays = epochDays30.elem(decimation);
      } else {
        // Read in place: only the days of the kept samples are copied.
        const arma::subview_col<double> epochDays30 = monitorSet.ViewEpochDays();
        checkDays(epochDays30.n_elem);
        decimatedDays.set_size(decimation.n_elem);
        for (arma::uword k = 0; k < decimation.n_elem; ++k) decimatedDays(k) = epochDays30(decimation(k));
      }
      epochDays = RunsumEpochDays(decimatedDays, kSamplesPerCount);
      seconds = ((epochDays - initialEpochDay) * 3600.0) * 24.0;
    }
    hdf::WriteH5DataSet(detailsFile, path + "/ADC/" + axisName, quantised);
    newCounts.col(axis) = perSecond;
  }
  counts = std::move(newCounts);
  hdf::WriteH5DataSet(detailsFile, path + "/counts", counts);
  hdf::WriteH5DataSet(detailsFile, path + "/epochDays", epochDays);
}

void Actigraphy::CalculateMinuteCounts() {
  static const std::string kMinuteCountsName = "qumo::Actigraphy::CalculateMinuteCounts()";
  const double minutesSpanned = seconds.is_empty() ? 0.0 : std::floor(seconds(seconds.n_elem - 1) / 60.0);
  if (!(minutesSpanned >= 1.0)) {
    Message message(INSUFFICIENT_RECORDING_DURATION);
    message.origination = kMinuteCountsName;
    message.specificMessage =
        "Actigraphy metrics will only be generated if the recording contains at least one minute of data.";
    message.LogError();
    throw message;
  }
  const double lastSecond = seconds(seconds.n_elem - 1);
  const arma::uword minutes = static_cast<arma::uword>(minutesSpanned) - 1;
  const arma::uword epochs = static_cast<arma::uword>(std::floor(lastSecond / 5.0)) - 1;
  arma::vec minuteSeconds, minuteEpochDays, epochSeconds, epochEpochDays;
  arma::mat minuteCounts, epochCounts;
  SumCountBlocks(counts, seconds, epochDays, 60.0, minutes, kCountsPerMinute, minuteSeconds, minuteEpochDays,
                 minuteCounts, *this);
  SumCountBlocks(counts, seconds, epochDays, 5.0, epochs, kCountsPerEpoch, epochSeconds, epochEpochDays, epochCounts,
                 *this);
  secondsCountsPerMinute = std::move(minuteSeconds);
  epochDaysCountsPerMinute = std::move(minuteEpochDays);
  countsPerMinute = std::move(minuteCounts);
  secondsCountsPer5s = std::move(epochSeconds);
  epochDaysCountsPer5s = std::move(epochEpochDays);
  countsPer5s = std::move(epochCounts);
}

}  // namespace qumo
