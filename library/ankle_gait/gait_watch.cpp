/*
 * Builds the bout detector for a foot or an ankle pair and refuses unusable settings or recordings
 * while the object is being constructed. The shared constructor checks the settings first and then
 * converts those in seconds to sample counts. The constructors for feet and ankles next fill in
 * the locations, the details path and the rest limit, and only then check the recording, because
 * that check reads the locations.
 */
#include "ankle_gait/gait_watch.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "foundation/message.h"
#include "foundation/settings_check.h"
#include "recording/monitor_set.h"
#include "recording/requirement.h"

namespace qumo {

namespace {

constexpr double kGaitWatchSampleRate = 128.0;  // Hz
// The bout search moves sample indices (64-bit) by the margin; up to this
// many samples no index, a 32-bit count, can leave their range.
constexpr double kLargestMargin = 0x1p62;

monitors::Requirement GaitWatchRequirement(monitors::Location location) {
  return monitors::Requirement::At(location).Inertial().WithOrientation().WithRadio().StartTimeChecked().ExactRate(
      kGaitWatchSampleRate);
}

}  // namespace

// The order of the checks decides which setting is named when several are out of range. Zero is
// accepted where it just switches a limit off, as for the margin or the minimum lengths, but not
// for thresholds and cutoff frequencies.
void GaitWatchSettings::Validate() const {
  const SettingsCheck check("qumo::GaitWatchSettings::Validate()");
  check.Positive("stillAccelerationMin", stillAccelerationMin);
  check.Ordered("stillAccelerationMin", stillAccelerationMin, "stillAccelerationMax", stillAccelerationMax);
  check.Positive("transitionAccelerationMin", transitionAccelerationMin);
  check.Positive("transitionRotationRateMin", transitionRotationRateMin);
  check.Positive("cutoffFrequency", cutoffFrequency);
  check.NotNegative("minimumStepSpacing", minimumStepSpacing);
  check.Positive("boutGap", boutGap);
  check.NotNegative("minimumBoutDuration", minimumBoutDuration);
  check.NotNegative("boutMargin", boutMargin);
  check.Positive("stillActivityMax", stillActivityMax);
  check.Positive("activityHighPass", activityHighPass);
  check.Positive("activitySmoothing", activitySmoothing);
  check.NotNegative("stillMergeGap", stillMergeGap);
  check.NotNegative("minimumNonWear", minimumNonWear);
}

GaitWatchDerived GaitWatchDerived::Of(const GaitWatchSettings& settings, double effectiveSampleRate,
                                      double sampleRate) {
  GaitWatchDerived derived;
  derived.stillMergeGap = SamplesOf(settings.stillMergeGap, sampleRate, SampleRounding::None);
  derived.minimumNonWear = SamplesOf(settings.minimumNonWear, sampleRate, SampleRounding::None);
  // The negated form also catches NaN. Both stillness lengths are already set at this point, so
  // only the margin keeps its 0.
  if (!(std::isfinite(effectiveSampleRate) && effectiveSampleRate > 0.0)) {
    return derived;
  }
  // The default 5 s at 128 Hz gives 640 samples. The limit is tested before the cast, since
  // converting a double beyond the 64-bit range is undefined.
  const double margin = SamplesOf(settings.boutMargin, effectiveSampleRate, SampleRounding::HalfAway);
  SettingsCheck("qumo::GaitWatchDerived::Of()")
      .Holds(std::abs(margin) <= kLargestMargin, "boutMargin", settings.boutMargin, "a margin of at most 2^62 samples");
  derived.boutMargin = static_cast<std::int64_t>(margin);
  return derived;
}

GaitWatch::GaitWatch(monitors::MonitorSet& monitorSet, GaitWatchSettings settingsArg)
    : Algorithm(monitorSet), settings(std::move(settingsArg)) {
  settings.Validate();
  derived_ = GaitWatchDerived::Of(settings, monitorSet.effectiveSampleRate, monitorSet.sampleRate);
}

void GaitWatch::CheckPairRequirements() {
  std::vector<monitors::Requirement> requirements{GaitWatchRequirement(locations[0]),
                                                  GaitWatchRequirement(locations[1])};
  // The pair itself is skipped, so that a required sensor is not listed a second time as optional.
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
  // A virtual call made during construction runs this class's own version, even when the object
  // belongs to a class derived from it.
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
