/*
 * Prepares a gait run: it states which sensors a recording needs, checks the tuning settings,
 * converts some of them to samples and radians, and builds the analyser with its two feet. The
 * constructor demands the foot sensors and fails without them. The lumbar sensor is demanded only
 * once turns are handed in, and its failure costs the turns, not the analysis. Settings are to be
 * validated before they are converted, because the conversion itself looks only at the rate and
 * the size of the counts.
 */
#include "gait/gait_track.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "foundation/settings_check.h"
#include "foundation/units.h"
#include "recording/monitor_set.h"
#include "recording/requirement.h"

namespace qumo::gt {

namespace parameters {
const arma::vec& GravityVector() {
  static const arma::vec gravity = {0.0, 0.0, kGravity};
  return gravity;
}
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

// The lumbar sensor is held to the same demands as a foot, including 128 Hz and radio
// synchronisation, so that turn times can be compared with step times.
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
  // The checks follow the order of the stages and the first failure ends the call, so a record
  // with several bad values reports only the earliest.
  const SettingsCheck check("qumo::gt::GaitTrackSettings::Validate()");
  // An adaptive threshold: positive limit and share, its start between its
  // limits.
  const auto adaptive = [&](const std::string& name, const AdaptiveThreshold& t) {
    check.Positive(name + ".lower", t.lower);
    check.Positive(name + ".share", t.share);
    // The upper limit needs no check of its own: it must lie at or above a default that is itself
    // no less than a positive lower limit. For stillRotation that is 0.35, 1.5, 3.5.
    check.Within(name + ".defaultValue", t.defaultValue, t.lower, t.upper);
  };

  check.Positive("minimumDuration", minimumDuration);
  check.Finite("earthsField", earthsField);
  for (std::size_t k = 0; k < initialStepAttempts.size(); ++k) {
    // The index goes into the name, so a refusal can point to
    // initialStepAttempts[1].stillRotationRateMax and not just to the list.
    const std::string name = "initialStepAttempts[" + std::to_string(k) + "]";
    check.Positive(name + ".transitionRotationRateMin", initialStepAttempts[k].transitionRotationRateMin);
    check.Finite(name + ".transitionAccelerationMin", initialStepAttempts[k].transitionAccelerationMin);
    check.Positive(name + ".stillRotationRateMax", initialStepAttempts[k].stillRotationRateMax);
    // All attempts share one floor, so each ceiling is compared with it. The strictest attempt
    // leaves the narrowest band, 9.414336 to 10.591128 m/s2; a ceiling below the floor would let
    // no sample count as still.
    check.Ordered("initialStillAccelerationMin", initialStillAccelerationMin, name + ".stillAccelerationMax",
                  initialStepAttempts[k].stillAccelerationMax);
  }
  check.NotNegative("initialStillAccelerationMin", initialStillAccelerationMin);
  check.Positive("initialStepGapMin", initialStepGapMin);
  check.Positive("secondsPerExpectedStep", secondsPerExpectedStep);
  // An interval between steps takes two of them, and the merge and gap distances are shares of the
  // median step interval.
  check.AtLeast("stepsPerFootMin", stepsPerFootMin, 2);

  check.Finite("templateErrorThreshold", templateErrorThreshold);
  check.Finite("templateErrorMax", templateErrorMax);
  check.Finite("templateErrorRise", templateErrorRise);
  check.Positive("stepDurationMin", stepDurationMin);
  // Together with the check above, this makes the maximum positive too. The same pairing of a
  // lower bound with an ordering covers the other ranges below.
  check.Ordered("stepDurationMin", stepDurationMin, "stepDurationMax", stepDurationMax);
  check.Positive("stepDurationDefault", stepDurationDefault);
  check.NotNegative("shiftMargin", shiftMargin);
  check.Positive("windowHalfWidth", windowHalfWidth);
  check.Positive("neighbourhood", neighbourhood);
  check.Positive("gap", gap);
  check.Positive("gapSearch", gapSearch);
  check.Positive("magnitudeCutoff", magnitudeCutoff);
  check.NotNegative("steppingRotationRate", steppingRotationRate);
  check.AtLeast("templateIterations", templateIterations, 1);

  check.NotNegative("stillAccelerationMin", stillAccelerationMin);
  check.Ordered("stillAccelerationMin", stillAccelerationMin, "stillAccelerationMax", stillAccelerationMax);
  check.Positive("sigmaRotationMax", sigmaRotationMax);
  check.NotNegative("dwellDurationMin", dwellDurationMin);
  check.Positive("exclusionInterval", exclusionInterval);
  check.Positive("stanceSmoothingCutoff", stanceSmoothingCutoff);
  check.Positive("stanceSpreadCutoff", stanceSpreadCutoff);
  check.Positive("edgeCutoff", edgeCutoff);
  check.NotNegative("longStillDuration", longStillDuration);
  adaptive("stillRotation", stillRotation);
  adaptive("sigmaAcceleration", sigmaAcceleration);

  check.NotNegative("stillDurationMin", stillDurationMin);
  check.NotNegative("transitionDurationMin", transitionDurationMin);
  check.Ordered("transitionDurationMin", transitionDurationMin, "transitionDurationMax", transitionDurationMax);
  check.NotNegative("leftToRightMin", leftToRightMin);
  check.Ordered("leftToRightMin", leftToRightMin, "leftToRightMax", leftToRightMax);

  check.Positive("meanSquareCutoff", meanSquareCutoff);
  check.Positive("orientationSpreadCutoff", orientationSpreadCutoff);
  check.Positive("swingVarianceGain", swingVarianceGain);
  check.Positive("stanceVariance", stanceVariance);
  check.Positive("forwardInitialVariance", forwardInitialVariance);
  check.Positive("processNoiseAtReferenceRate", processNoiseAtReferenceRate);
  check.Positive("processNoiseReferenceRate", processNoiseReferenceRate);

  check.Inside("burstFraction", burstFraction, 0.0, 0.5);
  check.NotNegative("burstMargin", burstMargin);
  check.NotNegative("stoppedSpeed", stoppedSpeed);
  // The default is negative (-1.0 m/s2), so a sign check would refuse it.
  check.Finite("fadedDeceleration", fadedDeceleration);

  check.Positive("heightChangeMax", heightChangeMax);
  check.NotNegative("displacementMin", displacementMin);
  check.Ordered("displacementMin", displacementMin, "displacementMax", displacementMax);
  check.Positive("bankChangeMax", bankChangeMax);
  check.Positive("elevationChangeMax", elevationChangeMax);
  check.Positive("headingChangeMax", headingChangeMax);
  // Toe-out is a signed angle with a default range of -45 to 70 degrees, so only finiteness and
  // order are required.
  check.Finite("toeOutMin", toeOutMin);
  check.Ordered("toeOutMin", toeOutMin, "toeOutMax", toeOutMax);

  check.NotNegative("swingPartMin", swingPartMin);
  check.Ordered("swingPartMin", swingPartMin, "swingPartMax", swingPartMax);
  check.NotNegative("stanceMin", stanceMin);
  check.Ordered("stanceMin", stanceMin, "stanceMax", stanceMax);

  check.Within("excessiveTurningFraction", excessiveTurningFraction, 0.0, 1.0);
}

GaitTrackDerived GaitTrackDerived::Of(const GaitTrackSettings& settings, double sampleRate) {
  GaitTrackDerived derived;
  // Angles do not depend on the rate. They are converted before it is tested and so hold even when
  // the counts keep their defaults; 20 degrees becomes about 0.349 rad.
  derived.bankChangeMax = settings.bankChangeMax * kRadiansPerDegree;
  derived.elevationChangeMax = settings.elevationChangeMax * kRadiansPerDegree;
  derived.headingChangeMax = settings.headingChangeMax * kRadiansPerDegree;
  derived.toeOutMax = settings.toeOutMax * kRadiansPerDegree;
  derived.toeOutMin = settings.toeOutMin * kRadiansPerDegree;
  if (!(std::isfinite(sampleRate) && sampleRate > 0.0)) {
    return derived;
  }
  const SettingsCheck check("qumo::gt::GaitTrackDerived::Of()");
  // At 640 Hz the default 0.25 s is 160 samples.
  derived.shiftMargin = check.Samples("shiftMargin", settings.shiftMargin, sampleRate, SampleRounding::Ceil);
  // The default duration of 0 s gives 0 samples, which max lifts to 1, because a segment with
  // inclusive ends holds at least one sample.
  derived.dwellSamplesMin =
      std::max(1, check.Samples("dwellDurationMin", settings.dwellDurationMin, sampleRate, SampleRounding::Ceil));
  // Truncation drops a started sample: 0.052 s at 640 Hz is 33.28 and gives 33, where Ceil would
  // give 34.
  derived.burstMargin = check.Samples("burstMargin", settings.burstMargin, sampleRate, SampleRounding::Truncate);
  return derived;
}

// 600 / 128 is 4.6875, so the factor is 5 and the new rate 640 Hz. A raw rate already above the
// target gives 1. The raw rate must be positive and the quotient must fit an int.
int UpsamplingFactor(double targetRate, double rawRate) { return static_cast<int>(std::ceil(targetRate / rawRate)); }

// The rate starts as NaN, which GaitTrackDerived::Of treats as unknown, leaving the sample counts
// at their defaults.
GaitTrack::GaitTrack(monitors::MonitorSet& monitorSet)
    : Algorithm(monitorSet), sampleRate(std::numeric_limits<double>::quiet_NaN()) {
  static const std::string kFunctionName = "qumo::gt::GaitTrack::GaitTrack(qumo::monitors::MonitorSet &monitorSet)";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  detailsPrefix = "/Algorithms/Gait";
  // The order matters: index 0 is the left foot here and the left step in a Stride.
  feet.resize(nFeet);
  feet[0].location = monitors::LeftFoot;
  feet[1].location = monitors::RightFoot;
  // During construction the call reaches this class's version even if a derived class overrides
  // it. If it throws, no analyser comes into being.
  CheckRequirements();
}

GaitTrack::~GaitTrack() = default;

void GaitTrack::CheckRequirements() {
  static const std::string kFunctionName = "qumo::gt::GaitTrack::CheckRequirements()";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  // Leaves the lumbar sensor out, so a recording of the feet alone is accepted.
  monitorSet.CheckRequirements(FootRequirements(false));
}

void GaitTrack::SetTurnEpochDays(const arma::mat& turnEpochDaysNew) {
  static const std::string kFunctionName = "qumo::gt::GaitTrack::SetTurnEpochDays(const arma::mat &turnEpochDaysNew)";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  // Having no turns is not an error. Without this return, a 0 x 0 matrix would fail the column
  // test below and be written to both files as a refusal.
  if (turnEpochDaysNew.is_empty()) {
    return;
  }
  // Later stages compare and average these values, so a row must be a
  // finite interval whose end is not before its start.
  const bool wellFormed = turnEpochDaysNew.n_cols == 2 && turnEpochDaysNew.is_finite() &&
                          arma::all(turnEpochDaysNew.col(1) >= turnEpochDaysNew.col(0));
  // The tests above depend on their order: the column count comes first because col(1) does not
  // exist in a narrower matrix. A row whose start equals its end passes.
  if (!wellFormed) {
    Message refusal(INVALID_OBJECT);
    refusal.origination = kFunctionName;
    refusal.WriteToHDF(detailsFile);
    refusal.WriteToHDF(outputFile);
    return;
  }
  // The same kind of failure that stops the constructor is caught here, so the analysis goes on
  // without turns. Only a Message is caught; other exceptions reach the caller.
  try {
    monitorSet.CheckRequirements(FootRequirements(true));
  } catch (Message& failure) {
    failure.WriteToHDF(detailsFile);
    failure.WriteToHDF(outputFile);
    QUMO_LOG_ERROR << "Turns were detected from the lumbar spine sensor, but the sensor was not synchronized with "
                      "the foot sensors. The turns will not be included in the analysis.";
    return;
  }
  // Reached only when both checks have passed, so a refused matrix leaves turns from an earlier
  // call in place, while an accepted one replaces them entirely.
  turnEpochDays = turnEpochDaysNew;
}

}  // namespace qumo::gt

// Supplies the one instantiation that the header declares extern; without it, code that includes
// the header and filters strides could fail to link.
template std::vector<qumo::gt::Stride> qumo::ExtractValid<qumo::gt::Stride>(const std::vector<qumo::gt::Stride>&,
                                                                            const std::vector<bool>&);
