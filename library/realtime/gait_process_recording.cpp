#include "realtime/gait_process_recording.h"

#include <H5Cpp.h>

#include <armadillo>
#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "hdf/details_group.h"
#include "hdf/hdf_datasets.h"
#include "realtime/companion_details.h"
#include "realtime/gait_engine.h"
#include "realtime/gait_engine_implementation.h"
#include "recording/location.h"
#include "recording/monitor_set.h"

namespace qumo::realtime::gait {
namespace {

constexpr char kProcessRecordingName[] =
    "qumo::realtime::gait::ProcessRecording(qumo::monitors::MonitorSet &monitorSet, const std::string templateFile)";
constexpr double kReplayRate = 128.0;  // Hz
constexpr char kLowerLimbResults[] = "/Measures/Gait/Lower Limb/";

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

// The sensors of one replay, in the engine's slot order (feet, then the
// wrists, then the sternum), with the identifiers given to InitializeState.
struct ReplaySensors {
  std::vector<ReplaySensor> sensors;
  int leftArmId = -1;
  int rightArmId = -1;
  int sternumId = -1;
  arma::uword samples = 0;
};

// What a replay collects: the rows of each three-column result and the turns.
struct ReplayResults {
  std::map<rtMetricCode, std::vector<std::array<double, 3>>> rows;
  std::vector<double> turns;
  arma::uword refused = 0;
};

// The companion details path of a run with a details file ("" without one),
// after checking that it is none of the run's other files.
std::string PrepareCompanion(const monitors::MonitorSet& monitorSet, const std::string& templateFile) {
  const std::shared_ptr<H5::H5File>& details = monitorSet.detailsFile;
  if (!details) {
    return "";
  }
  const std::shared_ptr<H5::H5File>& input = monitorSet.inputFile;
  const std::shared_ptr<H5::H5File>& output = monitorSet.outputFile;
  const std::string companion = CompanionDetailsPath(details->getFileName());
  PrepareCompanionDetails(
      companion,
      {input ? input->getFileName() : "", templateFile, output ? output->getFileName() : "", details->getFileName()},
      kProcessRecordingName);
  return companion;
}

// Checks the requirements, decides which optional sensors take part, loads
// them and checks that every signal has the right foot's length.
ReplaySensors LoadReplaySensors(monitors::MonitorSet& monitorSet) {
  monitorSet.CheckRequirements(ReplayRequirements());
  const std::set<monitors::Location> valid = monitorSet.GetValidLocations();
  const bool leftArm = valid.count(monitors::LeftWrist) > 0;
  const bool rightArm = valid.count(monitors::RightWrist) > 0;
  const bool sternum = valid.count(monitors::Sternum) > 0;
  WarnMissingOptionalSensors(leftArm, rightArm, sternum);

  ReplaySensors replay;
  replay.sensors.push_back(LoadReplaySensor(monitorSet, monitors::LeftFoot, 0));
  replay.sensors.push_back(LoadReplaySensor(monitorSet, monitors::RightFoot, 1));
  if (leftArm && rightArm) {
    replay.leftArmId = 2;
    replay.rightArmId = 3;
    replay.sensors.push_back(LoadReplaySensor(monitorSet, monitors::LeftWrist, replay.leftArmId));
    replay.sensors.push_back(LoadReplaySensor(monitorSet, monitors::RightWrist, replay.rightArmId));
  }
  if (sternum) {
    replay.sternumId = static_cast<int>(replay.sensors.size());
    replay.sensors.push_back(LoadReplaySensor(monitorSet, monitors::Sternum, replay.sternumId));
  }
  replay.samples = replay.sensors[1].accelerometer.n_rows;
  for (const ReplaySensor& sensor : replay.sensors) {
    AssertCondition(sensor.accelerometer.n_rows == replay.samples && sensor.gyroscope.n_rows == replay.samples &&
                        sensor.orientation.n_rows == replay.samples && sensor.accelerometer.n_cols == 3 &&
                        sensor.gyroscope.n_cols == 3 && sensor.orientation.n_cols == 4,
                    kProcessRecordingName, INVALID_OBJECT, "The sensor signals of the recording differ in length.");
  }
  return replay;
}

// Sets the engine up for the replay's sensors, with the companion details
// file and the step template to start from when there are. The engine
// reports its failures by its results; memory exhaustion among them fails
// the replay (foundation/memory_exhaustion.h), here and in Replay.
void StartEngine(GaitTrack& engine, const ReplaySensors& replay, const std::string& companion,
                 const std::string& templateFile, const monitors::MonitorSet& monitorSet) {
  const std::uint64_t exhaustionBefore = MemoryExhaustionCount();
  const int initialized =
      engine.InitializeState(kReplayRate, 0, 1, replay.leftArmId, replay.rightArmId, replay.sternumId);
  ThrowIfExhaustedSince(exhaustionBefore);
  AssertCondition(initialized == 0, kProcessRecordingName, INVALID_OBJECT,
                  "The real-time gait engine refused its sensors.");
  if (!companion.empty()) {
    engine.SetDetailsFile(companion);
    ThrowIfExhaustedSince(exhaustionBefore);
  }
  if (!templateFile.empty()) {
    const int result = engine.LoadStepTemplate(templateFile);
    ThrowIfExhaustedSince(exhaustionBefore);
    const UserInfo status = engine.GetFeedback().Status;
    if (result != 0 || status.name == "Error") {
      Warn(kProcessRecordingName, monitorSet.outputFile, monitorSet.detailsFile, INVALID_FILE,
           "The step template file '" + templateFile + "' could not be loaded; the templates are learned instead.");
    }
  }
}

// Feeds every sample as a live caller would and polls after each.
ReplayResults Replay(GaitTrack& engine, const ReplaySensors& replay) {
  std::vector<Sample> call(replay.sensors.size());
  for (std::size_t slot = 0; slot < replay.sensors.size(); ++slot) {
    call[slot].monitorId = replay.sensors[slot].monitorId;
  }
  ReplayResults results;
  for (const auto& result : kReplayResults) {
    results.rows[result.first];
  }
  const std::uint64_t exhaustionBefore = MemoryExhaustionCount();
  for (arma::uword i = 0; i < replay.samples; ++i) {
    for (std::size_t slot = 0; slot < replay.sensors.size(); ++slot) {
      CopyRow(replay.sensors[slot].accelerometer, i, call[slot].accelerometer.data());
      CopyRow(replay.sensors[slot].gyroscope, i, call[slot].gyroscope.data());
      CopyRow(replay.sensors[slot].orientation, i, call[slot].orientation.data());
    }
    if (engine.ProcessSample(call) != 0) {
      ThrowIfExhaustedSince(exhaustionBefore);
      ++results.refused;
    }
    CollectEntries(engine.GetFeedback(), results.rows, results.turns);
  }
  return results;
}

void WriteReplayResults(const std::shared_ptr<H5::H5File>& output, const ReplayResults& results) {
  for (const auto& result : kReplayResults) {
    const std::vector<std::array<double, 3>>& entries = results.rows.at(result.first);
    arma::mat matrix(entries.size(), 3);
    for (std::size_t r = 0; r < entries.size(); ++r) {
      for (arma::uword c = 0; c < 3; ++c) {
        matrix(r, c) = entries[r][c];
      }
    }
    hdf::WriteH5DataSet(output, std::string(kLowerLimbResults) + result.second, matrix);
  }
  hdf::WriteH5DataSet(output, std::string(kLowerLimbResults) + "turn", arma::vec(results.turns));
}

// The learned template goes to the companion; the run's details file gets
// the seven empty data sets its readers look for.
void FinishReplayDetails(GaitTrack& engine, const DetailsGroup& details, const std::string& companion) {
  if (!details.IsOpen()) {
    QUMO_LOG_INFO << "No details file: the learned step template is not saved.";
    return;
  }
  const std::uint64_t exhaustionBefore = MemoryExhaustionCount();
  if (engine.SaveStepTemplate(companion, "/TemplateInfo") != 0) {
    ThrowIfExhaustedSince(exhaustionBefore);
    QUMO_LOG_ERROR << "The step template could not be saved to " << companion;
  }
  for (const char* name : {"TemplateStepsL", "TemplateStepsR", "AccLMagnitude", "GyroLMagnitude", "AccRMagnitude",
                           "GyroRMagnitude", "tMagnitudes"}) {
    details.Write(name, arma::vec());
  }
}

}  // namespace

std::string CompanionDetailsPath(const std::string& detailsPath) { return detailsPath + ".realtime"; }

void ProcessRecording(monitors::MonitorSet& monitorSet, std::string templateFile, const GaitEngineSettings& settings) {
  const ScopedLog scope(kProcessRecordingName);
  // The settings are refused here, by name, before any file is touched;
  // InitializeState would only answer 1.
  GaitTrack engine(settings);
  GaitEngineDerived::Of(settings, kReplayRate);
  const std::string companion = PrepareCompanion(monitorSet, templateFile);
  const ReplaySensors replay = LoadReplaySensors(monitorSet);
  StartEngine(engine, replay, companion, templateFile, monitorSet);
  const ReplayResults results = Replay(engine, replay);
  if (results.refused > 0) {
    Warn(kProcessRecordingName, monitorSet.outputFile, monitorSet.detailsFile, INVALID_OBJECT,
         "The real-time gait engine could not process " + std::to_string(results.refused) + " of " +
             std::to_string(replay.samples) + " samples.");
  }
  WriteReplayResults(monitorSet.outputFile, results);
  FinishReplayDetails(engine, DetailsGroup(monitorSet.detailsFile, ""), companion);
}

}  // namespace qumo::realtime::gait
