// The mediolateral trunk sway extremes during the head movement.
#include <cmath>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

#include "balance/head_movement.h"
#include "balance/sway_analysis.h"
#include "foundation/log.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "foundation/resources.h"
#include "foundation/scoped_log.h"
#include "foundation/units.h"
#include "hdf/hdf_datasets.h"
#include "hdf/hdf_file.h"
#include "hdf/hdf_notifications.h"
#include "hdf/hdf_readers.h"
#include "numeric/iir_filter.h"
#include "recording/monitor_set.h"
#include "recording/still_periods.h"

namespace qumo {
namespace {

constexpr char kSwayExtremesName[] =
    "qumo::tbi::CalculateSwayExtremes(bool reorientMonitor, int startDelay, int endDelay, bool haveLumbar)";

// The first and last sample of each trunk turn, both within the recording.
struct TurnSamples {
  arma::uword first;
  arma::uword last;
};

// The turns the lumbar turn detector left in the output file: start times and
// durations (s from the segment's start) of its turn event. Unequal lists
// are warned about and give no turns; turns with a time that is not finite or
// is negative are skipped; an end past the recording is cut at its last
// sample.
std::vector<TurnSamples> ReadTrunkTurns(const std::shared_ptr<H5::H5File>& outputFile,
                                        const std::shared_ptr<H5::H5File>& detailsFile, double fs, arma::uword n) {
  std::vector<TurnSamples> turns;
  if (!outputFile || !hdf::H5LinkExists(outputFile, "/", "Events") ||
      !hdf::H5LinkExists(outputFile, "/Events/", "Turns")) {
    return turns;
  }
  const arma::vec starts = hdf::ReadH5Vector(outputFile, "/Events/Turns/Start/startTimes", -1, -1);
  const arma::vec durations = hdf::ReadH5Vector(outputFile, "/Events/Turns/Start/durations", -1, -1);
  if (starts.n_elem != durations.n_elem) {
    Warn(kSwayExtremesName, outputFile, detailsFile, INVALID_FILE,
         "The trunk turns have " + std::to_string(starts.n_elem) + " start times and " +
             std::to_string(durations.n_elem) + " durations; no turn is left out of the sway extremes.");
    return turns;
  }
  for (arma::uword k = 0; k < starts.n_elem; ++k) {
    const double start = starts[k];
    const double duration = durations[k];
    if (!std::isfinite(start) || !std::isfinite(duration) || start < 0.0 || duration < 0.0) continue;
    const double first = std::trunc(fs * start);
    const double last = std::min(std::trunc(fs * (start + duration)), static_cast<double>(n) - 1.0);
    if (first > last) continue;
    turns.push_back({static_cast<arma::uword>(first), static_cast<arma::uword>(last)});
  }
  return turns;
}

// The first sample of the extremum search: the first head rotation minimum,
// at least sample 1 (the search compares each sample with the one before).
arma::uword SearchStart(const std::shared_ptr<H5::H5File>& outputFile, double fs) {
  arma::vec minima;
  const std::uint64_t exhaustionBefore = MemoryExhaustionCount();
  try {
    minima = hdf::ReadH5Vector(outputFile, "/Events/mTBI/Head Rotation Minima", -1, -1);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    ThrowIfExhaustedSince(exhaustionBefore);
    QUMO_LOG_INFO << "Failed to load head turns from output file.";
    return 1;
  }
  if (minima.is_empty() || !std::isfinite(minima[0]) || minima[0] < 0.0) {
    return 1;
  }
  return std::max<arma::uword>(1, static_cast<arma::uword>(std::trunc(fs * minima[0])));
}

// The fixed 3.5 Hz low-pass of the tilt signal.
struct SwayLowpass {
  arma::vec b;
  arma::vec a;
};

SwayLowpass ReadSwayLowpass() {
  const std::vector<double> values = resources::Numbers("head_sway_lowpass.tsv");
  AssertCondition(values.size() == 10, kSwayExtremesName, INVALID_FILE,
                  "The head sway filter table must hold 5 rows of b and a.");
  SwayLowpass filter{arma::vec(5), arma::vec(5)};
  for (arma::uword k = 0; k < 5; ++k) {
    filter.b[k] = values[2 * k];
    filter.a[k] = values[2 * k + 1];
  }
  return filter;
}

// Tilt angle (degrees) of a mediolateral acceleration.
double TiltDegrees(double acceleration) { return kDegreesPerRadian * std::asin(acceleration / kRoundedGravity); }

// The extremes of one site written at its metric location, then its tilt
// signal.
void AnalyseSwaySite(monitors::MonitorSet& monitorSet, monitors::Location site, Metric::Location metricLocation,
                     const std::string& signalPath, const std::vector<TurnSamples>& turns, arma::uword searchStart,
                     const std::shared_ptr<H5::H5File>& outputFile) {
  const double fs = monitorSet.effectiveSampleRate;
  const arma::mat accelerometer = monitorSet.GetSensorData(site, monitors::Accelerometer);
  const arma::mat gyroscope = monitorSet.GetSensorData(site, monitors::Gyroscope);
  std::vector<StillPeriod> periods;
  DetectStillPeriods(accelerometer, gyroscope, fs, periods, GetDefaultStillPeriodDetectionParameters(), nullptr, "");
  const arma::mat reoriented =
      sway::Reorient(accelerometer.col(1), accelerometer.col(2), accelerometer.col(0), fs, periods);
  static const SwayLowpass lowpass = ReadSwayLowpass();
  const arma::vec tilt = filt(lowpass.b, lowpass.a, arma::vec(reoriented.col(0)));
  const arma::uword n = tilt.n_elem;

  std::vector<bool> inTurn(n, false);
  for (const TurnSamples& turn : turns) {
    for (arma::uword i = turn.first; i <= turn.last && i < n; ++i) inTurn[i] = true;
  }
  std::vector<arma::uword> maxima, minima;
  for (arma::uword i = searchStart; i + 1 < n; ++i) {
    if (inTurn[i]) continue;
    if (tilt[i] > tilt[i - 1] && tilt[i] > tilt[i + 1]) maxima.push_back(i);
    if (tilt[i] < tilt[i - 1] && tilt[i] < tilt[i + 1]) minima.push_back(i);
  }
  if (!outputFile) {
    return;
  }
  const arma::vec epochDays = monitorSet.GetEpochDays();
  Metric metric(Metric::Code(0), Metric::Location(0));
  const auto write = [&](Metric::Code code, const std::vector<arma::uword>& extremes) {
    metric.SetCodeAndLocation(code, metricLocation);
    const arma::uword count = extremes.size();
    metric.values.set_size(count, 1);
    metric.epochDays.set_size(count, 1);
    metric.times.set_size(count, 1);
    metric.validityFlags.zeros(count, 1);
    for (arma::uword k = 0; k < count; ++k) {
      metric.values(k, 0) = TiltDegrees(tilt[extremes[k]]);
      metric.epochDays(k, 0) = epochDays[extremes[k]];
      metric.times(k, 0) = static_cast<double>(extremes[k]) / fs;
      // A tilt beyond gravity has no angle: never a valid value.
      metric.validityFlags(k, 0) = std::isfinite(metric.values(k, 0)) ? 0 : 1;
    }
    metric.WriteHaldenOutput(outputFile);
  };
  write(Metric::Code(274), maxima);
  if (site == monitors::LumbarSpine) {
    QUMO_LOG_DEBUG << "Writing Lumbar sway metrics";
  }
  write(Metric::Code(275), minima);
  arma::mat degrees(n, 1);
  for (arma::uword i = 0; i < n; ++i) degrees(i, 0) = TiltDegrees(tilt[i]);
  hdf::WriteH5DataSet(outputFile, signalPath, degrees);
}

}  // namespace

void tbi::CalculateSwayExtremes(bool /*reorientMonitor*/, int /*startDelay*/, int /*endDelay*/, bool haveLumbar) {
  ScopedLog log(kSwayExtremesName);
  const double fs = monitorSet.effectiveSampleRate;
  const arma::uword n = monitorSet.GetNoSamples();
  const std::vector<TurnSamples> turns = ReadTrunkTurns(outputFile, detailsFile, fs, n);
  const arma::uword searchStart = SearchStart(outputFile, fs);
  try {
    AnalyseSwaySite(monitorSet, monitors::Sternum, Metric::Location(25), "/Processed/mTBI/Sternum ML Sway Angle", turns,
                    searchStart, outputFile);
  } catch (const std::runtime_error&) {
    QUMO_LOG_WARNING << "No sternum data found.";
    hdf::H5ErrorNotification(outputFile, "No sternum data found.");
  }
  if (haveLumbar) {
    AnalyseSwaySite(monitorSet, monitors::LumbarSpine, Metric::Location(24), "/Processed/mTBI/Lumbar ML Sway Angle",
                    turns, searchStart, outputFile);
  }
}

}  // namespace qumo
