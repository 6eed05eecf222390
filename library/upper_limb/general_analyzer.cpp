// The general movement analyser: settings, set-up, requirement and the run.
#include "upper_limb/general_analyzer.h"

#include <cmath>
#include <string>
#include <utility>

#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "metrics/analysis_stages.h"
#include "metrics/details_group.h"
#include "recording/monitor_set.h"
#include "recording/requirement.h"

namespace qumo {

namespace {

bool PositiveAndFinite(double value) { return value > 0.0 && std::isfinite(value); }

bool ValidBand(const FrequencyBand& band) {
  return std::isfinite(band.low) && std::isfinite(band.high) && band.low >= 0.0 && band.high >= band.low;
}

}  // namespace

void GeneralAnalyzerSettings::Validate() const {
  const auto require = [](bool condition, const std::string& name) {
    if (!condition) {
      Raise("qumo::GeneralAnalyzerSettings::Validate()", INVALID_ARGUMENT,
            "The general analysis setting " + name + " is out of range.");
    }
  };
  require(PositiveAndFinite(sampleRate), "sampleRate");
  require(PositiveAndFinite(integrationCutoff), "integrationCutoff");
  // The reduction factor floor(rate / target) must be at least 1.
  require(PositiveAndFinite(reducedRateTarget) && reducedRateTarget <= sampleRate, "reducedRateTarget");
  require(PositiveAndFinite(segmentDuration), "segmentDuration");
  require(PositiveAndFinite(autocorrelationDuration), "autocorrelationDuration");
  require(PositiveAndFinite(estimateRate), "estimateRate");
  require(frequenciesRequested >= 3, "frequenciesRequested");
  require(ValidBand(lowBand), "lowBand");
  require(ValidBand(midBand), "midBand");
  require(std::isfinite(rotationActivityPortion), "rotationActivityPortion");
  require(std::isfinite(rotationActivityRMS), "rotationActivityRMS");
  require(ValidBand(positionActivity), "positionActivity");
}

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

void GeneralAnalyzer::CheckRequirements() {
  const ScopedLog log("qumo::GeneralAnalyzer::CheckRequirements()");
  // The orientation serves the earth-frame acceleration.
  monitorSet.CheckRequirements(
      {monitors::Requirement::At(location).Inertial().WithOrientation().ExactRate(settings.sampleRate)});
}

void GeneralAnalyzer::Analyze() {
  // No status attributes: every location shares the analyser's prefix.
  AnalysisStages stages(*this, "qumo::GeneralAnalyzer::Analyze()", "", StageFailures::MessagesOnly);
  stages.Run([&] {
    stages.Stage("qumo::GeneralAnalyzer::CheckRequirements()", [&] { CheckRequirements(); });
    stages.Stage("qumo::GeneralAnalyzer::WriteSignals()", [&] { WriteSignals(); });
    stages.Stage("qumo::GeneralAnalyzer::WriteTranslation()", [&] { WriteTranslation(); });
    stages.Stage("qumo::GeneralAnalyzer::WriteSpectrograms()", [&] { WriteSpectrograms(); });
    stages.Stage("qumo::GeneralAnalyzer::CalculateMetrics()", [&] { CalculateMetrics(); });
    stages.Stage("Write Metrics", [&] {
      WriteMetricsToDetails("", false);
      WriteHaldenOutput();
    });
  });
}

DetailsGroup GeneralAnalyzer::LocationGroup(const std::string& child) const {
  return DetailsGroup(detailsFile, detailsPrefix + "/" + monitors::GetLocationString(location) + "/" + child);
}

}  // namespace qumo
