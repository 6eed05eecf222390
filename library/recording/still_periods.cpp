/*
 * Marks a sample as still when four smoothed magnitudes, the envelopes of the raw signals and of
 * their faster residue, all lie within limits, then turns neighbouring still samples into periods.
 * The main overload filters, optionally records the intermediate signals, collects runs, trims
 * their ends and drops short ones. The second overload fetches both signals of one location and
 * hands them to it.
 */
#include "recording/still_periods.h"

#include "foundation/log.h"
#include "foundation/units.h"
#include "hdf/details_group.h"
#include "numeric/kernel_filter.h"
#include "recording/monitor_set.h"

namespace qumo {
namespace {

arma::vec SumOfSquares(const arma::mat& signal) { return arma::sum(arma::square(signal), 1); }

// Smoothing the squares before taking the root gives a running root mean square. A NaN here makes
// the sample count as not still, because its comparisons fail.
arma::vec Envelope(const arma::vec& squares, double sampleRate, double cutoff) {
  return arma::sqrt(FilterKernel(squares, sampleRate, cutoff));
}

}  // namespace

StillPeriodDetectionParameters GetDefaultStillPeriodDetectionParameters() {
  // Filled by position, so the values must follow the field order of the struct, where the
  // accelerometer maximum comes before the minimum.
  return {kRecordingGravity, 10.0, 2.0, 1.0, 5.0, 0.7, 10.10018, 9.41376, 0.002, 0.001};
}

int DetectStillPeriods(const arma::mat& accelerometers, const arma::mat& gyroscopes, double sampleRate,
                       std::vector<StillPeriod>& periods, const StillPeriodDetectionParameters& parameters,
                       std::shared_ptr<H5::H5File> detailsFile, const std::string& prefix) {
  QUMO_LOG_INFO << "Entering qumo::DetectStillPeriods(...)";
  const arma::vec ma = SumOfSquares(accelerometers);
  const arma::vec mg = SumOfSquares(gyroscopes);
  // Subtracting the smoothed signal leaves what changes faster than the detail cutoff, so the
  // near-constant pull of gravity largely drops out.
  const arma::mat ad = accelerometers - FilterKernel(accelerometers, sampleRate, parameters.cutoffFrequencyDetail);
  const arma::mat gd = gyroscopes - FilterKernel(gyroscopes, sampleRate, parameters.cutoffFrequencyDetail);
  // The residue is smoothed per axis while still signed, so quick alternating noise cancels before
  // squaring could make it add up.
  const arma::mat ads = FilterKernel(ad, sampleRate, parameters.cutoffFrequencyDetailSmoothing);
  const arma::mat gds = FilterKernel(gd, sampleRate, parameters.cutoffFrequencyDetailSmoothing);
  const double envelopeCutoff = parameters.cutoffFrequencyEnvelope;
  const arma::vec sa = Envelope(ma, sampleRate, envelopeCutoff);
  const arma::vec sg = Envelope(mg, sampleRate, envelopeCutoff);
  const arma::vec sad = Envelope(SumOfSquares(ads), sampleRate, envelopeCutoff);
  const arma::vec sgd = Envelope(SumOfSquares(gds), sampleRate, envelopeCutoff);

  {
    // The prefix is put before each name as it is: its last component (after
    // the last "/") begins each data set's name.
    const std::string base = prefix.empty() ? "/DetectStillPeriods/" : prefix;
    const std::size_t slash = base.rfind('/');
    // A prefix "/run/left_" gives the group "/run" and data sets such as "left_ma"; without a
    // slash the group is empty and the whole prefix begins the name.
    const DetailsGroup details(detailsFile, slash == std::string::npos ? std::string() : base.substr(0, slash));
    const std::string stem = slash == std::string::npos ? base : base.substr(slash + 1);
    details.Write(stem + "ma", ma);
    details.Write(stem + "mg", mg);
    details.Write(stem + "ad", ad);
    details.Write(stem + "gd", gd);
    details.Write(stem + "ads", ads);
    details.Write(stem + "gds", gds);
    details.Write(stem + "sa", sa);
    details.Write(stem + "sg", sg);
    details.Write(stem + "sad", sad);
    details.Write(stem + "sgd", sgd);
  }

  // One index reads the envelopes of both sensors, so the two signals must have equally many rows.
  const arma::uword n = accelerometers.n_rows;
  std::vector<StillPeriod> runs;
  arma::uword stillCount = 0;
  bool inRun = false;
  for (arma::uword j = 0; j < n; ++j) {
    const bool still = parameters.accelerometerEnvelopeMin < sa(j) && sa(j) < parameters.accelerometerEnvelopeMax &&
                       sg(j) < parameters.gyroscopeEnvelopeMax && sad(j) < parameters.accelerometerDetailMax &&
                       sgd(j) < parameters.gyroscopeDetailMax;
    if (still) {
      ++stillCount;
      if (inRun) {
        runs.back().last = static_cast<std::int32_t>(j);
      } else {
        runs.push_back({static_cast<std::int32_t>(j), static_cast<std::int32_t>(j)});
      }
    }
    inRun = still;
  }
  QUMO_LOG_INFO << "nStill = " << stillCount;
  // This return leaves the caller's periods as they were.
  if (runs.empty()) {
    QUMO_LOG_INFO << "Failed to find any still periods in the recording";
    return 1;
  }
  QUMO_LOG_INFO << "Found " << runs.size() << " still periods";

  std::vector<StillPeriod> kept;
  for (StillPeriod period : runs) {
    // Trim the ends while the gyroscope envelope keeps falling towards the inside.
    if (period.first + 1 < period.last) {
      // Stops at the first step that does not fall: envelope values 0.5, 0.3, 0.2, 0.2 move the
      // start by two samples. The bound keeps the start before the last sample.
      for (std::int32_t j = period.first; j <= period.last - 2 && sg(j) > sg(j + 1); ++j) {
        period.first = j + 1;
      }
    }
    if (period.first < period.last - 1) {
      for (std::int32_t i = period.last; i >= period.first + 2 && sg(i) > sg(i - 1); --i) {
        period.last = i - 1;
      }
    }
    // Both ends count, hence the added one. At 128 Hz, samples 100 to 227 last exactly 1 s and are
    // dropped under the default minimum of 1 s.
    const double duration = static_cast<double>(period.last - period.first + 1) / sampleRate;
    if (duration > parameters.minimumDuration) {
      kept.push_back(period);
    } else {
      QUMO_LOG_INFO << "Removing still segment because it is too short. Duration was " << duration << "s";
    }
  }
  // When each run was too short this empties the caller's list, yet the result is still 0, so
  // success does not imply a period.
  periods = kept;
  if (kept.empty()) {
    QUMO_LOG_INFO << "Failed to find at least one still segment in the recording";
  }
  QUMO_LOG_INFO << "Leaving  DetectStillPeriods(...)";
  return 0;
}

int DetectStillPeriods(monitors::MonitorSet& monitorSet, monitors::Location location, std::vector<StillPeriod>& periods,
                       StillPeriodDetectionParameters& parameters, std::shared_ptr<H5::H5File> detailsFile) {
  const arma::mat accelerometers = monitorSet.GetSensorData(location, monitors::Accelerometer);
  const arma::mat gyroscopes = monitorSet.GetSensorData(location, monitors::Gyroscope);
  return DetectStillPeriods(accelerometers, gyroscopes, monitorSet.sampleRate, periods, parameters, detailsFile, "");
}

}  // namespace qumo
