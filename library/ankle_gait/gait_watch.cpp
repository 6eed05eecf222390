#include "ankle_gait/gait_watch.h"

#include <string>
#include <utility>
#include <vector>

#include "foundation/message.h"
#include "recording/monitor_set.h"
#include "recording/requirement.h"

namespace qumo {

namespace {

constexpr double kGaitWatchSampleRate = 128.0;  // Hz

monitors::Requirement GaitWatchRequirement(monitors::Location location) {
  return monitors::Requirement::At(location).Inertial().WithOrientation().WithRadio().StartTimeChecked().ExactRate(
      kGaitWatchSampleRate);
}

}  // namespace

void GaitWatchSettings::Validate() const {
  static const std::string kGaitWatchValidateName = "qumo::GaitWatchSettings::Validate()";
  const auto require = [](bool condition, const std::string& name) {
    if (!condition) {
      Raise(kGaitWatchValidateName, INVALID_ARGUMENT, "The gait bout setting " + name + " is out of range.");
    }
  };
  require(stillAccelerationMin > 0.0, "stillAccelerationMin");
  require(stillAccelerationMax > stillAccelerationMin, "stillAccelerationMax");
  require(transitionAccelerationMin > 0.0, "transitionAccelerationMin");
  require(transitionRotationRateMin > 0.0, "transitionRotationRateMin");
  require(cutoffFrequency > 0.0, "cutoffFrequency");
  require(minimumStepSpacing >= 0.0, "minimumStepSpacing");
  require(boutGap > 0.0, "boutGap");
  require(minimumBoutDuration >= 0.0, "minimumBoutDuration");
  require(boutMargin >= 0.0, "boutMargin");
  require(stillActivityMax > 0.0, "stillActivityMax");
  require(activityHighPass > 0.0, "activityHighPass");
  require(activitySmoothing > 0.0, "activitySmoothing");
  require(stillMergeGap >= 0.0, "stillMergeGap");
  require(minimumNonWear >= 0.0, "minimumNonWear");
}

GaitWatch::GaitWatch(monitors::MonitorSet& monitorSet, GaitWatchSettings settingsArg)
    : Algorithm(monitorSet), settings(std::move(settingsArg)) {
  settings.Validate();
}

void GaitWatch::CheckPairRequirements() {
  std::vector<monitors::Requirement> requirements{GaitWatchRequirement(locations[0]),
                                                  GaitWatchRequirement(locations[1])};
  for (monitors::Location location : monitorSet.GetLocations()) {
    if (location != locations[0] && location != locations[1]) {
      requirements.push_back(GaitWatchRequirement(location).Optional());
    }
  }
  monitorSet.CheckRequirements(requirements);
}

GaitWatchFeet::GaitWatchFeet(monitors::MonitorSet& monitorSet, GaitWatchSettings settingsArg)
    : GaitWatch(monitorSet, std::move(settingsArg)) {
  detailsPath = "/Algorithms/GaitWatch/Feet";
  locations = {monitors::LeftFoot, monitors::RightFoot};
  stillRotationRateMax = 0.85;
  CheckRequirements();
  detailsFileHandle = monitorSet.detailsFile;
}

void GaitWatchFeet::CheckRequirements() { CheckPairRequirements(); }

GaitWatchAnkles::GaitWatchAnkles(monitors::MonitorSet& monitorSet, GaitWatchSettings settingsArg)
    : GaitWatch(monitorSet, std::move(settingsArg)) {
  detailsPath = "/Algorithms/GaitWatch/Ankles";
  locations = {monitors::LeftAnkle, monitors::RightAnkle};
  stillRotationRateMax = 1.5;
  CheckRequirements();
  detailsFileHandle = monitorSet.detailsFile;
}

void GaitWatchAnkles::CheckRequirements() { CheckPairRequirements(); }

}  // namespace qumo
