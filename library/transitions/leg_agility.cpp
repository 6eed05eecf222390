/*
 * Sets up and drives the leg-agility analysis of one foot at a time. Settings are checked at
 * construction, SetLocation picks the foot, and Analyze runs the stages in a fixed order, because
 * each stage works on members that earlier ones filled. The chosen location also decides which
 * sensor is required and where the signals are written.
 */
#include "transitions/leg_agility.h"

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

void LegAgilitySettings::Validate() const {
  const SettingsCheck check("qumo::LegAgilitySettings::Validate()");
  check.Positive("sampleRate", sampleRate);
  check.Positive("integrationCutoff", integrationCutoff);
  check.Positive("smoothingStep", smoothingStep);
  check.AtLeast("smoothingPassesAtMost", smoothingPassesAtMost, 1);
  // With the defaults the lowest cut-off is 12.5 - 23 * 0.5 = 1.0 Hz, which passes; 25 passes
  // would reach 0 and be refused.
  check.Finite("smoothingStartCutoff", smoothingStartCutoff);
  // The lowest smoothing cut-off must stay positive.
  check.Holds(smoothingStartCutoff - smoothingPassesAtMost * smoothingStep > 0.0, "smoothingStartCutoff",
              smoothingStartCutoff, "above smoothingPassesAtMost times smoothingStep");
  check.Positive("smoothingSpreadRatio", smoothingSpreadRatio);
  check.AtMost("smoothingSpreadRatio", smoothingSpreadRatio, 1.0);
  check.NotNegative("rateThreshold", rateThreshold);
  check.Positive("intervalOutlierFactor", intervalOutlierFactor);
}

LegAgility::LegAgility(monitors::MonitorSet& monitorSet, LegAgilitySettings settingsNew)
    : Algorithm(monitorSet), settings(std::move(settingsNew)) {
  // Checks the member, as the parameter has already been moved from.
  settings.Validate();
  location = monitors::Unknown;
  detailsPrefix = "/Algorithms/Leg Agility";
}

// Changes nothing but the location, so the previous foot's signals and metrics stay in the members
// until the next Analyze.
void LegAgility::SetLocation(const monitors::Location& locationNew) {
  static const std::string kLegAgilitySetLocationName =
      "qumo::LegAgility::SetLocation(const monitors::Location &locationNew)";
  const ScopedLog log(kLegAgilitySetLocationName);
  if (locationNew != monitors::LeftFoot && locationNew != monitors::RightFoot) {
    Raise(kLegAgilitySetLocationName, NEEDED_SENSOR_MISSING,
          "Tried to perform leg agility analysis on an unsupported sensor location " +
              monitors::GetLocationString(locationNew) +
              ". Leg agility analysis is only currently supported on sensors located on the feet.");
  }
  location = locationNew;
}

// Built from the current location and settings, so SetLocation has to come first.
void LegAgility::CheckRequirements() {
  monitors::Requirement requirement = monitors::Requirement::At(location);
  requirement.accelerometer = true;
  requirement.gyroscope = true;
  requirement.orientation = true;
  requirement.exactSampleRate = true;
  requirement.sampleRate = settings.sampleRate;
  monitorSet.CheckRequirements({requirement});
}

void LegAgility::Analyze() {
  // No status attributes: both feet share the analyser's details prefix.
  AnalysisStages stages(*this, "qumo::LegAgility::Analyze()", "", StageFailures::MessagesOnly);
  stages.Run(settings, [&] {
    stages.Stage("qumo::LegAgility::CheckRequirements()", [&] { CheckRequirements(); });
    stages.Stage("qumo::LegAgility::CalculateTranslation()", [&] { CalculateTranslation(); });
    stages.Stage("qumo::LegAgility::SmoothVelocity()", [&] { SmoothVelocity(); });
    stages.Stage("qumo::LegAgility::FindRateExtrema()", [&] { FindRateExtrema(); });
    stages.Stage("qumo::LegAgility::FindHeightExtrema()", [&] { FindHeightExtrema(); });
    stages.Stage("qumo::LegAgility::CalculateMetrics()", [&] { CalculateMetrics(); });
    // Runs after CalculateMetrics has replaced the metric list; any earlier, the previous foot's
    // metrics would be written for this one.
    stages.Stage("Write Metrics", [&] {
      WriteMetricsToDetails("", false);
      WriteHaldenOutput();
    });
  });
}

// The path is formed from the location at each call, which keeps the feet's signals apart although
// they share the prefix.
DetailsGroup LegAgility::SignalsGroup() const {
  return DetailsGroup(detailsFile, detailsPrefix + "/" + monitors::GetLocationString(location) + "/Signals");
}

}  // namespace qumo
