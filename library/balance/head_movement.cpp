/*
 * Sets up head-movement analysis and supplies its peak finder. Settings can be validated and their
 * cycle limits turned from seconds into samples, and construction succeeds only on a recording
 * with the required sensors and no time gaps. The maximum search is independent of that state and
 * works on whatever signal it is given.
 */
#include "balance/head_movement.h"

#include <string>

#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "foundation/settings_check.h"
#include "recording/epoch_days.h"
#include "recording/monitor_set.h"
#include "recording/requirement.h"

namespace qumo {

void HeadMovementSettings::Validate() const {
  const SettingsCheck check("qumo::HeadMovementSettings::Validate()");
  check.AtLeast("extremaOrder", extremaOrder, 0);
  check.NotNegative("shortestCycle", shortestCycle);
  check.NotAbove("shortestCycle", shortestCycle, "longestCycle", longestCycle);
  check.NotNegative("outlierDeviations", outlierDeviations);
  check.NotNegative("referenceMinimumDuration", referenceMinimumDuration);
  check.Positive("referenceGyroscopeEnvelope", referenceGyroscopeEnvelope);
  check.Ordered("referenceAccelerometerEnvelopeMin", referenceAccelerometerEnvelopeMin,
                "referenceAccelerometerEnvelopeMax", referenceAccelerometerEnvelopeMax);
  check.Positive("referenceAccelerometerDeviation", referenceAccelerometerDeviation);
  check.Positive("referenceGyroscopeDeviation", referenceGyroscopeDeviation);
}

HeadMovementSamples HeadMovementSamples::Of(const HeadMovementSettings& settings, double sampleRate) {
  HeadMovementSamples samples;
  samples.shortestCycle = SamplesOf(settings.shortestCycle, sampleRate, SampleRounding::None);
  samples.longestCycle = SamplesOf(settings.longestCycle, sampleRate, SampleRounding::None);
  return samples;
}

tbi::tbi(monitors::MonitorSet& monitorSetNew) : Algorithm(monitorSetNew) {
  ScopedLog log("qumo::tbi::tbi(monitors::MonitorSet &monitorSetNew)");
  // Naming the class makes plain which version runs: during construction an override in a derived
  // class is not active yet.
  tbi::CheckRequirements();
  // Angles are differentiated and cycles timed by counting samples: across a
  // hole in the recording the head would seem to jump.
  time::RefuseTimeGaps(monitorSet, "qumo::tbi::tbi(monitors::MonitorSet &monitorSetNew)");
}

void tbi::CheckRequirements() {
  ScopedLog log("qumo::tbi::CheckRequirements()");
  using monitors::Requirement;
  const auto trunkSensor = [](monitors::Location location) {
    return Requirement::At(location).Inertial().WithOrientation().WithRadio().ExactRate(128.0);
  };
  // Sternum and forehead must deliver orientation as well; the lumbar sensor may be absent.
  monitorSet.CheckRequirements(
      {trunkSensor(monitors::Sternum), trunkSensor(monitors::Forehead),
       Requirement::At(monitors::LumbarSpine).Inertial().WithRadio().ExactRate(128.0).Optional()});
}

// A sample counts when it is above the k samples before it and not below the k - 1 after it, so
// the first sample of a plateau wins. Order 2 on 0, 1, 3, 3, 1, 0 returns only index 2. Order 0
// compares nothing and returns every index.
std::vector<unsigned int> tbi::DetectMaxima(arma::vec signal, int order) {
  static const std::string kDetectMaximaName = "qumo::tbi::DetectMaxima(arma::vec signal, int order)";
  ScopedLog log(kDetectMaximaName);
  // Must precede the cast below, which would turn -1 into a huge unsigned number.
  if (order < 0) {
    Raise(kDetectMaximaName, INVALID_ARGUMENT, "The order of the maximum search must not be negative.");
  }
  std::vector<unsigned int> maxima;
  const arma::uword n = signal.n_elem;
  const arma::uword k = static_cast<arma::uword>(order);
  // Candidates need k samples on each side; a short signal has none (and
  // nothing may be read before its start).
  if (n <= 2 * k) {
    return maxima;
  }
  for (arma::uword i = k; i < n - k; ++i) {
    bool maximum = true;
    // A comparison with NaN is false and so never disqualifies.
    for (arma::uword j = 1; j <= k && maximum; ++j) {
      maximum = !(signal[i - j] >= signal[i]);
    }
    // Written as j + 1 <= k because k - 1 would wrap round for order 0.
    for (arma::uword j = 1; j + 1 <= k && maximum; ++j) {
      maximum = !(signal[i + j] > signal[i]);
    }
    if (maximum) {
      maxima.push_back(static_cast<unsigned int>(i));
    }
  }
  return maxima;
}

}  // namespace qumo
