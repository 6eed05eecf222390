// The tremor detector: settings, set-up, requirement and the detection run.
#include "upper_limb/tremor_detector.h"

#include <cmath>
#include <limits>
#include <string>

#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "metrics/analysis_stages.h"
#include "recording/monitor_set.h"
#include "recording/requirement.h"

namespace qumo {

namespace {

void RequireTremorSetting(bool valid, const std::string& name) {
  if (!valid) {
    Raise("qumo::TremorDetectorSettings::Validate()", INVALID_ARGUMENT, "The setting " + name + " is out of range.");
  }
}

bool Positive(double value) { return value > 0.0 && std::isfinite(value); }

}  // namespace

void TremorDetectorSettings::Validate() const {
  RequireTremorSetting(Positive(minimumDuration), "minimumDuration");
  RequireTremorSetting(Positive(targetSampleRate), "targetSampleRate");
  RequireTremorSetting(Positive(autocorrelationDuration), "autocorrelationDuration");
  RequireTremorSetting(Positive(segmentDuration), "segmentDuration");
  RequireTremorSetting(frequenciesRequested > 0, "frequenciesRequested");
  RequireTremorSetting(Positive(actionBandLow), "actionBandLow");
  RequireTremorSetting(Positive(actionBandHigh) && actionBandHigh > actionBandLow, "actionBandHigh");
  RequireTremorSetting(displacementFloor >= 0.0 && std::isfinite(displacementFloor), "displacementFloor");
  RequireTremorSetting(Positive(actionThreshold), "actionThreshold");
  RequireTremorSetting(Positive(normaliserFloor), "normaliserFloor");
  RequireTremorSetting(Positive(gaitFrequencyFloor), "gaitFrequencyFloor");
  RequireTremorSetting(Positive(gaitFrequencyCeiling) && gaitFrequencyCeiling >= gaitFrequencyFloor,
                       "gaitFrequencyCeiling");
  RequireTremorSetting(gaitHarmonics > 0, "gaitHarmonics");
  RequireTremorSetting(gaitThreshold >= 0.0 && std::isfinite(gaitThreshold), "gaitThreshold");
  RequireTremorSetting(bandWidening >= 0.0 && std::isfinite(bandWidening), "bandWidening");
  RequireTremorSetting(Positive(bumpWidthMinimum), "bumpWidthMinimum");
  RequireTremorSetting(Positive(bumpWidthMaximum) && bumpWidthMaximum > bumpWidthMinimum, "bumpWidthMaximum");
  RequireTremorSetting(powerFractionLowerBound >= 0.0 && std::isfinite(powerFractionLowerBound),
                       "powerFractionLowerBound");
  RequireTremorSetting(tremorThreshold >= 0.0 && std::isfinite(tremorThreshold), "tremorThreshold");
  RequireTremorSetting(Positive(accelerationFractionFloor), "accelerationFractionFloor");
  RequireTremorSetting(Positive(rotationFractionFloor), "rotationFractionFloor");
}

TremorDetector::TremorDetector(monitors::MonitorSet& monitorSetNew, TremorDetectorSettings settingsNew)
    : Algorithm(monitorSetNew), settings_(settingsNew) {
  const ScopedLog log("qumo::TremorDetector::TremorDetector(qumo::monitors::MonitorSet &monitorSetNew)");
  settings_.Validate();
  for (const monitors::Location candidate :
       {monitors::LeftWrist, monitors::RightWrist, monitors::LeftHand, monitors::RightHand}) {
    if (monitorSet.IncludesMonitorLocation(candidate)) {
      tremorLocation = candidate;
      break;
    }
  }
}

void TremorDetector::SetLocation(const monitors::Location& locationNew) {
  tremorLocation = locationNew;
  CheckRequirements();
}

void TremorDetector::CheckRequirements() {
  const ScopedLog log("qumo::TremorDetector::CheckRequirements()");
  // The orientation serves the earth-frame acceleration.
  monitorSet.CheckRequirements(
      {monitors::Requirement::At(tremorLocation).Inertial().WithOrientation().ExactRate(128.0)});
}

bool TremorDetector::SearchKey::operator==(const SearchKey& other) const {
  return valid == other.valid && location == other.location && lower == other.lower && upper == other.upper &&
         estimateRate == other.estimateRate && windowTimeMaximum == other.windowTimeMaximum;
}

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

void TremorDetector::DetectTremor() {
  AnalysisStages stages(*this, "qumo::TremorDetector::DetectTremor()", "", StageFailures::MessagesOnly);
  stages.Run([&] {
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

std::uint32_t IndexOfFirstAtLeastAsLarge(arma::Col<double> values, double x) {
  if (values.is_empty()) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  for (arma::uword i = 0; i < values.n_elem; ++i) {
    if (values[i] >= x) {
      return static_cast<std::uint32_t>(i);
    }
  }
  return static_cast<std::uint32_t>(values.n_elem - 1);
}
