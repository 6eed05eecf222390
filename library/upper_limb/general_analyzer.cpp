// The general movement analyser: settings, set-up, requirement and the run.
#include "upper_limb/general_analyzer.h"

#include <cmath>
#include <string>
#include <utility>

#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "foundation/settings_check.h"
#include "hdf/details_group.h"
#include "metrics/analysis_stages.h"
#include "recording/monitor_set.h"
#include "recording/requirement.h"

namespace qumo {

// Checks run in order of declaration, mostly one setting at a time; the bands and the reduced rate
// are also checked against a second value.
void GeneralAnalyzerSettings::Validate() const {
  const SettingsCheck check("qumo::GeneralAnalyzerSettings::Validate()");
  // A frequency band: finite edges, the lower one not negative, the upper one
  // not below it.
  const auto band = [&](const std::string& name, const FrequencyBand& b) {
    check.NotNegative(name + ".low", b.low);
    check.Finite(name + ".high", b.high);
    check.NotAbove(name + ".low", b.low, name + ".high", b.high);
  };
  check.Positive("sampleRate", sampleRate);
  check.Positive("integrationCutoff", integrationCutoff);
  // The reduction factor floor(rate / target) must be at least 1.
  check.Positive("reducedRateTarget", reducedRateTarget);
  // At 128 Hz a target of 20 gives floor(6.4) = 6, while a target above the sample rate would give
  // a factor of 0.
  check.NotAbove("reducedRateTarget", reducedRateTarget, "sampleRate", sampleRate);
  check.Positive("segmentDuration", segmentDuration);
  check.Positive("autocorrelationDuration", autocorrelationDuration);
  check.Positive("estimateRate", estimateRate);
  check.AtLeast("frequenciesRequested", frequenciesRequested, 3);
  band("lowBand", lowBand);
  band("midBand", midBand);
  check.Finite("rotationActivityPortion", rotationActivityPortion);
  check.Finite("rotationActivityRMS", rotationActivityRMS);
  band("positionActivity", positionActivity);
}

// The settings are checked before a location is chosen. Finding no sensor is not an error here:
// the location stays Unknown until SetLocation replaces it.
GeneralAnalyzer::GeneralAnalyzer(monitors::MonitorSet& monitorSet, GeneralAnalyzerSettings settingsNew)
    : Algorithm(monitorSet), settings(std::move(settingsNew)) {
  const ScopedLog log("qumo::GeneralAnalyzer::GeneralAnalyzer(qumo::monitors::MonitorSet &monitorSet)");
  settings.Validate();
  location = monitors::Unknown;
  for (const monitors::Location candidate :
       {monitors::LeftWrist, monitors::RightWrist, monitors::LeftHand, monitors::RightHand}) {
    if (monitorSet.IncludesMonitorLocation(candidate)) {
      location = candidate;
      break;
    }
  }
  detailsPrefix = "/Algorithms/General";
}

GeneralAnalyzer::~GeneralAnalyzer() = default;

// Reads the current `location`, so it has to be repeated whenever that changes.
void GeneralAnalyzer::CheckRequirements() {
  const ScopedLog log("qumo::GeneralAnalyzer::CheckRequirements()");
  // The orientation serves the earth-frame acceleration.
  monitorSet.CheckRequirements(
      {monitors::Requirement::At(location).Inertial().WithOrientation().ExactRate(settings.sampleRate)});
}

// The stages depend on their order: WriteTranslation fills the position that WriteSpectrograms
// analyses, and CalculateMetrics reports the per-segment fields that leaves behind.
void GeneralAnalyzer::Analyze() {
  // No status attributes: every location shares the analyser's prefix.
  AnalysisStages stages(*this, "qumo::GeneralAnalyzer::Analyze()", "", StageFailures::MessagesOnly);
  stages.Run(settings, [&] {
    stages.Stage("qumo::GeneralAnalyzer::CheckRequirements()", [&] { CheckRequirements(); });
    stages.Stage("qumo::GeneralAnalyzer::WriteSignals()", [&] { WriteSignals(); });
    stages.Stage("qumo::GeneralAnalyzer::WriteTranslation()", [&] { WriteTranslation(); });
    stages.Stage("qumo::GeneralAnalyzer::WriteSpectrograms()", [&] { WriteSpectrograms(); });
    // This call is virtual, so FingerTap, FingerToNose and HeelShin run the same stages and differ
    // only in the metrics reported.
    stages.Stage("qumo::GeneralAnalyzer::CalculateMetrics()", [&] { CalculateMetrics(); });
    // Writing comes last because CalculateMetrics replaces the metrics of the previous location.
    stages.Stage("Write Metrics", [&] {
      WriteMetricsToDetails("", false);
      WriteHaldenOutput();
    });
  });
}

// The path is built from `location` at the time of the call, so after a change of location new
// groups open under the new name and earlier results are kept apart.
DetailsGroup GeneralAnalyzer::LocationGroup(const std::string& child) const {
  return DetailsGroup(detailsFile, detailsPrefix + "/" + monitors::GetLocationString(location) + "/" + child);
}

}  // namespace qumo
