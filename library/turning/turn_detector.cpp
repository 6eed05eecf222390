// The heading-rate turn detector: set-up, requirements and the run order.
#include "turning/turn_detector.h"

#include <cmath>
#include <string>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "foundation/settings_check.h"
#include "metrics/analysis_stages.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

// Callers choose the location, whether it may be absent and whether radio is demanded; the three
// signals and the 100 to 128 sample rate range are the same for feet and trunk.
monitors::Requirement TurnRequirement(monitors::Location location, bool optional, bool radio) {
  monitors::Requirement requirement;
  requirement.optional = optional;
  requirement.location = location;
  requirement.accelerometer = true;
  requirement.gyroscope = true;
  requirement.orientation = true;
  requirement.radio = radio;
  requirement.sampleRateRange = true;
  requirement.minSampleRate = 100.0;
  requirement.maxSampleRate = 128.0;
  return requirement;
}

}  // namespace

void TurnDetectorSettings::Validate() const {
  const SettingsCheck check("qumo::TurnDetectorSettings::Validate()");
  check.Positive("minimumDuration", minimumDuration);
  check.Positive("smoothingCutoff", smoothingCutoff);
  check.Positive("edgeCutoff", edgeCutoff);
  // Zero is allowed and turns the stillness test off, because a standard deviation is not below 0.
  check.NotNegative("stillSensorDeviation", stillSensorDeviation);
  check.Positive("biasLimit", biasLimit);
  check.Positive("peakThreshold", peakThreshold);
  check.Positive("edgeThreshold", edgeThreshold);
  check.Positive("expandThreshold", expandThreshold);
  check.Positive("contractThreshold", contractThreshold);
  check.NotNegative("turnAngleMinimum", turnAngleMinimum);
  check.NotNegative("dipDepth", dipDepth);
  check.NotNegative("maximumMergeGap", maximumMergeGap);
  check.Positive("targetTurn", targetTurn);
  check.NotNegative("mergeCriteriaGap", mergeCriteriaGap);
  check.NotNegative("stepWindow", stepWindow);
}

TurnDetector::TurnDetector(monitors::MonitorSet& monitorSetNew, TurnDetectorSettings settingsNew)
    : Algorithm(monitorSetNew), settings_(settingsNew) {
  const std::string name = "qumo::TurnDetector::TurnDetector(monitors::MonitorSet &monitorSetNew)";
  const ScopedLog log(name);
  settings_.Validate();
  // Checked whatever SetLocations chooses later: the detector cannot be built without a lumbar
  // gyroscope, even to run on other sensors.
  if (!monitorSet.IncludesSensor(monitors::LumbarSpine, monitors::Gyroscope)) {
    Raise(name, outputFile, detailsFile, MISSING_LUMBAR_FOR_TURN_DETECTION,
          "The recording does not contain a lumbar sensor. Turn detection will not be performed.");
  }
  // The heading-rate stages write their signals under this path, so it is set before a stage can
  // run.
  detailsPrefix = "/Algorithms/Turns";
  // At this point the list holds the default lumbar sensor and there are no step times, so a
  // single mandatory entry without radio is checked.
  CheckRequirements();
}

void TurnDetector::SetLocations(const std::vector<monitors::Location>& locationsNew) {
  const std::string name =
      "qumo::TurnDetector::SetLocations(const std::vector<qumo::monitors::Location> &locationsNew)";
  const ScopedLog log(name);
  for (const monitors::Location location : locationsNew) {
    if (!monitorSet.IncludesMonitorLocation(location)) {
      Raise(name, INVALID_ARGUMENT,
            "The recording does not contain the requested sensor location of " + monitors::GetLocationString(location));
    }
  }
  // Reached only when the whole list has passed, but stored before the requirement check, so a
  // failure in that check leaves the new list in place.
  locations = locationsNew;
  CheckRequirements();
}

void TurnDetector::SetStepEpochDays(const arma::vec& steps) {
  const std::string name = "qumo::TurnDetector::SetStepEpochDays(const arma::vec &steps)";
  const ScopedLog log(name);
  if (steps.is_empty()) {
    return;
  }
  // Tested before the sort, which has no order for NaN, and before the member is touched.
  if (steps.has_nan()) {
    Raise(name, INVALID_ARGUMENT, "The step epoch days contain a value that is not a number.");
  }
  stepEpochDays = arma::sort(steps);
  // The stored step times make this check include the feet, so it has to follow the assignment and
  // precede the question of which locations are valid.
  CheckRequirements();
  const std::set<monitors::Location> valid = monitorSet.GetValidLocations();
  stepMetricsAvailable = valid.count(monitors::LeftFoot) > 0 && valid.count(monitors::RightFoot) > 0;
  if (!stepMetricsAvailable) {
    QUMO_LOG_DEBUG << "Both feet are not available in the recording. Turn metrics that need step timing will not be "
                      "calculated.";
  }
}

// Builds the list from the current locations and step times, which is why both setters call it
// after storing their values.
void TurnDetector::CheckRequirements() {
  const std::string name = "qumo::TurnDetector::CheckRequirements()";
  const ScopedLog log(name);
  if (locations.empty()) {
    Raise(name, NEEDED_SENSOR_MISSING, "No sensors found for turn detection");
  }
  // Radio is demanded once more than one sensor is involved. Lumbar alone goes without it; lumbar
  // with step times needs it on all three entries, since the feet are then compared with the trunk
  // in time.
  const bool severalLocations = locations.size() > 1;
  std::vector<monitors::Requirement> requirements;
  if (!stepEpochDays.is_empty()) {
    requirements.push_back(TurnRequirement(monitors::LeftFoot, true, true));
    requirements.push_back(TurnRequirement(monitors::RightFoot, true, true));
  }
  for (const monitors::Location location : locations) {
    requirements.push_back(TurnRequirement(location, false, severalLocations || !stepEpochDays.is_empty()));
  }
  try {
    monitorSet.CheckRequirements(requirements);
  } catch (const Message& message) {
    QUMO_LOG_DEBUG << "Caught exception checking turn requirements: " << message.genericMessage;
    // For lumbar with step times, the first list holds both feet and lumbar, all with radio, and
    // the second holds lumbar alone without it. Two trunk locations keep the radio demand in both
    // lists.
    requirements.clear();
    for (const monitors::Location location : locations) {
      requirements.push_back(TurnRequirement(location, false, severalLocations));
    }
    // Outside the try block, so a second failure reaches the caller.
    monitorSet.CheckRequirements(requirements);
  }
}

void TurnDetector::DetectTurns() {
  const ScopedLog log("qumo::TurnDetector::DetectTurns()");
  if (locations.empty()) {
    QUMO_LOG_WARNING << "No monitors found that could be used for turn detection";
    return;
  }
  // Both lists are emptied before the stages run, so turns from an earlier run do not survive a
  // detection that stops early.
  turns.clear();
  turns180.clear();
  AnalysisStages stages(*this, "qumo::TurnDetector::DetectTurns()", "", StageFailures::MessagesOnly);
  stages.Run(settings_, [&] {
    stages.Stage("Heading rotation rates", [&] { CalculateHeadingRotationRates(); });
    // Needs the rate from the stage before. With the default settings a 2 s recording leaves the
    // smoothed copies empty here, while the yaw stage still integrates the raw rate.
    stages.Stage("Low-pass heading rates", [&] { LowpassFilterRotationalRate(); });
    stages.Stage("Unwrapped yaw", [&] { EstimateYawUnwrapped(); });
    stages.Stage("Turns", [&] { FindTurns(); });
  });
  // Called after the detection stages have finished; it finds the heading rate filled and goes
  // straight to the measures.
  Analyze();
}

void TurnDetector::Analyze() {
  const ScopedLog log("qumo::TurnDetector::Analyze()");
  if (locations.empty()) {
    QUMO_LOG_INFO << "No monitors found for turn detection. Not doing anything.";
    return;
  }
  AnalysisStages stages(*this, "qumo::TurnDetector::Analyze()", "", StageFailures::MessagesOnly);
  stages.Run(settings_, [&] {
    // An empty heading rate stands for "not detected yet". Once it is filled, a call after
    // SetStepEpochDays measures the existing turns again, and a change of locations affects
    // detection only through DetectTurns.
    if (headingRotationRate.is_empty()) {
      turns.clear();
      turns180.clear();
      stages.Stage("Heading rotation rates", [&] { CalculateHeadingRotationRates(); });
      stages.Stage("Low-pass heading rates", [&] { LowpassFilterRotationalRate(); });
      stages.Stage("Unwrapped yaw", [&] { EstimateYawUnwrapped(); });
      stages.Stage("Turns", [&] { FindTurns(); });
    }
    // Emptied on each call, so repeating the analysis with step times does not add to the values
    // of the previous one.
    metrics.clear();
    // Measures come before collection, and collection before the two writes, which report what was
    // gathered.
    stages.Stage("Turn measures", [&] { CalculateMetrics(); });
    stages.Stage("Turn metrics", [&] { CollectMetrics(); });
    WriteMetricsToDetails("", false);
    WriteHaldenOutput();
  });
}

// Reads the turns as detected, not the list merged toward 180 degrees. Column 0 holds starts and
// column 1 ends, in the order of the list.
arma::mat TurnDetector::GetTurnEpochDays() const {
  arma::mat days(turns.size(), 2);
  for (std::size_t i = 0; i < turns.size(); ++i) {
    days(i, 0) = turns[i].epochDayStart;
    days(i, 1) = turns[i].epochDayEnd;
  }
  return days;
}

}  // namespace qumo
