#include "gait/gait_track.h"

#include <limits>
#include <string>

#include "foundation/log.h"
#include "foundation/message.h"
#include "recording/monitor_set.h"
#include "recording/requirement.h"

namespace qumo::gt {

namespace parameters {
const arma::vec gravityVector = {0.0, 0.0, 9.8066};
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
