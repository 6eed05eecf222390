#include "orientation/joint_angles.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/units.h"
#include "hdf/details_group.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_datasets.h"
#include "numeric/quaternion.h"
#include "orientation/joint_angles_output.h"
#include "orientation/joint_model.h"
#include "orientation/joint_ukf.h"
#include "orientation/pose_calibration.h"
#include "orientation/segment_calibration.h"
#include "recording/analysis_setup.h"
#include "recording/monitor_set.h"

namespace qumo::Kinovar {
namespace {

using monitors::Location;
using monitors::MonitorSet;

constexpr char kJointAnglesName[] =
    "void qumo::Kinovar::CalculateJointAngles(qumo::monitors::MonitorSet &monitorSet, Algorithm algorithm, "
    "std::shared_ptr<H5::H5File> calibration1, std::shared_ptr<H5::H5File> calibration2, bool "
    "alternativeSensorLocations, bool doCalibration, std::string configFile)";
constexpr char kRootGroup[] = "/Processed/Joint Angles";
constexpr char kRoot[] = "/Processed/Joint Angles/";

struct Calibration {
  arma::vec qSegmentSensorProximal;
  arma::vec qEarthLabProximal;
  arma::vec qSegmentSensorDistal;
  arma::vec qEarthLabDistal;
};

std::vector<monitors::Requirement> JointRequirements(const std::vector<JointInfo>& joints, double sampleRate) {
  std::set<Location> locations;
  for (const JointInfo& info : joints) {
    locations.insert(info.proximal);
    locations.insert(info.distal);
  }
  std::vector<monitors::Requirement> requirements;
  for (Location location : locations) {
    requirements.push_back(
        monitors::Requirement::At(location).Inertial().WithMagnetometer().WithOrientation().WithRadio().ExactRate(
            sampleRate));
  }
  return requirements;
}

// A recording of calibration poses, opened as its own set of monitors.
struct CalibrationRecording {
  std::unique_ptr<MonitorSet> monitors;
  std::vector<JointInfo> joints;
};

CalibrationRecording OpenCalibration(std::shared_ptr<H5::H5File> file, std::shared_ptr<H5::H5File> outputFile,
                                     const std::vector<monitors::Requirement>& requirements) {
  CalibrationRecording calibration;
  if (!file) {
    return calibration;
  }
  calibration.monitors = std::make_unique<MonitorSet>(file, outputFile, nullptr);
  calibration.monitors->CheckRequirements(requirements);
  calibration.joints = FindJointsInRecording(*calibration.monitors);
  return calibration;
}

bool Contains(const std::vector<JointInfo>& joints, Joint joint) {
  for (const JointInfo& info : joints) {
    if (info.joint == joint) {
      return true;
    }
  }
  return false;
}

SensorData ReadSensor(MonitorSet& monitorSet, Location location, bool magnetometer) {
  SensorData data;
  data.accelerometer = monitorSet.GetSensorData(location, monitors::Accelerometer);
  data.gyroscope = monitorSet.GetSensorData(location, monitors::Gyroscope);
  if (magnetometer) {
    data.magnetometer = monitorSet.GetSensorData(location, monitors::Magnetometer);
  }
  data.orientation = monitorSet.GetSensorData(location, monitors::Orientation);
  return data;
}

// Cuts every signal of the record to its first n rows.
void CutTo(SensorData& data, arma::uword n) {
  for (arma::mat* m : {&data.accelerometer, &data.gyroscope, &data.magnetometer, &data.orientation}) {
    if (m->n_rows > n) {
      m->shed_rows(n, m->n_rows - 1);
    }
  }
}

arma::uword RowCount(const SensorData& data, bool magnetometer) {
  arma::uword n = std::min({data.accelerometer.n_rows, data.gyroscope.n_rows, data.orientation.n_rows});
  return magnetometer ? std::min(n, data.magnetometer.n_rows) : n;
}

// Two poses of one sensor: its functional axis from the mean orientations,
// and the gyroscope offset of the first pose removed from the trial.
void TwoPoseSensor(MonitorSet& pose1, MonitorSet& pose2, Location location, arma::mat& trialGyroscope,
                   arma::vec& qEarthLab, arma::vec& qSegmentSensor) {
  const arma::mat orientation1 = pose1.GetSensorData(location, monitors::Orientation);
  const arma::mat orientation2 = pose2.GetSensorData(location, monitors::Orientation);
  AssertCondition(
      !orientation1.is_empty() && !orientation2.is_empty() && orientation1.n_cols >= 4 && orientation2.n_cols >= 4,
      kJointAnglesName, INVALID_FILE,
      "The calibration recordings hold no orientation of the " + monitors::GetLocationString(location) + " sensor.");
  GetSensorToSegmentOrientationTwoPose(MeanOrientation(orientation1, 0, orientation1.n_rows - 1),
                                       MeanOrientation(orientation2, 0, orientation2.n_rows - 1), location, qEarthLab,
                                       qSegmentSensor);
  const arma::mat gyroscope1 = pose1.GetSensorData(location, monitors::Gyroscope);
  if (!gyroscope1.is_empty()) {
    trialGyroscope.each_row() -= arma::mean(gyroscope1.cols(0, 2), 0);
  }
}

arma::rowvec Row(const arma::vec& q) { return q.head(4).t(); }

// Segment-to-lab orientations qEarthLab (x) P (x) qSegmentSensor.
arma::mat SegmentOrientation(const arma::vec& qEarthLab, const arma::mat& orientation,
                             const arma::vec& qSegmentSensor) {
  return MultiplyQuaternions(MultiplyQuaternions(Row(qEarthLab), orientation.cols(0, 3)), Row(qSegmentSensor));
}

// A configuration file may narrow the run to one joint: "singleJoint" set to
// a non-zero number keeps only the joint named by "joint2Process".
struct JointSelection {
  double singleJoint = 0.0;
  std::string joint2Process;
};

JointSelection ReadJointSelection(const std::string& configFile) {
  JointSelection selection;
  if (configFile.empty()) {
    return selection;
  }
  QUMO_LOG_DEBUG << "Parsing configuration file: " << configFile;
  const std::map<std::string, std::string> config = ParseConfig(configFile);
  selection.singleJoint = ConfigNumber(config, "singleJoint", selection.singleJoint);
  if (const auto found = config.find("joint2Process"); found != config.end()) {
    selection.joint2Process = found->second;
  }
  return selection;
}

std::vector<JointInfo> SelectJoints(const std::vector<JointInfo>& joints, const JointSelection& selection) {
  if (selection.singleJoint == 0.0) {
    return joints;
  }
  std::vector<JointInfo> kept;
  for (const JointInfo& info : joints) {
    if (info.joint == StrToJoint(selection.joint2Process)) {
      kept.push_back(info);
    }
  }
  return kept;
}

// What every joint of one run shares.
struct JointRun {
  MonitorSet& monitorSet;
  Algorithm algorithm;
  bool alternativeSensorLocations;
  bool doCalibration;
  const std::string& configFile;
  const CalibrationRecording& pose1;
  const CalibrationRecording& pose2;
  std::shared_ptr<H5::H5File> outputFile;
  std::shared_ptr<H5::H5File> detailsFile;
};

// One still pose: the trial's own start, or the first calibration recording.
// False when the calibration cannot be made: that only costs its joint, and
// the user is told in both files that the joint's angles are unavailable.
bool OnePoseCalibration(const JointRun& run, const JointInfo& info, const SensorData& proximal,
                        const SensorData& distal, Calibration& c) {
  const bool useFilter = run.algorithm == JointFilter;
  SensorData poseProximal;
  SensorData poseDistal;
  if (run.pose1.monitors) {
    AssertCondition(Contains(run.pose1.joints, info.joint), kJointAnglesName, INVALID_ARGUMENT,
                    "Unable to find joint " + std::string(JointToStr(info.joint)) + "in calibration recording");
    poseProximal = ReadSensor(*run.pose1.monitors, info.proximal, useFilter);
    poseDistal = ReadSensor(*run.pose1.monitors, info.distal, useFilter);
  }
  try {
    IPoseCalibration(info, run.pose1.monitors ? poseProximal : proximal, run.pose1.monitors ? poseDistal : distal,
                     run.alternativeSensorLocations, run.monitorSet.effectiveSampleRate, run.outputFile,
                     c.qEarthLabProximal, c.qSegmentSensorProximal, c.qEarthLabDistal, c.qSegmentSensorDistal,
                     run.detailsFile);
  } catch (const Message& failure) {
    Warn(failure.origination, run.outputFile, run.detailsFile, failure.code, failure.specificMessage);
    return false;
  }
  return true;
}

// Two calibration recordings: a functional axis per sensor, and the first
// pose's gyroscope offsets removed from the trial. False when the joint is
// missing from one of them or its poses define no axis (warned).
bool TwoPoseCalibration(const JointRun& run, const JointInfo& info, SensorData& proximal, SensorData& distal,
                        Calibration& c) {
  if (!Contains(run.pose1.joints, info.joint) || !Contains(run.pose2.joints, info.joint)) {
    Warn(kJointAnglesName, run.outputFile, run.detailsFile, NEEDED_SENSOR_MISSING,
         "Unable to find joint " + std::string(JointToStr(info.joint)) +
             (Contains(run.pose1.joints, info.joint) ? " in second calibration recording."
                                                     : " in first calibration recording."));
    return false;
  }
  try {
    TwoPoseSensor(*run.pose1.monitors, *run.pose2.monitors, info.proximal, proximal.gyroscope, c.qEarthLabProximal,
                  c.qSegmentSensorProximal);
    TwoPoseSensor(*run.pose1.monitors, *run.pose2.monitors, info.distal, distal.gyroscope, c.qEarthLabDistal,
                  c.qSegmentSensorDistal);
  } catch (const Message& failure) {
    if (failure.code != INVALID_ARGUMENT) {
      throw;
    }
    Warn(failure.origination, run.outputFile, run.detailsFile, failure.code, failure.specificMessage);
    return false;
  }
  return true;
}

// The sensor-to-segment orientations of the joint's two sensors: from the
// standard mounting, one pose or two poses. False when the joint is skipped.
bool CalibrateJoint(const JointRun& run, const JointInfo& info, SensorData& proximal, SensorData& distal,
                    Calibration& c) {
  if (!run.doCalibration) {
    GetSensorToSegmentOrientationNoPose(info.proximal, c.qEarthLabProximal, c.qSegmentSensorProximal,
                                        run.alternativeSensorLocations);
    GetSensorToSegmentOrientationNoPose(info.distal, c.qEarthLabDistal, c.qSegmentSensorDistal,
                                        run.alternativeSensorLocations);
    return true;
  }
  if (!run.pose1.monitors || !run.pose2.monitors) {
    return OnePoseCalibration(run, info, proximal, distal, c);
  }
  return TwoPoseCalibration(run, info, proximal, distal, c);
}

// The joint's orientation, distal segment relative to proximal segment, one
// quaternion per row: from the two segment orientations, or from the joint
// filter over both sensors' signals turned into their segments' frames.
arma::mat JointOrientation(const JointRun& run, const std::string& group, const Calibration& c,
                           const arma::mat& proximalSegment, const arma::mat& distalSegment, SensorData& proximal,
                           SensorData& distal) {
  if (run.algorithm == SensorOrientations) {
    return MultiplyQuaternions(QuaternionInverse(proximalSegment), distalSegment);
  }
  if (run.algorithm != JointFilter) {
    Raise(kJointAnglesName, UNDEVELOPED_FUNCTIONALITY, "Called with unrecognized algorithm.");
  }
  const arma::rowvec toProximalSegment = Row(QuaternionInverse(c.qSegmentSensorProximal));
  const arma::rowvec toDistalSegment = Row(QuaternionInverse(c.qSegmentSensorDistal));
  proximal.orientation = proximalSegment;
  distal.orientation = distalSegment;
  for (arma::mat* m : {&proximal.accelerometer, &proximal.gyroscope, &proximal.magnetometer}) {
    *m = RotateVectors(*m, toProximalSegment);
  }
  for (arma::mat* m : {&distal.accelerometer, &distal.gyroscope, &distal.magnetometer}) {
    *m = RotateVectors(*m, toDistalSegment);
  }
  return EstimateJointOrientationUKF(proximal, distal, run.detailsFile, group, run.monitorSet.effectiveSampleRate,
                                     run.configFile)
      .cols(0, 3);
}

// The joint's outputs, and the body's root orientation: the lumbar segment's
// for a joint whose proximal sensor is on the lumbar spine, and the filtered
// back's for the middle back.
void WriteJointResults(const JointRun& run, const JointInfo& info, const std::string& group,
                       const arma::mat& proximalSegment, const arma::mat& jointQuaternions) {
  if (info.proximal == monitors::LumbarSpine) {
    // Quarter turns about x, then about y.
    const arma::rowvec a{kCosEighthTurn, -kSinEighthTurn, 0.0, 0.0};
    const arma::rowvec b{kCosEighthTurn, 0.0, -kSinEighthTurn, 0.0};
    hdf::WriteH5DataSet(run.outputFile, std::string(kRoot) + "Root/Orientation/Quaternion",
                        arma::mat(MultiplyQuaternions(MultiplyQuaternions(a, proximalSegment), b)));
  }
  WriteJointOutputs(run.outputFile, group, info.joint, jointQuaternions);
  if (info.joint == BackMiddle && run.algorithm == JointFilter) {
    hdf::WriteH5DataSet(run.outputFile, "/Root/Orientation/QuatRaw", jointQuaternions);
    // A quarter turn about x, its parts rounded to six digits as the stored
    // back orientations were computed.
    constexpr double kRoundedEighthTurn = 0.707107;
    const arma::rowvec a{kRoundedEighthTurn, -kRoundedEighthTurn, 0.0, 0.0};
    hdf::WriteH5DataSet(run.outputFile, "/Root/Orientation/Quaternion",
                        arma::mat(MultiplyQuaternions(a, jointQuaternions)));
  }
}

// One joint: its two sensors' signals over the rows they share, their
// calibration, the joint's orientation and its outputs. The first joint of
// the run also writes the number of samples.
void ProcessJoint(const JointRun& run, const JointInfo& info, bool firstJoint) {
  const bool useFilter = run.algorithm == JointFilter;
  const std::string group = std::string(kRoot) + JointToStr(info.joint);
  SensorData proximal = ReadSensor(run.monitorSet, info.proximal, useFilter);
  SensorData distal = ReadSensor(run.monitorSet, info.distal, useFilter);
  proximal.jointToSensor = -GetSensorToJoint(info.proximal, info.joint);
  distal.jointToSensor = -GetSensorToJoint(info.distal, info.joint);

  // Both sensors are cut to the rows they have in common; padding would turn
  // missing samples into plausible-looking zero angles.
  const arma::uword n = std::min(RowCount(proximal, useFilter), RowCount(distal, useFilter));
  CutTo(proximal, n);
  CutTo(distal, n);
  if (firstJoint) {
    hdf::WriteH5Attribute(run.outputFile, std::string(kRoot) + "nSamples",
                          static_cast<double>(static_cast<std::int32_t>(n)));
  }

  Calibration c;
  if (!CalibrateJoint(run, info, proximal, distal, c)) {
    return;
  }
  const arma::mat sp = SegmentOrientation(c.qEarthLabProximal, proximal.orientation, c.qSegmentSensorProximal);
  const arma::mat sd = SegmentOrientation(c.qEarthLabDistal, distal.orientation, c.qSegmentSensorDistal);
  const DetailsGroup details(run.detailsFile, group);
  details.Write("qSegmentSensorProximal", c.qSegmentSensorProximal);
  details.Write("qEarthLabProximal", c.qEarthLabProximal);
  details.Write("qSegmentSensorDistal", c.qSegmentSensorDistal);
  details.Write("qEarthLabDistal", c.qEarthLabDistal);

  const arma::mat jointQuaternions = JointOrientation(run, group, c, sp, sd, proximal, distal);
  WriteJointResults(run, info, group, sp, jointQuaternions);
}

}  // namespace

void CalculateJointAngles(monitors::MonitorSet& monitorSet, Algorithm algorithm,
                          std::shared_ptr<H5::H5File> calibration1, std::shared_ptr<H5::H5File> calibration2,
                          bool alternativeSensorLocations, bool doCalibration, std::string configFile) {
  const std::shared_ptr<H5::H5File> outputFile = monitorSet.outputFile;
  const std::shared_ptr<H5::H5File> detailsFile = monitorSet.detailsFile;
  const JointSelection selection = ReadJointSelection(configFile);

  std::vector<JointInfo> joints = FindJointsInRecording(monitorSet);
  const std::vector<monitors::Requirement> requirements = JointRequirements(joints, monitorSet.sampleRate);
  monitorSet.CheckRequirements(requirements);
  const CalibrationRecording pose1 = OpenCalibration(calibration1, outputFile, requirements);
  const CalibrationRecording pose2 = OpenCalibration(calibration2, outputFile, requirements);

  if (!joints.empty()) {
    const double sampleRate = monitorSet.effectiveSampleRate;
    hdf::WriteH5Attribute(outputFile, std::string(kRoot) + "sampleRate", sampleRate);
    DetailsGroup(detailsFile, kRootGroup).Attribute("sampleRate", sampleRate);
    joints = SelectJoints(joints, selection);
    const JointRun run{monitorSet, algorithm,  alternativeSensorLocations, doCalibration, configFile, pose1, pose2,
                       outputFile, detailsFile};
    for (std::size_t k = 0; k < joints.size(); ++k) {
      ProcessJoint(run, joints[k], k == 0);
    }
  }
  QUMO_LOG_INFO << "Leaving  CalculateJointAngles()";
}

}  // namespace qumo::Kinovar
