/*
 * Controls an actigraphy run from settings check to written results. The constructor refuses
 * invalid settings and leaves the location Unknown, so SetLocation has to choose a sensor before
 * Analyze is called. Analyze then runs the stages in a fixed order; they pass their results on
 * through the object's members, so a stage may only move if the series it reads are still filled
 * before it.
 */
#include "passive/actigraphy.h"

#include <cmath>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "foundation/settings_check.h"
#include "metrics/analysis_stages.h"
#include "recording/monitor_set.h"
#include "recording/requirement.h"

namespace qumo {

void ActigraphySettings::Validate() const {
  const SettingsCheck check("qumo::ActigraphySettings::Validate()");
  check.Positive("minimumSampleRate", minimumSampleRate);
  check.Finite("maximumSampleRate", maximumSampleRate);
  // Together with the positive minimum this also keeps the maximum above zero, which is why that
  // one is only checked for being finite.
  check.NotAbove("minimumSampleRate", minimumSampleRate, "maximumSampleRate", maximumSampleRate);
  check.Positive("countFilterGain", countFilterGain);
  check.Positive("clipLevel", clipLevel);
  // Zero is allowed and means that no filtered value is dropped for being too small.
  check.NotNegative("deadBand", deadBand);
  check.Positive("countQuantum", countQuantum);
  check.AtLeast("wearSpikeWindow", wearSpikeWindow, 1);
  check.AtLeast("wearHalfWindow", wearHalfWindow, 1);
  check.Finite("stepPeakThreshold", stepPeakThreshold);
  check.AtLeast("stepPeakHalfWindow", stepPeakHalfWindow, 1);
  check.Ordered("stepShortestPeriod", stepShortestPeriod, "stepLongestPeriod", stepLongestPeriod);
  check.Positive("stepSimilarityLimit", stepSimilarityLimit);
  check.NotNegative("stepContinuityVariance", stepContinuityVariance);
  // Must not be zero because minute counts are divided by it: with 100 and a cap of 300, 20000
  // counts enter as 200 and 50000 as 300.
  check.Positive("sleepCountDivisor", sleepCountDivisor);
  check.Positive("sleepCountCap", sleepCountCap);
  check.AtLeast("sleepSearchMinutes", sleepSearchMinutes, 1);
  check.AtLeast("sleepOnsetMinutes", sleepOnsetMinutes, 1);
  check.AtLeast("sleepEndMinutes", sleepEndMinutes, 1);
  // Both limits are inclusive, so equal values still accept periods of exactly that length.
  check.NotAbove("sleepShortestPeriod", sleepShortestPeriod, "sleepLongestPeriod", sleepLongestPeriod);
}

Actigraphy::Actigraphy(monitors::MonitorSet& monitorSetNew, ActigraphySettings settingsNew)
    : Algorithm(monitorSetNew), settings(settingsNew) {
  settings.Validate();
  detailsPrefix = "/Algorithms/Actigraphy";
  location = monitors::Unknown;
}

void Actigraphy::SetLocation(const monitors::Location& locationNew) {
  static const std::string kActigraphyLocationName =
      "qumo::Actigraphy::SetLocation(const monitors::Location &locationNew)";
  const ScopedLog scope(kActigraphyLocationName);
  if (locationNew != monitors::LeftWrist && locationNew != monitors::RightWrist &&
      locationNew != monitors::LumbarSpine) {
    Message message(NEEDED_SENSOR_MISSING);
    message.origination = kActigraphyLocationName;
    message.specificMessage = "Tried to perform actigraphy analysis on an unsupported sensor location " +
                              monitors::GetLocationString(locationNew) +
                              ". Actigraphy is only currently supported on wrist sensors.";
    message.LogError();
    throw message;
  }
  // Stored first because CheckRequirements reads the member to know which sensor to ask for.
  location = locationNew;
  CheckRequirements();
}

void Actigraphy::CheckRequirements() {
  const ScopedLog scope("qumo::Actigraphy::CheckRequirements()");
  monitors::Requirement requirement = monitors::Requirement::At(location).StartTimeChecked().RateWithin(
      settings.minimumSampleRate, settings.maximumSampleRate);
  requirement.accelerometer = true;
  monitorSet.CheckRequirements({requirement});
}

void Actigraphy::Analyze() {
  AnalysisStages stages(*this, "qumo::Actigraphy::Analyze()", "actigraphy", StageFailures::MessagesOnly);
  stages.Run(settings, [&] {
    // First, because the minute and 5-second sums are built from these one-second counts.
    stages.Stage("qumo::Actigraphy::CalculateCounts()", [&] { CalculateCounts(); });
    stages.Stage("qumo::Actigraphy::CalculateMinuteCounts()", [&] { CalculateMinuteCounts(); });
    // Sleep and wear time both work on the minute counts, so they follow that stage.
    stages.Stage("qumo::Actigraphy::DetectSleep()", [&] { DetectSleep(); });
    stages.Stage("qumo::Actigraphy::CalculateWeartime()", [&] { CalculateWeartime(); });
    stages.Stage("qumo::Actigraphy::DetectSteps()", [&] { DetectSteps(); });
    // The intervals index the one-second, minute and 5-second series, so all three must exist by
    // now.
    stages.Stage("qumo::Actigraphy::FindDayIntervals()", [&] { FindDayIntervals(); });
    stages.Stage("qumo::Actigraphy::FindHourIntervals()", [&] { FindHourIntervals(); });
    // The metrics of an earlier location are gone from here on.
    metrics.clear();
    // Both metric stages append to the same list, so it has to be emptied before this one and not
    // between them.
    stages.Stage("qumo::Actigraphy::CalculateMetrics()", [&] { CalculateMetrics(); });
    stages.Stage("qumo::Actigraphy::CalculateSleepMetrics()", [&] { CalculateSleepMetrics(); });
    // Writing comes last, when the list holds the metrics of both stages.
    WriteMetricsToDetails("", false);
    WriteHaldenOutput();
  });
}

}  // namespace qumo
