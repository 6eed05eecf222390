// The tremor detector: settings, set-up, requirement and the detection run.
#include "upper_limb/tremor_detector.h"

#include <cmath>
#include <limits>
#include <string>

#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "foundation/settings_check.h"
#include "metrics/analysis_stages.h"
#include "recording/monitor_set.h"
#include "recording/requirement.h"

namespace qumo {

void TremorDetectorSettings::Validate() const {
  const SettingsCheck check("qumo::TremorDetectorSettings::Validate()");
  check.Positive("minimumDuration", minimumDuration);
  check.Positive("targetSampleRate", targetSampleRate);
  check.Positive("autocorrelationDuration", autocorrelationDuration);
  check.Positive("segmentDuration", segmentDuration);
  check.AtLeast("frequenciesRequested", frequenciesRequested, 1);
  check.Positive("actionBandLow", actionBandLow);
  check.Positive("actionBandHigh", actionBandHigh);
  check.Ordered("actionBandLow", actionBandLow, "actionBandHigh", actionBandHigh);
  // Zero is allowed here: displacement is computed only for bins strictly above the floor, so the
  // 0 Hz bin still never divides by zero.
  check.NotNegative("displacementFloor", displacementFloor);
  check.Positive("actionThreshold", actionThreshold);
  // Must be above zero because it bounds a divisor from below: a window with almost no
  // acceleration is divided by this value instead of by its own tiny power. The two fraction
  // floors at the end serve the band powers in the same way.
  check.Positive("normaliserFloor", normaliserFloor);
  check.Positive("gaitFrequencyFloor", gaitFrequencyFloor);
  check.Positive("gaitFrequencyCeiling", gaitFrequencyCeiling);
  check.NotAbove("gaitFrequencyFloor", gaitFrequencyFloor, "gaitFrequencyCeiling", gaitFrequencyCeiling);
  check.AtLeast("gaitHarmonics", gaitHarmonics, 1);
  check.NotNegative("gaitThreshold", gaitThreshold);
  check.NotNegative("bandWidening", bandWidening);
  check.Positive("bumpWidthMinimum", bumpWidthMinimum);
  check.Positive("bumpWidthMaximum", bumpWidthMaximum);
  check.Ordered("bumpWidthMinimum", bumpWidthMinimum, "bumpWidthMaximum", bumpWidthMaximum);
  check.NotNegative("powerFractionLowerBound", powerFractionLowerBound);
  check.NotNegative("tremorThreshold", tremorThreshold);
  check.Positive("accelerationFractionFloor", accelerationFractionFloor);
  check.Positive("rotationFractionFloor", rotationFractionFloor);
}

TremorDetector::TremorDetector(monitors::MonitorSet& monitorSetNew, TremorDetectorSettings settingsNew)
    : Algorithm(monitorSetNew), settings_(settingsNew) {
  const ScopedLog log("qumo::TremorDetector::TremorDetector(qumo::monitors::MonitorSet &monitorSetNew)");
  settings_.Validate();
  // The list order is the priority, and the break keeps it so: without it, a recording with all
  // four sensors would end on the right hand.
  for (const monitors::Location candidate :
       {monitors::LeftWrist, monitors::RightWrist, monitors::LeftHand, monitors::RightHand}) {
    if (monitorSet.IncludesMonitorLocation(candidate)) {
      tremorLocation = candidate;
      break;
    }
  }
}

void TremorDetector::SetLocation(const monitors::Location& locationNew) {
  // Stored before the check, which reads the member. If the check throws, the new location stays
  // in place.
  tremorLocation = locationNew;
  CheckRequirements();
}

void TremorDetector::CheckRequirements() {
  const ScopedLog log("qumo::TremorDetector::CheckRequirements()");
  // The orientation serves the earth-frame acceleration.
  monitorSet.CheckRequirements(
      {monitors::Requirement::At(tremorLocation).Inertial().WithOrientation().ExactRate(128.0)});
}

// Exact comparison of the doubles is enough, since they are copies of the public members and not
// computed values. A default key has `valid` false and so never equals a current one; the search
// resets `lastSearch_` to it on entry and fills it only at the end, so a search that throws is not
// reused.
bool TremorDetector::SearchKey::operator==(const SearchKey& other) const {
  return valid == other.valid && location == other.location && lower == other.lower && upper == other.upper &&
         estimateRate == other.estimateRate && windowTimeMaximum == other.windowTimeMaximum;
}

// Any further public member that changes what the search finds has to be added to the struct, here
// and to the comparison. The settings are absent because they are fixed at construction.
TremorDetector::SearchKey TremorDetector::CurrentSearchKey() const {
  return {true,
          tremorLocation,
          tremorFrequencyLowerBound,
          tremorFrequencyUpperBound,
          estimateRateRequested,
          windowTimeMaximum};
}

std::string TremorDetector::AlgorithmGroup() const {
  return "/Algorithms/Tremor/" + monitors::GetLocationString(tremorLocation);
}

// The order of the stages matters: the windows are judged from `allBumps`, the metrics read the
// flags and amplitudes set from them, and the details stage comes after the metrics have been
// collected.
void TremorDetector::DetectTremor() {
  AnalysisStages stages(*this, "qumo::TremorDetector::DetectTremor()", "", StageFailures::MessagesOnly);
  stages.Run(settings_, [&] {
    // Bumps of another location, band or window plan would be reported under
    // this location's identifiers: search again whenever any of them changed.
    if (allBumps.empty() || !(lastSearch_ == CurrentSearchKey())) {
      stages.Stage("Spectral Bumps", [&] { FindSpectralBumps(); });
    }
    stages.Stage("Tremor Windows", [&] { FindTremor(); });
    stages.Stage("Metrics", [&] { CollectMetrics(); });
    stages.Stage("Bouts", [&] { WriteBouts(); });
    stages.Stage("Metric Details", [&] {
      WriteMetricsToDetails("/Metrics/Tremor/" + monitors::GetLocationString(tremorLocation) + "/", false);
    });
  });
}

}  // namespace qumo

// Scans from the front and does not need sorted values. For 0, 0.5 and 1.0, an `x` of 0.6 gives
// index 2, and so does an `x` of 3.
std::uint32_t IndexOfFirstAtLeastAsLarge(arma::Col<double> values, double x) {
  if (values.is_empty()) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  for (arma::uword i = 0; i < values.n_elem; ++i) {
    if (values[i] >= x) {
      return static_cast<std::uint32_t>(i);
    }
  }
  // Falling back to the last index keeps the result usable as a subscript for the band bins, but a
  // caller cannot tell it from a true match there.
  return static_cast<std::uint32_t>(values.n_elem - 1);
}
