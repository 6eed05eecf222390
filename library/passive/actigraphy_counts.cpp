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
#include "hdf/details_group.h"
#include "numeric/iir_filter.h"
#include "numeric/resample.h"
#include "passive/actigraphy.h"
#include "recording/epoch_days.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

constexpr int kCountRate = 30;
constexpr int kCountDecimation = 3;
constexpr int kSamplesPerCount = 10;
constexpr int kCountsPerMinute = 60;
constexpr int kCountsPerEpoch = 5;
constexpr int kLargestRateDenominator = 1000;
// Longest step between consecutive 1-second counts that is not a hole (s).
constexpr double kLongestCountStep = 1.5;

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
// seconds: the seconds and epoch days of its first count and its sums. With
// `gaps` (the time base has a hole), a block sums only its counts that lie
// before the next boundary, a block that no count reaches is timed at its
// boundary and holds no counts, and a block with no count of a recorded
// sample (`filled`) is flagged in `empty`.
void SumCountBlocks(const arma::mat& counts, const arma::vec& seconds, const arma::vec& epochDays,
                    const arma::uvec& filled, double spacing, arma::uword blocks, arma::uword length, bool gaps,
                    arma::vec& blockSeconds, arma::vec& blockEpochDays, arma::mat& blockCounts, arma::uvec& empty,
                    const Actigraphy& analyser) {
  blockSeconds.set_size(blocks);
  blockEpochDays.set_size(blocks);
  blockCounts.set_size(blocks, counts.n_cols);
  empty.zeros(blocks);
  const double* first = seconds.memptr();
  const double* end = first + seconds.n_elem;
  const double* from = first;
  for (arma::uword k = 0; k < blocks; ++k) {
    // Ascending boundaries over ascending seconds: one forward search.
    const double boundary = spacing * static_cast<double>(k);
    from = std::lower_bound(from, end, boundary);
    AssertCondition(from != end, "qumo::Actigraphy::CalculateMinuteCounts()", analyser.outputFile, analyser.detailsFile,
                    INVALID_ARGUMENT, "");
    const arma::uword i = static_cast<arma::uword>(from - first);
    if (!gaps) {
      AssertCondition(i + length <= counts.n_rows, "qumo::Actigraphy::CalculateMinuteCounts()", analyser.outputFile,
                      analyser.detailsFile, INVALID_ARGUMENT, "");
      blockSeconds(k) = seconds(i);
      blockEpochDays(k) = epochDays(i);
      blockCounts.row(k) = arma::sum(counts.rows(i, i + length - 1), 0);
      continue;
    }
    arma::uword last = i;
    while (last < std::min(i + length, counts.n_rows) && seconds(last) < boundary + spacing) ++last;
    const bool sampled = last > i && (filled.n_elem != counts.n_rows || arma::any(filled.subvec(i, last - 1) == 0));
    empty(k) = sampled ? 0 : 1;
    if (last == i) {
      blockSeconds(k) = boundary;
      blockEpochDays(k) = epochDays(0) + (boundary - seconds(0)) / kSecondsPerDay;
      blockCounts.row(k).zeros();
      continue;
    }
    blockSeconds(k) = seconds(i);
    blockEpochDays(k) = epochDays(i);
    blockCounts.row(k) = arma::sum(counts.rows(i, last - 1), 0);
  }
}

// Epoch days of the resampled samples, read off the recorded time base: the
// resampled sample i lies `ratio` x i recorded samples after the first, so a
// hole in the recording stays a hole in the counts' time base.
arma::vec InterpolatedEpochDays(const arma::subview_col<double>& recorded, arma::uword samples, double ratio) {
  arma::vec days(samples);
  const arma::uword lastRecorded = recorded.n_elem - 1;
  for (arma::uword i = 0; i < samples; ++i) {
    const double position = ratio * static_cast<double>(i);
    const arma::uword below = std::min(static_cast<arma::uword>(position), lastRecorded);
    const arma::uword above = std::min(below + 1, lastRecorded);
    const double fraction = std::min(position - static_cast<double>(below), 1.0);
    days(i) = recorded(below) + fraction * (recorded(above) - recorded(below));
  }
  return days;
}

// The first of every kCountDecimation samples, `kept` of them.
template <typename Column>
arma::vec KeptSamples(const Column& samples, arma::uword kept) {
  arma::vec result(kept);
  for (arma::uword k = 0; k < kept; ++k) result(k) = samples(kCountDecimation * k);
  return result;
}

// The kept samples of a filtered column clipped, rectified, cut below the dead
// band and counted in quanta, in one pass (no day-long temporaries).
arma::vec QuantisedKeptSamples(const arma::vec& filtered, arma::uword kept, const ActigraphySettings& settings) {
  arma::vec result(kept);
  for (arma::uword k = 0; k < kept; ++k) {
    const double value = filtered(kCountDecimation * k);
    double level = value < -settings.clipLevel ? -settings.clipLevel
                   : value > settings.clipLevel ? settings.clipLevel
                                                : value;
    level = std::abs(level);
    if (level < settings.deadBand) level = 0.0;
    result(k) = std::floor(level / settings.countQuantum);
  }
  return result;
}

// Zero counts, one a second, across every hole between consecutive counts, so that the minutes, epochs, days and hours
// of a recording with a gap hold no counts there, as those of a sensor that lay still; `filled` flags the counts added.
void FillCountGaps(arma::mat& counts, arma::vec& seconds, arma::vec& epochDays, arma::uvec& filled) {
  std::vector<arma::uword> added;  // counts added after each count
  arma::uword total = 0;
  for (arma::uword j = 0; j + 1 < seconds.n_elem; ++j) {
    const double step = seconds(j + 1) - seconds(j);
    // Counts lie a second apart but for rounding; the filled ones keep the
    // spacing, the last within half a second of a second from the next.
    const arma::uword n = step > kLongestCountStep ? static_cast<arma::uword>(std::round(step)) - 1 : 0;
    added.push_back(n);
    total += n;
  }
  filled.zeros(seconds.n_elem + total);
  if (total == 0) return;
  arma::mat allCounts(seconds.n_elem + total, counts.n_cols, arma::fill::zeros);
  arma::vec allSeconds(allCounts.n_rows);
  arma::vec allDays(allCounts.n_rows);
  arma::uword row = 0;
  for (arma::uword j = 0; j < seconds.n_elem; ++j) {
    allCounts.row(row) = counts.row(j);
    allSeconds(row) = seconds(j);
    allDays(row) = epochDays(j);
    ++row;
    for (arma::uword m = 1; j < added.size() && m <= added[j]; ++m, ++row) {
      filled(row) = 1;
      allSeconds(row) = seconds(j) + static_cast<double>(m);
      allDays(row) = epochDays(j) + static_cast<double>(m) / kSecondsPerDay;
    }
  }
  counts = std::move(allCounts);
  seconds = std::move(allSeconds);
  epochDays = std::move(allDays);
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
    resampledSignal = ResamplePolyphase(recorded, factors.up, factors.down);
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

  const DetailsGroup details(detailsFile, detailsPrefix + "/" + monitors::GetLocationString(location));
  const char* const axisNames[] = {"x", "y", "z"};
  arma::mat newCounts;
  for (arma::uword axis = 0; axis < 3; ++axis) {
    const std::string axisName = axisNames[axis];
    // Each stage filters the column in place: one column of the signal
    // besides the recording's own.
    arma::vec quantised;
    {
      arma::vec column = resampled ? arma::vec(resampledSignal.col(axis)) : arma::vec(recorded.col(axis) / kGravity);
      details.Write("Raw/" + axisName, column);
      arma::vec bandState;
      filtfilt(bandB, bandA, column, column, bandState);
      details.Write("Lowpass/" + axisName, column);
      arma::vec countState;
      filt(countB, countA, column, column, countState);
      details.Write("Bandpass/" + axisName, column);
      quantised = QuantisedKeptSamples(column, decimated, settings);
    }
    const arma::vec perSecond = Runsum(quantised, kSamplesPerCount, 0.0);
    if (axis == 0) {
      newCounts.set_size(perSecond.n_elem, 3);
      const double initialEpochDay = monitorSet.GetInitialEpochDay();
      const auto checkDays = [&](arma::uword days) {
        AssertCondition(days == samples30, kCalculateCountsName, outputFile, detailsFile, INVALID_OBJECT,
                        "The epoch days do not match the accelerometer samples.");
      };
      const arma::subview_col<double> recordedDays = monitorSet.ViewEpochDays();
      timeGaps = time::FindTimeGaps(recordedDays, rate).n_elem;
      arma::vec decimatedDays;
      if (resampled && timeGaps > 0 && !recordedDays.is_empty()) {
        const arma::vec epochDays30 = InterpolatedEpochDays(recordedDays, samples30, rate / kCountRate);
        checkDays(epochDays30.n_elem);
        decimatedDays = KeptSamples(epochDays30, decimated);
      } else if (resampled) {
        const double step = rate * (1.0 / (kCountRate * kSecondsPerDay)) / monitorSet.effectiveSampleRate;
        const arma::vec epochDays30 =
            initialEpochDay + arma::regspace<arma::vec>(0.0, static_cast<double>(samples30 - 1)) * step;
        checkDays(epochDays30.n_elem);
        decimatedDays = KeptSamples(epochDays30, decimated);
      } else {
        // Read in place: only the days of the kept samples are copied.
        checkDays(recordedDays.n_elem);
        decimatedDays = KeptSamples(recordedDays, decimated);
      }
      epochDays = RunsumEpochDays(decimatedDays, kSamplesPerCount);
      seconds = ((epochDays - initialEpochDay) * 3600.0) * 24.0;
    }
    details.Write("ADC/" + axisName, quantised);
    newCounts.col(axis) = perSecond;
  }
  counts = std::move(newCounts);
  countsWithoutSamples.zeros(counts.n_rows);
  if (timeGaps > 0) {
    FillCountGaps(counts, seconds, epochDays, countsWithoutSamples);
  }
  details.Write("counts", counts);
  details.Write("epochDays", epochDays);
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
  const bool gaps = timeGaps > 0;
  arma::uvec emptyMinutes, emptyEpochs;
  SumCountBlocks(counts, seconds, epochDays, countsWithoutSamples, 60.0, minutes, kCountsPerMinute, gaps, minuteSeconds,
                 minuteEpochDays, minuteCounts, emptyMinutes, *this);
  SumCountBlocks(counts, seconds, epochDays, countsWithoutSamples, 5.0, epochs, kCountsPerEpoch, gaps, epochSeconds,
                 epochEpochDays, epochCounts, emptyEpochs, *this);
  secondsCountsPerMinute = std::move(minuteSeconds);
  epochDaysCountsPerMinute = std::move(minuteEpochDays);
  countsPerMinute = std::move(minuteCounts);
  secondsCountsPer5s = std::move(epochSeconds);
  epochDaysCountsPer5s = std::move(epochEpochDays);
  countsPer5s = std::move(epochCounts);
  minutesWithoutSamples = std::move(emptyMinutes);
}

}  // namespace qumo
