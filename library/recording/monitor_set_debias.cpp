// Gyroscope de-biasing: the bias of each axis is the median of the raw signal
// over the periods in which the sensor lies still, found on the gyroscope's
// own residual power, held before the first and after the last period and
// interpolated between them.
#include <H5Cpp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "foundation/units.h"
#include "hdf/details_group.h"
#include "hdf/hdf_readers.h"
#include "numeric/interval_offsets.h"
#include "numeric/kernel_filter.h"
#include "recording/epoch_days.h"
#include "recording/monitor_set.h"
#include "recording/stored_signal_shape.h"

namespace qumo::monitors {
namespace {

constexpr double kCutoffFrequencyTrend = 1.0;        // Hz
constexpr double kCutoffFrequencySmoothSigma = 0.1;  // Hz
constexpr double kSigmaThreshold = 0.01;             // rad/s
constexpr double kStillDurationMin = 5.0;            // s
constexpr double kMarginSeconds = 300.0;
constexpr double kStillAtStartSeconds = 2.0;
constexpr double kStillAtStartLimit = 2.0 * kRadiansPerDegree;  // rad/s
constexpr double kSevereBiasDegreesPerSecond = 25.0;
constexpr double kDetailsSeconds = 3600.0;

const std::string& DebiasGyroscopesName() {
  static const std::string name = "qumo::monitors::MonitorSet::DebiasGyroscopes(qumo::monitors::Location location)";
  return name;
}

using StillPeriods = std::vector<std::pair<arma::uword, arma::uword>>;

// Runs of samples whose smoothed residual amplitude is at most the threshold,
// longer than the minimum duration; with `stillAtStart`, a quiet opening window
// counts whatever its length.
StillPeriods FindStillPeriods(const arma::mat& window, const arma::vec& sigma, double fs, bool stillAtStart) {
  const arma::uword n = window.n_rows;
  StillPeriods periods;
  arma::uword scanStart = 0;
  if (stillAtStart) {
    const arma::uword opening = std::min<arma::uword>(n, static_cast<arma::uword>(kStillAtStartSeconds * fs));
    // One sample has no variance (a NaN spread), so it never opens a period.
    if (opening >= 2 && std::sqrt(arma::accu(arma::var(window.rows(0, opening - 1), 0, 0))) < kStillAtStartLimit) {
      periods.emplace_back(0, opening);
      scanStart = opening + 1;
    }
  }
  bool inPeriod = false;
  arma::uword start = 0;
  const auto close = [&](arma::uword end) {
    inPeriod = false;
    if (static_cast<double>(end - start) / fs > kStillDurationMin) {
      periods.emplace_back(start, end);
    }
  };
  for (arma::uword i = scanStart; i < n; ++i) {
    const bool last = i == n - 1;
    if (!inPeriod && sigma(i) <= kSigmaThreshold) {
      start = i;
      inPeriod = true;
      if (last) {
        close(i);
      }
    } else if (inPeriod && (sigma(i) > kSigmaThreshold || last)) {
      close(i);
    }
  }
  return periods;
}

// The per-axis bias: each period's median, held before the first and after the
// last period, and a straight line between neighbouring periods.
arma::mat InterpolateBias(const arma::mat& window, const StillPeriods& periods, const std::string& functionName,
                          const std::shared_ptr<H5::H5File>& outputFile,
                          const std::shared_ptr<H5::H5File>& detailsFile) {
  const arma::uword n = window.n_rows;
  arma::mat medians(periods.size(), 3);
  for (std::size_t k = 0; k < periods.size(); ++k) {
    const auto [start, end] = periods[k];
    const arma::mat median = arma::median(window.rows(start, std::min(end, n - 1)), 0);
    AssertCondition(median.n_rows == 1 && median.n_cols == 3, functionName, outputFile, detailsFile, INVALID_OBJECT);
    medians.row(k) = median;
  }
  return SpreadIntervalOffsets(periods, medians, n);
}

const std::string& NotEstimating() {
  static const std::string text =
      "Setting the estimated trend (bias) component of the gyroscopes to zero, rather than estimating it";
  return text;
}

const std::string& TooShortLog() {
  static const std::string text =
      "qumo::sensors::MonitorSet::DebiasGyroscopes(...) Caught an QUMO Message. Probably because the signal is "
      "too short.";
  return text;
}

// The rows read around the unit's common span: the margin on either side,
// within the recording. Computed in 64 bits, since the margin in samples at a
// high rate passes the range of int.
struct ReadWindow {
  int start = 0;
  int end = 0;
};

ReadWindow WindowAround(const Monitor& monitor, double fs, int recorded) {
  const auto margin = static_cast<std::int64_t>(std::min(kMarginSeconds * fs, static_cast<double>(recorded)));
  ReadWindow window;
  window.start = static_cast<int>(std::max<std::int64_t>(monitor.firstSample - margin, 0));
  window.end = static_cast<int>(std::min<std::int64_t>(std::int64_t{monitor.lastSample} + margin, recorded - 1));
  return window;
}

// Whether both kernels of the estimate can be designed at this rate: at 1 Hz
// the trend's cutoff lies too close to half the rate, from 1000 Hz on the
// smoothing cutoff is too small a fraction of it.
bool KernelsDesignable(double fs) {
  try {
    DesignLowpassKernelFilter(fs, kCutoffFrequencyTrend);
    DesignLowpassKernelFilter(fs, kCutoffFrequencySmoothSigma);
    return true;
  } catch (const Message& failure) {
    if (failure.code != INVALID_ARGUMENT) {
      throw;
    }
    return false;
  }
}

// The intermediate signals and result of one estimate of the bias.
struct BiasEstimate {
  arma::mat trend;
  arma::mat detrended;
  arma::vec sigma;
  arma::mat bias;
  StillPeriods periods;
  bool estimated = false;
};

// The trend of each axis; zero, with the warning, when the signal is too short
// for its kernel.
arma::mat EstimateTrend(const arma::mat& window, double fs, const std::shared_ptr<H5::H5File>& outputFile,
                        const std::shared_ptr<H5::H5File>& detailsFile) {
  QUMO_LOG_INFO << "Estimating the trend";
  try {
    return FilterKernel(window, fs, kCutoffFrequencyTrend);
  } catch (const Message& failure) {
    if (failure.code != KERNEL_FILTER_CUTOFF_FREQUENCY_TOO_LOW) {
      QUMO_LOG_WARNING << "qumo::sensors::MonitorSet::DebiasGyroscopes(...) Caught an QUMO Message. Rethrowing.";
      throw;
    }
    QUMO_LOG_WARNING << TooShortLog();
    Warn(DebiasGyroscopesName(), outputFile, detailsFile, NO_GYROSCOPE_BIAS_REMOVAL,
         "Could not estimate the bias of the gyroscopes.");
    QUMO_LOG_INFO << NotEstimating();
    return arma::mat(window.n_rows, 3, arma::fill::zeros);
  }
}

// Writes the still periods and the intermediate signals of the first hour.
void WriteEstimateDetails(const DetailsGroup& p, Monitor& monitor, const ReadWindow& read, const BiasEstimate& estimate,
                          arma::uword lastOut) {
  const arma::uword n = estimate.trend.n_rows;
  const arma::vec days = time::GetEpochDays(monitor, read.start, read.end);
  arma::mat stillSegments(estimate.periods.size(), 2);
  const H5::DataSet& stored = monitor.sensors[Accelerometer].dataSet;
  CheckStoredSignalShape(stored, Accelerometer, monitor.location, read.start, read.end, DebiasGyroscopesName(), nullptr,
                         nullptr);
  const arma::mat accelerometer = hdf::ReadH5Matrix(stored, read.start, read.end, nullptr);
  std::vector<double> magnitudes;
  for (std::size_t k = 0; k < estimate.periods.size(); ++k) {
    const auto [start, end] = estimate.periods[k];
    stillSegments(k, 0) = days(start);
    stillSegments(k, 1) = days(std::min(end, n - 1));
    for (arma::uword r = start; r <= end && r < n && r < accelerometer.n_rows; ++r) {
      magnitudes.push_back(arma::norm(accelerometer.row(r)));
    }
  }
  p.Write("trend", arma::mat(estimate.trend.rows(0, lastOut)));
  p.Write("detrended", arma::mat(estimate.detrended.rows(0, lastOut)));
  p.Write("sigmaSmoothed", arma::mat(estimate.sigma.rows(0, lastOut)));
  p.Write("edStillSegments", stillSegments);
  p.Write("stillAccelerationMagnitudes", arma::vec(magnitudes));
}

// What one estimate needs from the set.
struct DebiasRun {
  Location location;
  double fs;
  bool stillAtStart;
  std::shared_ptr<H5::H5File> outputFile;
  std::shared_ptr<H5::H5File> detailsFile;
  DetailsGroup details;
};

// Without a still period there is no bias to remove; a large mean is reported.
void ReportNoStillPeriod(const DebiasRun& run, const arma::mat& window) {
  for (arma::uword axis = 0; axis < 3; ++axis) {
    const double meanDegrees = arma::mean(window.col(axis)) * 180.0 / kPi;
    // A large bias is large in either direction.
    if (std::abs(meanDegrees) > kSevereBiasDegreesPerSecond) {
      Warn(DebiasGyroscopesName(), run.outputFile, run.detailsFile, LARGE_BIAS,
           "Severe bias on " + GetLocationString(run.location) +
               " sensor. Average bias = " + NumberToString("%5.1f", meanDegrees) + " degrees/s.");
    }
  }
  Warn(DebiasGyroscopesName(), run.outputFile, run.detailsFile, NO_GYROSCOPE_BIAS_REMOVAL,
       "No still period was found to estimate the bias of the gyroscopes.");
}

// The bias over the window; zero, with the bias-removal warning, when the rate
// or the length of the signal does not allow an estimate.
BiasEstimate Estimate(const DebiasRun& run, Monitor& monitor, const arma::mat& window, const ReadWindow& read,
                      arma::uword lastOut) {
  const double fs = run.fs;
  const arma::uword n = window.n_rows;
  BiasEstimate estimate;
  estimate.trend.zeros(n, 3);
  estimate.bias.zeros(n, 3);
  if (!KernelsDesignable(fs)) {
    Warn(DebiasGyroscopesName(), run.outputFile, run.detailsFile, NO_GYROSCOPE_BIAS_REMOVAL,
         "The sample rate (" + NumberToString("%3.1f Hz", fs) +
             ") does not allow the filters that estimate the bias of the gyroscopes.");
    QUMO_LOG_INFO << NotEstimating();
    return estimate;
  }
  const double duration = static_cast<double>(n) / fs;
  const double kernelDuration = GetKernelFilterDuration(fs, kCutoffFrequencySmoothSigma);
  if (kernelDuration > duration) {
    Warn(DebiasGyroscopesName(), run.outputFile, run.detailsFile, NO_GYROSCOPE_BIAS_REMOVAL,
         "The signal duration (" + NumberToString("%3.1f s", duration) + ") was too short (less than " +
             NumberToString("%3.1f s", kernelDuration) + ") to estimate the bias of the gyroscopes.");
    QUMO_LOG_INFO << NotEstimating();
    return estimate;
  }
  estimate.trend = EstimateTrend(window, fs, run.outputFile, run.detailsFile);
  try {
    estimate.detrended = window - estimate.trend;
    estimate.sigma = arma::sqrt(
        FilterKernel(arma::vec(arma::sum(arma::square(estimate.detrended), 1)), fs, kCutoffFrequencySmoothSigma));
    estimate.periods = FindStillPeriods(window, estimate.sigma, fs, run.stillAtStart);
    if (estimate.periods.empty()) {
      ReportNoStillPeriod(run, window);
    } else {
      estimate.bias =
          InterpolateBias(window, estimate.periods, DebiasGyroscopesName(), run.outputFile, run.detailsFile);
      estimate.estimated = true;
    }
    // The still periods' magnitudes are read for the details only.
    if (run.details.IsOpen()) {
      WriteEstimateDetails(run.details, monitor, read, estimate, lastOut);
    }
  } catch (const Message& failure) {
    if (failure.code != KERNEL_FILTER_CUTOFF_FREQUENCY_TOO_LOW) {
      QUMO_LOG_INFO << "In " << DebiasGyroscopesName();
      QUMO_LOG_WARNING << "Caught an QUMO Message. Rethrowing.";
      throw;
    }
    QUMO_LOG_WARNING << TooShortLog();
    Warn(DebiasGyroscopesName(), run.outputFile, run.detailsFile, NO_GYROSCOPE_BIAS_REMOVAL,
         "The signal duration (" + NumberToString("%3.1f s", duration) +
             ") was too short to estimate the bias of the gyroscopes.");
    QUMO_LOG_INFO << NotEstimating();
    estimate.bias.zeros();
    estimate.estimated = false;
  }
  return estimate;
}

}  // namespace

void MonitorSet::DebiasGyroscopes(Location location) {
  const std::string& functionName = DebiasGyroscopesName();
  QUMO_LOG_INFO << "Entering " << functionName;
  const double fs = sampleRate;
  AssertCondition(std::isfinite(fs) && fs > 0.0, functionName, outputFile, detailsFile, INVALID_SAMPLE_RATE,
                  "The sample rate (" + NumberToString("%3.1f", fs) + " Hz) is not positive.");
  const DetailsGroup p(detailsFile, detailsPrefix + "/DebiasGyroscopes/" + GetLocationString(location));
  p.Attribute("cutoffFrequencyTrend", kCutoffFrequencyTrend);
  p.Attribute("cutoffFrequencySmoothSigma", kCutoffFrequencySmoothSigma);
  p.Attribute("sigmaThreshold", kSigmaThreshold);
  p.Attribute("stillDurationMin", kStillDurationMin);

  Monitor& monitor = monitors.at(location);
  Sensor& gyroscope = monitor.sensors[Gyroscope];
  const ReadWindow read = WindowAround(monitor, fs, hdf::GetNoSamples(monitor.timeDataSet));
  // The margin reaches rows beyond the span the requirement check asks for.
  CheckStoredSignalShape(gyroscope.dataSet, Gyroscope, location, read.start, read.end, functionName, outputFile,
                         detailsFile);
  const arma::mat window = hdf::ReadH5Matrix(gyroscope.dataSet, read.start, read.end, nullptr);
  AssertCondition(window.n_cols == 3, functionName, outputFile, detailsFile, INVALID_OBJECT);
  const arma::uword n = window.n_rows;
  if (n == 0) {
    QUMO_LOG_WARNING << "Attempted to debias the gyroscopes with no samples in the recordinng";
    gyroscope.biasRemoved = true;
    gyroscope.type = Gyroscope;
    gyroscope.data = arma::mat(0, 3);
    gyroscope.loaded = false;
    return;
  }

  const arma::uword lastOut = std::min<arma::uword>(n - 1, static_cast<arma::uword>(kDetailsSeconds * fs));
  const DebiasRun run{location, fs, stillAtStart, outputFile, detailsFile, p};
  const BiasEstimate estimate = Estimate(run, monitor, window, read, lastOut);

  AssertCondition(monitor.firstSample >= read.start, functionName, outputFile, detailsFile, INVALID_OBJECT);
  AssertCondition(monitor.lastSample >= monitor.firstSample, functionName, outputFile, detailsFile, INVALID_OBJECT);
  AssertCondition(segmentEnd < n, functionName, outputFile, detailsFile, INVALID_OBJECT);
  AssertCondition(static_cast<arma::uword>(monitor.lastSample - read.start) < n, functionName, outputFile, detailsFile,
                  INVALID_OBJECT);
  const arma::uword offset = static_cast<arma::uword>(monitor.firstSample - read.start);
  const arma::uword last = static_cast<arma::uword>(monitor.lastSample - read.start);
  // Only a bias actually estimated marks the signal as de-biased.
  gyroscope.biasRemoved = estimate.estimated;
  gyroscope.type = Gyroscope;
  gyroscope.data = window.rows(offset, last) - estimate.bias.rows(offset, last);
  gyroscope.loaded = true;

  // The first hour's series are copied for the details only.
  if (p.IsOpen()) {
    p.Attribute("location", GetLocationString(location), false);
    if (!timeZone.empty()) {
      p.Attribute("timeZone", timeZone, false);
    }
    p.Attribute("sampleRate", fs);
    const arma::vec days = time::GetEpochDays(monitor, read.start, read.end);
    p.Write("epochDays", arma::vec(days.rows(0, lastOut)));
    p.Write("signals", arma::mat(window.rows(0, lastOut)));
    p.Write("trend", arma::mat(estimate.trend.rows(0, lastOut)));
    p.Write("biases", arma::mat(estimate.bias.rows(0, lastOut)));
    p.Attribute("finishedProcessing", 1.0);
  }
  QUMO_LOG_INFO << "Leaving  " << functionName;
}

}  // namespace qumo::monitors
