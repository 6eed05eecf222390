/*
 * Drives the sway analysis of a recording, from checking the settings and sensors to writing the
 * metrics of each trunk location. Analyze runs named stages in a fixed order, and the stages pass
 * their data on through members: the current location, its metrics, the undisturbed samples and
 * the angle maps. The list of locations is filled on construction, can be changed before the run,
 * and sets the processing order.
 */
#include "balance/sway_analyzer.h"

#include <algorithm>
#include <string>
#include <utility>

#include "foundation/message.h"
#include "foundation/settings_check.h"
#include "metrics/analysis_stages.h"
#include "recording/monitor_set.h"
#include "recording/requirement.h"

namespace qumo {

void SwayAnalyzerSettings::Validate() const {
  const SettingsCheck check("qumo::SwayAnalyzerSettings::Validate()");
  check.Positive("sampleRate", sampleRate);
  check.Positive("disruptionTrendCutoff", disruptionTrendCutoff);
  check.Positive("disruptionSmoothingCutoff", disruptionSmoothingCutoff);
  check.Within("thresholdPercentile", thresholdPercentile, 0.0, 1.0);
  check.NotNegative("thresholdMargin", thresholdMargin);
  check.Positive("accelerationThresholdMin", accelerationThresholdMin);
  // The lower limit is already known to be positive, so this comparison also makes the upper one
  // positive and keeps the clamping range from being empty.
  check.NotAbove("accelerationThresholdMin", accelerationThresholdMin, "accelerationThresholdMax",
                 accelerationThresholdMax);
  check.Positive("rotationThresholdMin", rotationThresholdMin);
  check.NotAbove("rotationThresholdMin", rotationThresholdMin, "rotationThresholdMax", rotationThresholdMax);
  check.Positive("inclinometerCutoff", inclinometerCutoff);
  check.Positive("trendCutoff", trendCutoff);
  check.Within("minimumUndisturbedPercent", minimumUndisturbedPercent, 0.0, 100.0);
  check.NotNegative("minimumSpectrumSeconds", minimumSpectrumSeconds);
  check.Positive("spectrumSmoothingCutoff", spectrumSmoothingCutoff);
}

SwayAnalyzer::SwayAnalyzer(monitors::MonitorSet& monitorSet, SwayAnalyzerSettings settingsNew)
    : Algorithm(monitorSet), settings(std::move(settingsNew)) {
  // The member is validated because the parameter has been moved from by now.
  settings.Validate();
  detailsPrefix = "/Algorithms/Sway";
  for (const monitors::Location trunk : {monitors::LumbarSpine, monitors::Sternum}) {
    if (monitorSet.IncludesMonitorLocation(trunk)) {
      swayLocations.push_back(trunk);
    }
  }
}

void SwayAnalyzer::AddLocation(const monitors::Location& locationNew) {
  // A location listed twice would be analysed and written twice. Whether the recording has that
  // sensor is not checked here.
  if (std::find(swayLocations.begin(), swayLocations.end(), locationNew) == swayLocations.end()) {
    swayLocations.push_back(locationNew);
  }
}

void SwayAnalyzer::CheckRequirements() {
  std::vector<monitors::Requirement> requirements;
  // Sensors away from the trunk are included because disruption detection reads them.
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
  // This comes before the stages are set up, since with an empty list the per-location loops would
  // simply do nothing.
  AssertCondition(!swayLocations.empty(), kFunctionName, outputFile, detailsFile, NEEDED_SENSOR_MISSING,
                  "No sensors found for sway analysis.  Sway analysis requires at least one sensor at the lumbar "
                  "spine or sternum.");
  AnalysisStages stages(*this, kFunctionName, "sway", StageFailures::EveryFailureAsMessage);
  // Each location's metrics are written as soon as they are made.
  const auto forEachLocation = [&](const std::string& label, void (SwayAnalyzer::*calculate)()) {
    for (const monitors::Location swayLocation : swayLocations) {
      stages.Stage(label + " " + monitors::GetLocationString(swayLocation), [&] {
        // The metrics list is shared by all locations, so it is emptied first to keep the previous
        // location's values from being written again. The location must be set before the
        // calculation, which works on the current one.
        metrics.clear();
        location = swayLocation;
        (this->*calculate)();
        WriteMetricsToDetails("", false);
        WriteHaldenOutput();
      });
    }
  };
  // With two trunk sensors this makes seven stages: requirements, two legacy passes, disruptions,
  // angles and two metric passes. The last passes need the undisturbed samples and the angles, so
  // they cannot move ahead of those stages.
  stages.Run(settings, [&] {
    stages.Stage("Requirements", [&] { CheckRequirements(); });
    forEachLocation("Legacy Metrics", &SwayAnalyzer::CalculateLegacyMetrics);
    stages.Stage("Disruptions", [&] { DetectDisruptions(); });
    stages.Stage("Sway Angles", [&] { CalculateSwayAngles(); });
    forEachLocation("Sway Metrics", &SwayAnalyzer::CalculateMetrics);
  });
}

}  // namespace qumo
