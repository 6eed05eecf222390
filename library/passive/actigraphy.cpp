#include "passive/actigraphy.h"

#include <cmath>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "metrics/analysis_stages.h"
#include "recording/monitor_set.h"
#include "recording/requirement.h"

namespace qumo {

void ActigraphySettings::Validate() const {
  static const std::string kActigraphySettingsName = "qumo::ActigraphySettings::Validate()";
  const auto require = [](bool condition, const std::string& name) {
    if (!condition) {
      Raise(kActigraphySettingsName, INVALID_ARGUMENT, "The actigraphy setting " + name + " is out of range.");
    }
  };
  require(std::isfinite(minimumSampleRate) && minimumSampleRate > 0.0, "minimumSampleRate");
  require(std::isfinite(maximumSampleRate) && maximumSampleRate >= minimumSampleRate, "maximumSampleRate");
  require(std::isfinite(countFilterGain) && countFilterGain > 0.0, "countFilterGain");
  require(std::isfinite(clipLevel) && clipLevel > 0.0, "clipLevel");
  require(std::isfinite(deadBand) && deadBand >= 0.0, "deadBand");
  require(std::isfinite(countQuantum) && countQuantum > 0.0, "countQuantum");
  require(wearSpikeWindow > 0, "wearSpikeWindow");
  require(wearHalfWindow > 0, "wearHalfWindow");
  require(std::isfinite(stepPeakThreshold), "stepPeakThreshold");
  require(stepPeakHalfWindow > 0, "stepPeakHalfWindow");
  require(stepLongestPeriod > stepShortestPeriod, "stepLongestPeriod");
  require(std::isfinite(stepSimilarityLimit) && stepSimilarityLimit > 0.0, "stepSimilarityLimit");
  require(std::isfinite(stepContinuityVariance) && stepContinuityVariance >= 0.0, "stepContinuityVariance");
  require(std::isfinite(sleepCountDivisor) && sleepCountDivisor > 0.0, "sleepCountDivisor");
  require(std::isfinite(sleepCountCap) && sleepCountCap > 0.0, "sleepCountCap");
  require(sleepSearchMinutes > 0, "sleepSearchMinutes");
  require(sleepOnsetMinutes > 0, "sleepOnsetMinutes");
  require(sleepEndMinutes > 0, "sleepEndMinutes");
  require(sleepLongestPeriod >= sleepShortestPeriod, "sleepLongestPeriod");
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
  stages.Run([&] {
    stages.Stage("qumo::Actigraphy::CalculateCounts()", [&] { CalculateCounts(); });
    stages.Stage("qumo::Actigraphy::CalculateMinuteCounts()", [&] { CalculateMinuteCounts(); });
    stages.Stage("qumo::Actigraphy::DetectSleep()", [&] { DetectSleep(); });
    stages.Stage("qumo::Actigraphy::CalculateWeartime()", [&] { CalculateWeartime(); });
    stages.Stage("qumo::Actigraphy::DetectSteps()", [&] { DetectSteps(); });
    stages.Stage("qumo::Actigraphy::FindDayIntervals()", [&] { FindDayIntervals(); });
    stages.Stage("qumo::Actigraphy::FindHourIntervals()", [&] { FindHourIntervals(); });
    // The metrics of an earlier location are gone from here on.
    metrics.clear();
    stages.Stage("qumo::Actigraphy::CalculateMetrics()", [&] { CalculateMetrics(); });
    stages.Stage("qumo::Actigraphy::CalculateSleepMetrics()", [&] { CalculateSleepMetrics(); });
    WriteMetricsToDetails("", false);
    WriteHaldenOutput();
  });
}

}  // namespace qumo
