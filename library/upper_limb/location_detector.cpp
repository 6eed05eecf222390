/*
 * Chooses the location whose smoothed gyroscope signal has the largest mean magnitude. Detect
 * checks the delays, then the sensors through CheckRequirements, and passes once over the
 * locations: cut, smooth, reduce to magnitudes, compare with the best mean so far and write the
 * traces. The acceleration takes the same path without entering the comparison, yet it can still
 * end the run or force the unsmoothed fallback when it is too short. The decision lives in
 * `detectedLocation`, which is reset at the start of each run.
 */
#include "upper_limb/location_detector.h"

#include <cmath>
#include <vector>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "hdf/details_group.h"
#include "numeric/kernel_filter.h"
#include "recording/monitor_set.h"
#include "recording/requirement.h"

namespace qumo {

namespace {

constexpr char kLocationDetectName[] = "qumo::LocationDetector::Detect()";

arma::vec LocationRowMagnitudes(const arma::mat& X) { return arma::sqrt(arma::sum(arma::square(X), 1)); }

void RequireLocationDelay(double delay, const std::string& name) {
  // Written as a negation so that NaN, which fails every comparison, is rejected too; isfinite
  // then catches positive infinity.
  if (!(delay >= 0.0) || !std::isfinite(delay)) {
    Raise(kLocationDetectName, INVALID_ARGUMENT,
          "The " + name + " (" + std::to_string(delay) + " s) must be a finite number of seconds, at least 0.");
  }
}

}  // namespace

LocationDetector::LocationDetector(monitors::MonitorSet& monitorSet) : LocationDetector(monitorSet, 0.0, 0.0) {}

LocationDetector::LocationDetector(monitors::MonitorSet& monitorSet, double startDelayNew, double endDelayNew)
    : Algorithm(monitorSet), startDelay(startDelayNew), endDelay(endDelayNew) {}

void LocationDetector::CheckRequirements() {
  const ScopedLog log("qumo::LocationDetector::CheckRequirements()");
  std::vector<monitors::Requirement> requirements;
  for (const monitors::Location each : monitorSet.GetLocations()) {
    requirements.push_back(monitors::Requirement::At(each).Inertial().WithOrientation().ExactRate(kSampleRate));
  }
  monitorSet.CheckRequirements(requirements);
}

monitors::Location LocationDetector::Detect() {
  const ScopedLog log("qumo::monitors::Location qumo::LocationDetector::Detect()");
  // A run in which nothing moves must not return the previous run's answer.
  detectedLocation = monitors::Unknown;
  // The delays are checked before they turn into row indices, since a negative or NaN value has no
  // meaningful unsigned conversion.
  RequireLocationDelay(startDelay, "start delay");
  RequireLocationDelay(endDelay, "end delay");
  const std::set<monitors::Location> locations = monitorSet.GetLocations();
  CheckRequirements();
  const double r = monitorSet.effectiveSampleRate;
  double best = 0.0;
  for (const monitors::Location each : locations) {
    const arma::mat G = monitorSet.GetSensorData(each, monitors::Gyroscope);
    const arma::mat E = monitorSet.GetSensorData(each, monitors::EarthAcceleration);
    const double first = r * startDelay;
    // Index of the last row kept, inclusive. At 128 Hz with delays of 3 s and 2 s, 1280 rows give
    // first = 384 and last = 1280 - 256 - 1 = 1023, which is 640 rows or 5 s. The arithmetic stays
    // in double because long delays make it negative, where an unsigned index would wrap.
    const double lastG = static_cast<double>(G.n_rows) - r * endDelay - 1.0;
    const double lastE = static_cast<double>(E.n_rows) - r * endDelay - 1.0;
    if (first >= lastG || first >= lastE) {
      Raise(kLocationDetectName, INSUFFICIENT_RECORDING_DURATION,
            "The start and end delays leave no samples of " + monitors::GetLocationString(each) + ".");
    }
    const arma::mat Gcut = G.rows(static_cast<arma::uword>(first), static_cast<arma::uword>(lastG));
    const arma::mat Ecut = E.rows(static_cast<arma::uword>(first), static_cast<arma::uword>(lastE));
    arma::mat Gs;
    arma::mat Es;
    try {
      // Both signals are filtered in one try block, so if either is refused, both fall back to
      // their unsmoothed form.
      Gs = FilterKernel(Gcut, r, kSmoothingCutoff);
      Es = FilterKernel(Ecut, r, kSmoothingCutoff);
    } catch (const Message& message) {
      QUMO_LOG_INFO << "In " << kLocationDetectName;
      // Only a cutoff too low for the signal length is tolerated. Any other message leaves Detect
      // unchanged.
      if (message.code != KERNEL_FILTER_CUTOFF_FREQUENCY_TOO_LOW) {
        QUMO_LOG_WARNING << "Caught an QUMO Message. Rethrowing.";
        throw;
      }
      QUMO_LOG_WARNING << "Caught an QUMO Message. Probably because the signal is too short.";
      Warn(kLocationDetectName, nullptr, detailsFile, NO_SIGNAL_SMOOTHING,
           "The signals could not be smoothed. Used the unfiltered signals instead.");
      Gs = Gcut;
      Es = Ecut;
    }
    QUMO_LOG_DEBUG << "Calculating variance about the trend";
    const arma::vec gm = LocationRowMagnitudes(Gs);
    const arma::vec em = LocationRowMagnitudes(Es);
    const double mean = arma::mean(gm);
    // A NaN mean fails this comparison, so a location with damaged data cannot win or block a
    // later one.
    if (mean > best) {
      detectedLocation = each;
      best = mean;
    }
    const DetailsGroup group(detailsFile, std::string(detailsPrefix) + "/" + monitors::GetLocationString(each));
    group.Write("gyroscopesRMS", gm);
    group.Write("earthAccelerationRMS", em);
  }
  // Written after the loop, so a run that throws does not record a decision.
  const DetailsGroup root(detailsFile, detailsPrefix);
  root.Attribute("activeLocation", monitors::GetLocationString(detectedLocation), true);
  root.Attribute("cutoffFrequency", kSmoothingCutoff);
  root.Attribute("sampleRate", r);
  return detectedLocation;
}

}  // namespace qumo
