#include "balance/sway_analyzer.h"

#include <algorithm>
#include <string>
#include <utility>

#include "foundation/message.h"
#include "metrics/analysis_stages.h"
#include "recording/monitor_set.h"
#include "recording/requirement.h"

namespace qumo {

void SwayAnalyzerSettings::Validate() const {
  static const std::string kFunctionName = "qumo::SwayAnalyzerSettings::Validate()";
  const auto require = [](bool condition, const std::string& name) {
    if (!condition) {
      Raise(kFunctionName, INVALID_ARGUMENT, "The sway setting " + name + " is out of range.");
    }
  };
  require(sampleRate > 0.0, "sampleRate");
  require(disruptionTrendCutoff > 0.0, "disruptionTrendCutoff");
  require(disruptionSmoothingCutoff > 0.0, "disruptionSmoothingCutoff");
  require(thresholdPercentile >= 0.0 && thresholdPercentile <= 1.0, "thresholdPercentile");
  require(thresholdMargin >= 0.0, "thresholdMargin");
  require(accelerationThresholdMin > 0.0 && accelerationThresholdMin <= accelerationThresholdMax,
          "accelerationThresholdMin");
  require(rotationThresholdMin > 0.0 && rotationThresholdMin <= rotationThresholdMax, "rotationThresholdMin");
  require(inclinometerCutoff > 0.0, "inclinometerCutoff");
  require(trendCutoff > 0.0, "trendCutoff");
  require(minimumUndisturbedPercent >= 0.0 && minimumUndisturbedPercent <= 100.0, "minimumUndisturbedPercent");
  require(minimumSpectrumSeconds >= 0.0, "minimumSpectrumSeconds");
  require(spectrumSmoothingCutoff > 0.0, "spectrumSmoothingCutoff");
}

SwayAnalyzer::SwayAnalyzer(monitors::MonitorSet& monitorSet, SwayAnalyzerSettings settingsNew)
    : Algorithm(monitorSet), settings(std::move(settingsNew)) {
  settings.Validate();
  detailsPrefix = "/Algorithms/Sway";
  for (const monitors::Location trunk : {monitors::LumbarSpine, monitors::Sternum}) {
    if (monitorSet.IncludesMonitorLocation(trunk)) {
      swayLocations.push_back(trunk);
    }
  }
}

void SwayAnalyzer::AddLocation(const monitors::Location& locationNew) {
  if (std::find(swayLocations.begin(), swayLocations.end(), locationNew) == swayLocations.end()) {
    swayLocations.push_back(locationNew);
  }
}

void SwayAnalyzer::CheckRequirements() {
  std::vector<monitors::Requirement> requirements;
  for (const monitors::Location present : monitorSet.GetLocations()) {
    monitors::Requirement requirement;
    requirement.optional = true;
    requirement.location = present;
    requirement.accelerometer = true;
    requirement.gyroscope = true;
    requirement.orientation = true;
    requirement.radio = true;
    requirement.exactSampleRate = true;
    requirement.sampleRate = settings.sampleRate;
    requirements.push_back(requirement);
  }
  monitorSet.CheckRequirements(requirements);
}

void SwayAnalyzer::Analyze() {
  static const std::string kFunctionName = "qumo::SwayAnalyzer::Analyze()";
  AssertCondition(!swayLocations.empty(), kFunctionName, outputFile, detailsFile, NEEDED_SENSOR_MISSING,
                  "No sensors found for sway analysis.  Sway analysis requires at least one sensor at the lumbar "
                  "spine or sternum.");
  AnalysisStages stages(*this, kFunctionName, "sway", StageFailures::EveryFailureAsMessage);
  // Each location's metrics are written as soon as they are made.
  const auto forEachLocation = [&](const std::string& label, void (SwayAnalyzer::*calculate)()) {
    for (const monitors::Location swayLocation : swayLocations) {
      stages.Stage(label + " " + monitors::GetLocationString(swayLocation), [&] {
        metrics.clear();
        location = swayLocation;
        (this->*calculate)();
        WriteMetricsToDetails("", false);
        WriteHaldenOutput();
      });
    }
  };
  stages.Run([&] {
    stages.Stage("Requirements", [&] { CheckRequirements(); });
    forEachLocation("Legacy Metrics", &SwayAnalyzer::CalculateLegacyMetrics);
    stages.Stage("Disruptions", [&] { DetectDisruptions(); });
    stages.Stage("Sway Angles", [&] { CalculateSwayAngles(); });
    forEachLocation("Sway Metrics", &SwayAnalyzer::CalculateMetrics);
  });
}

}  // namespace qumo
