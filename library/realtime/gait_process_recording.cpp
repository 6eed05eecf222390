#include "realtime/gait_process_recording.h"

#include <H5Cpp.h>

#include <armadillo>
#include <array>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "hdf/hdf_datasets.h"
#include "metrics/details_group.h"
#include "realtime/companion_details.h"
#include "realtime/gait_engine.h"
#include "recording/location.h"
#include "recording/monitor_set.h"

namespace qumo::realtime::gait {
namespace {

const std::string kProcessRecordingName =
    "qumo::realtime::gait::ProcessRecording(qumo::monitors::MonitorSet &monitorSet, const std::string templateFile)";
constexpr double kReplayRate = 128.0;  // Hz
const std::string kLowerLimbResults = "/Measures/Gait/Lower Limb/";

// The three-column results by metric code, in the order they are written.
const std::array<std::pair<rtMetricCode, const char*>, 10> kReplayResults = {{
    {FOOT_CLEARANCE_LEFT, "footClearanceL"},
    {FOOT_CLEARANCE_RIGHT, "footClearanceR"},
    {ARM_SWING_LEFT, "armSwingL"},
    {ARM_SWING_RIGHT, "armSwingR"},
    {STEP_DURATION_LEFT, "stepDurationL"},
    {STEP_DURATION_RIGHT, "stepDurationR"},
    {STRIDE_LENGTH_LEFT, "strideLengthL"},
    {STRIDE_LENGTH_RIGHT, "strideLengthR"},
    {TRUNK_ROM_LEFT, "trunkRomL"},
    {TRUNK_ROM_RIGHT, "trunkRomR"},
}};

std::vector<monitors::Requirement> ReplayRequirements() {
  std::vector<monitors::Requirement> requirements;
  for (const monitors::Location location :
       {monitors::LeftFoot, monitors::RightFoot, monitors::Sternum, monitors::LeftWrist, monitors::RightWrist}) {
    monitors::Requirement requirement =
        monitors::Requirement::At(location).Inertial().WithOrientation().WithRadio().ExactRate(kReplayRate);
    if (location != monitors::LeftFoot && location != monitors::RightFoot) {
      requirement = requirement.Optional();
    }
    requirements.push_back(requirement);
  }
  return requirements;
}

// One sensor of the replay: its identifier and its signals.
struct ReplaySensor {
  int monitorId = 0;
  arma::mat accelerometer;  // N x 3
  arma::mat gyroscope;      // N x 3
  arma::mat orientation;    // N x 4
};

ReplaySensor LoadReplaySensor(monitors::MonitorSet& monitorSet, monitors::Location location, int monitorId) {
  ReplaySensor sensor;
  sensor.monitorId = monitorId;
  sensor.accelerometer = monitorSet.GetSensorData(location, monitors::Accelerometer);
  sensor.gyroscope = monitorSet.GetSensorData(location, monitors::Gyroscope);
  sensor.orientation = monitorSet.GetSensorData(location, monitors::Orientation);
  return sensor;
}

void WarnMissingOptionalSensors(bool leftArm, bool rightArm, bool sternum) {
  if (!leftArm) {
    QUMO_LOG_WARNING << "Unable to find sensor data for left arm. Arm swing will be unavailable";
  }
  if (!rightArm) {
    QUMO_LOG_WARNING << "Unable to find sensor data for right arm. Arm swing will be unavailable";
  }
  if (!sternum) {
    QUMO_LOG_WARNING << "Unable to find sensor data for sternum. Trunk RoM will be unavailable";
  }
}

void CopyRow(const arma::mat& signal, arma::uword row, double* target) {
  for (arma::uword column = 0; column < signal.n_cols; ++column) {
    target[column] = signal(row, column);
  }
}

// The entries of every metric drained from one poll, added to the results.
void CollectEntries(const Feedback& feedback, std::map<rtMetricCode, std::vector<std::array<double, 3>>>& rows,
                    std::vector<double>& turns) {
  for (const Metric& metric : feedback.Metrics) {
    if (metric.values.empty()) {
      continue;
    }
    QUMO_LOG_DEBUG << "Metric " << metric.name << "[" << metric.values.size() << "] : " << metric.values[0];
    if (metric.id > TURN) {
      QUMO_LOG_ERROR << kProcessRecordingName << ": Unhandled metric id: " << metric.id << "("
                     << RTMetricCodeToStr(metric.id) << ")";
      continue;
    }
    // Every entry counts: two steps can finish within one sample.
    for (std::size_t i = 0; i < metric.values.size(); ++i) {
      if (metric.id == TURN) {
        turns.push_back(metric.values[i]);
      } else if (rows.count(metric.id) > 0) {
        rows[metric.id].push_back({metric.values[i], metric.times[i], static_cast<double>(metric.validityFlag[i])});
      }
    }
  }
}

}  // namespace

std::string CompanionDetailsPath(const std::string& detailsPath) { return detailsPath + ".realtime"; }

void ProcessRecording(monitors::MonitorSet& monitorSet, std::string templateFile) {
  const ScopedLog scope(kProcessRecordingName);
  const std::shared_ptr<H5::H5File> input = monitorSet.inputFile;
  const std::shared_ptr<H5::H5File> output = monitorSet.outputFile;
  const std::shared_ptr<H5::H5File> details = monitorSet.detailsFile;

  std::string companion;
  if (details) {
    companion = CompanionDetailsPath(details->getFileName());
    PrepareCompanionDetails(
        companion,
        {input ? input->getFileName() : "", templateFile, output ? output->getFileName() : "", details->getFileName()},
        kProcessRecordingName);
  }

  monitorSet.CheckRequirements(ReplayRequirements());
  const std::set<monitors::Location> valid = monitorSet.GetValidLocations();
  const bool leftArm = valid.count(monitors::LeftWrist) > 0;
  const bool rightArm = valid.count(monitors::RightWrist) > 0;
  const bool sternum = valid.count(monitors::Sternum) > 0;
  const bool arms = leftArm && rightArm;
  WarnMissingOptionalSensors(leftArm, rightArm, sternum);

  // Slots in the engine's order: feet, then the wrists, then the sternum.
  std::vector<ReplaySensor> sensors;
  sensors.push_back(LoadReplaySensor(monitorSet, monitors::LeftFoot, 0));
  sensors.push_back(LoadReplaySensor(monitorSet, monitors::RightFoot, 1));
  int leftArmId = -1;
  int rightArmId = -1;
  int sternumId = -1;
  if (arms) {
    leftArmId = 2;
    rightArmId = 3;
    sensors.push_back(LoadReplaySensor(monitorSet, monitors::LeftWrist, leftArmId));
    sensors.push_back(LoadReplaySensor(monitorSet, monitors::RightWrist, rightArmId));
  }
  if (sternum) {
    sternumId = static_cast<int>(sensors.size());
    sensors.push_back(LoadReplaySensor(monitorSet, monitors::Sternum, sternumId));
  }
  const arma::uword samples = sensors[1].accelerometer.n_rows;
  for (const ReplaySensor& sensor : sensors) {
    AssertCondition(sensor.accelerometer.n_rows == samples && sensor.gyroscope.n_rows == samples &&
                        sensor.orientation.n_rows == samples && sensor.accelerometer.n_cols == 3 &&
                        sensor.gyroscope.n_cols == 3 && sensor.orientation.n_cols == 4,
                    kProcessRecordingName, INVALID_OBJECT, "The sensor signals of the recording differ in length.");
  }

  GaitTrack engine;
  AssertCondition(engine.InitializeState(kReplayRate, 0, 1, leftArmId, rightArmId, sternumId) == 0,
                  kProcessRecordingName, INVALID_OBJECT, "The real-time gait engine refused its sensors.");
  if (details) {
    engine.SetDetailsFile(companion);
  }
  if (!templateFile.empty()) {
    const int result = engine.LoadStepTemplate(templateFile);
    const UserInfo status = engine.GetFeedback().Status;
    if (result != 0 || status.name == "Error") {
      Warn(kProcessRecordingName, output, details, INVALID_FILE,
           "The step template file '" + templateFile + "' could not be loaded; the templates are learned instead.");
    }
  }

  std::vector<Sample> call(sensors.size());
  for (std::size_t slot = 0; slot < sensors.size(); ++slot) {
    call[slot].monitorId = sensors[slot].monitorId;
  }
  std::map<rtMetricCode, std::vector<std::array<double, 3>>> rows;
  for (const auto& result : kReplayResults) {
    rows[result.first];
  }
  std::vector<double> turns;
  arma::uword refused = 0;
  for (arma::uword i = 0; i < samples; ++i) {
    for (std::size_t slot = 0; slot < sensors.size(); ++slot) {
      CopyRow(sensors[slot].accelerometer, i, call[slot].accelerometer.data());
      CopyRow(sensors[slot].gyroscope, i, call[slot].gyroscope.data());
      CopyRow(sensors[slot].orientation, i, call[slot].orientation.data());
    }
    if (engine.ProcessSample(call) != 0) {
      ++refused;
    }
    CollectEntries(engine.GetFeedback(), rows, turns);
  }
  if (refused > 0) {
    Warn(kProcessRecordingName, output, details, INVALID_OBJECT,
         "The real-time gait engine could not process " + std::to_string(refused) + " of " + std::to_string(samples) +
             " samples.");
  }

  for (const auto& result : kReplayResults) {
    const std::vector<std::array<double, 3>>& entries = rows[result.first];
    arma::mat matrix(entries.size(), 3);
    for (std::size_t r = 0; r < entries.size(); ++r) {
      for (arma::uword c = 0; c < 3; ++c) {
        matrix(r, c) = entries[r][c];
      }
    }
    hdf::WriteH5DataSet(output, kLowerLimbResults + result.second, matrix);
  }
  hdf::WriteH5DataSet(output, kLowerLimbResults + "turn", arma::vec(turns));

  if (details) {
    if (engine.SaveStepTemplate(companion, "/TemplateInfo") != 0) {
      QUMO_LOG_ERROR << "The step template could not be saved to " << companion;
    }
    const DetailsGroup root(details, "");
    for (const char* name : {"TemplateStepsL", "TemplateStepsR", "AccLMagnitude", "GyroLMagnitude", "AccRMagnitude",
                             "GyroRMagnitude", "tMagnitudes"}) {
      root.Write(name, arma::vec());
    }
  } else {
    QUMO_LOG_INFO << "No details file: the learned step template is not saved.";
  }
}

}  // namespace qumo::realtime::gait
