#include "gait/gait_track.h"

#include <cmath>
#include <limits>
#include <string>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/units.h"
#include "recording/monitor_set.h"
#include "recording/requirement.h"

namespace qumo::gt {

namespace parameters {
const arma::vec gravityVector = {0.0, 0.0, kGravity};
}  // namespace parameters

namespace {

// Both feet: accelerometer, gyroscope and orientation, radio-synchronised,
// sampled at exactly 128 Hz.
monitors::Requirement FootSensorRequirement(monitors::Location location) {
  monitors::Requirement requirement;
  requirement.optional = false;
  requirement.location = location;
  requirement.accelerometer = true;
  requirement.gyroscope = true;
  requirement.magnetometer = false;
  requirement.orientation = true;
  requirement.radio = true;
  requirement.startTimeCheck = false;
  requirement.exactSampleRate = true;
  requirement.sampleRate = 128.0;
  requirement.sampleRateRange = false;
  return requirement;
}

std::vector<monitors::Requirement> FootRequirements(bool withLumbarSpine) {
  std::vector<monitors::Requirement> requirements = {FootSensorRequirement(monitors::LeftFoot),
                                                     FootSensorRequirement(monitors::RightFoot)};
  if (withLumbarSpine) {
    requirements.push_back(FootSensorRequirement(monitors::LumbarSpine));
  }
  return requirements;
}

}  // namespace

void GaitTrackSettings::Validate() const {
  static const std::string kFunctionName = "qumo::gt::GaitTrackSettings::Validate()";
  const auto refuse = [](const std::string& name, const std::string& rule) {
    Raise(kFunctionName, INVALID_ARGUMENT, "The gait setting " + name + " must be " + rule + ".");
  };
  const auto positive = [&](const std::string& name, double value) {
    if (!(std::isfinite(value) && value > 0.0)) refuse(name, "finite and positive");
  };
  const auto notNegative = [&](const std::string& name, double value) {
    if (!(std::isfinite(value) && value >= 0.0)) refuse(name, "finite and not negative");
  };
  const auto finite = [&](const std::string& name, double value) {
    if (!std::isfinite(value)) refuse(name, "finite");
  };
  const auto ordered = [&](const std::string& lowerName, double lower, const std::string& upperName, double upper) {
    if (!(lower < upper)) refuse(lowerName, "below " + upperName);
  };
  const auto adaptive = [&](const std::string& name, const AdaptiveThreshold& t) {
    positive(name + ".lower", t.lower);
    positive(name + ".share", t.share);
    if (!(t.lower <= t.defaultValue && t.defaultValue <= t.upper)) {
      refuse(name + ".defaultValue", "between its lower and upper limits");
    }
  };

  positive("minimumDuration", minimumDuration);
  finite("earthsField", earthsField);
  for (std::size_t k = 0; k < initialStepAttempts.size(); ++k) {
    const std::string name = "initialStepAttempts[" + std::to_string(k) + "]";
    positive(name + ".transitionRotationRateMin", initialStepAttempts[k].transitionRotationRateMin);
    finite(name + ".transitionAccelerationMin", initialStepAttempts[k].transitionAccelerationMin);
    positive(name + ".stillRotationRateMax", initialStepAttempts[k].stillRotationRateMax);
    ordered("initialStillAccelerationMin", initialStillAccelerationMin, name + ".stillAccelerationMax",
            initialStepAttempts[k].stillAccelerationMax);
  }
  notNegative("initialStillAccelerationMin", initialStillAccelerationMin);
  positive("initialStepGapMin", initialStepGapMin);
  positive("secondsPerExpectedStep", secondsPerExpectedStep);
  if (stepsPerFootMin < 2) refuse("stepsPerFootMin", "at least 2");

  finite("templateErrorThreshold", templateErrorThreshold);
  finite("templateErrorMax", templateErrorMax);
  finite("templateErrorRise", templateErrorRise);
  positive("stepDurationMin", stepDurationMin);
  ordered("stepDurationMin", stepDurationMin, "stepDurationMax", stepDurationMax);
  positive("stepDurationDefault", stepDurationDefault);
  notNegative("shiftMargin", shiftMargin);
  positive("windowHalfWidth", windowHalfWidth);
  positive("neighbourhood", neighbourhood);
  positive("gap", gap);
  positive("gapSearch", gapSearch);
  positive("magnitudeCutoff", magnitudeCutoff);
  notNegative("steppingRotationRate", steppingRotationRate);
  if (templateIterations < 1) refuse("templateIterations", "at least 1");

  notNegative("stillAccelerationMin", stillAccelerationMin);
  ordered("stillAccelerationMin", stillAccelerationMin, "stillAccelerationMax", stillAccelerationMax);
  positive("sigmaRotationMax", sigmaRotationMax);
  notNegative("dwellDurationMin", dwellDurationMin);
  positive("exclusionInterval", exclusionInterval);
  positive("stanceSmoothingCutoff", stanceSmoothingCutoff);
  positive("stanceSpreadCutoff", stanceSpreadCutoff);
  positive("edgeCutoff", edgeCutoff);
  notNegative("longStillDuration", longStillDuration);
  adaptive("stillRotation", stillRotation);
  adaptive("sigmaAcceleration", sigmaAcceleration);

  notNegative("stillDurationMin", stillDurationMin);
  notNegative("transitionDurationMin", transitionDurationMin);
  ordered("transitionDurationMin", transitionDurationMin, "transitionDurationMax", transitionDurationMax);
  notNegative("leftToRightMin", leftToRightMin);
  ordered("leftToRightMin", leftToRightMin, "leftToRightMax", leftToRightMax);

  positive("meanSquareCutoff", meanSquareCutoff);
  positive("orientationSpreadCutoff", orientationSpreadCutoff);
  positive("swingVarianceGain", swingVarianceGain);
  positive("stanceVariance", stanceVariance);
  positive("forwardInitialVariance", forwardInitialVariance);
  positive("processNoiseAtReferenceRate", processNoiseAtReferenceRate);
  positive("processNoiseReferenceRate", processNoiseReferenceRate);

  if (!(burstFraction > 0.0 && burstFraction < 0.5)) refuse("burstFraction", "above 0 and below 0.5");
  notNegative("burstMargin", burstMargin);
  notNegative("stoppedSpeed", stoppedSpeed);
  finite("fadedDeceleration", fadedDeceleration);

  positive("heightChangeMax", heightChangeMax);
  notNegative("displacementMin", displacementMin);
  ordered("displacementMin", displacementMin, "displacementMax", displacementMax);
  positive("bankChangeMax", bankChangeMax);
  positive("elevationChangeMax", elevationChangeMax);
  positive("headingChangeMax", headingChangeMax);
  finite("toeOutMin", toeOutMin);
  ordered("toeOutMin", toeOutMin, "toeOutMax", toeOutMax);

  notNegative("swingPartMin", swingPartMin);
  ordered("swingPartMin", swingPartMin, "swingPartMax", swingPartMax);
  notNegative("stanceMin", stanceMin);
  ordered("stanceMin", stanceMin, "stanceMax", stanceMax);

  if (!(excessiveTurningFraction >= 0.0 && excessiveTurningFraction <= 1.0)) {
    refuse("excessiveTurningFraction", "between 0 and 1");
  }
}

GaitTrack::GaitTrack(monitors::MonitorSet& monitorSet)
    : Algorithm(monitorSet), sampleRate(std::numeric_limits<double>::quiet_NaN()) {
  static const std::string kFunctionName = "qumo::gt::GaitTrack::GaitTrack(qumo::monitors::MonitorSet &monitorSet)";
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  detailsPrefix = "/Algorithms/Gait";
  feet.resize(nFeet);
  feet[0].location = monitors::LeftFoot;
  feet[1].location = monitors::RightFoot;
  CheckRequirements();
  QUMO_LOG_INFO << "Leaving " << kFunctionName;
}

GaitTrack::~GaitTrack() = default;

void GaitTrack::CheckRequirements() {
  static const std::string kFunctionName = "qumo::gt::GaitTrack::CheckRequirements()";
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  monitorSet.CheckRequirements(FootRequirements(false));
  QUMO_LOG_INFO << "Leaving " << kFunctionName;
}

void GaitTrack::SetTurnEpochDays(const arma::mat& turnEpochDaysNew) {
  static const std::string kFunctionName = "qumo::gt::GaitTrack::SetTurnEpochDays(const arma::mat &turnEpochDaysNew)";
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  if (turnEpochDaysNew.is_empty()) {
    QUMO_LOG_INFO << "Leaving " << kFunctionName;
    return;
  }
  // Later stages compare and average these values, so a row must be a
  // finite interval whose end is not before its start.
  const bool wellFormed = turnEpochDaysNew.n_cols == 2 && turnEpochDaysNew.is_finite() &&
                          arma::all(turnEpochDaysNew.col(1) >= turnEpochDaysNew.col(0));
  if (!wellFormed) {
    Message refusal(INVALID_OBJECT);
    refusal.origination = kFunctionName;
    refusal.WriteToHDF(detailsFile);
    refusal.WriteToHDF(outputFile);
    QUMO_LOG_INFO << "Leaving " << kFunctionName;
    return;
  }
  try {
    monitorSet.CheckRequirements(FootRequirements(true));
  } catch (Message& failure) {
    failure.WriteToHDF(detailsFile);
    failure.WriteToHDF(outputFile);
    QUMO_LOG_ERROR << "Turns were detected from the lumbar spine sensor, but the sensor was not synchronized with "
                      "the foot sensors. The turns will not be included in the analysis.";
    QUMO_LOG_INFO << "Leaving " << kFunctionName;
    return;
  }
  turnEpochDays = turnEpochDaysNew;
  QUMO_LOG_INFO << "Leaving " << kFunctionName;
}

}  // namespace qumo::gt

template std::vector<qumo::gt::Stride> qumo::ExtractValid<qumo::gt::Stride>(const std::vector<qumo::gt::Stride>&,
                                                                            const std::vector<bool>&);
