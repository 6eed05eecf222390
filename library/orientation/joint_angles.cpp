#include "orientation/joint_angles.h"

#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/units.h"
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

const std::string kJointAnglesName =
    "void qumo::Kinovar::CalculateJointAngles(qumo::monitors::MonitorSet &monitorSet, Algorithm algorithm, "
    "std::shared_ptr<H5::H5File> calibration1, std::shared_ptr<H5::H5File> calibration2, bool "
    "alternativeSensorLocations, bool doCalibration, std::string configFile)";
const std::string kRoot = "/Processed/Joint Angles/";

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

}  // namespace

void CalculateJointAngles(monitors::MonitorSet& monitorSet, Algorithm algorithm,
                          std::shared_ptr<H5::H5File> calibration1, std::shared_ptr<H5::H5File> calibration2,
                          bool alternativeSensorLocations, bool doCalibration, std::string configFile) {
  const std::shared_ptr<H5::H5File> outputFile = monitorSet.outputFile;
  const std::shared_ptr<H5::H5File> detailsFile = monitorSet.detailsFile;

  double singleJoint = 0.0;
  std::string joint2Process;
  if (!configFile.empty()) {
    QUMO_LOG_DEBUG << "Parsing configuration file: " << configFile;
    const std::map<std::string, std::string> config = ParseConfig(configFile);
    if (const auto found = config.find("singleJoint"); found != config.end()) {
      singleJoint = std::strtod(found->second.c_str(), nullptr);
    }
    if (const auto found = config.find("joint2Process"); found != config.end()) {
      joint2Process = found->second;
    }
  }

  std::vector<JointInfo> joints = FindJointsInRecording(monitorSet);
  const std::vector<monitors::Requirement> requirements = JointRequirements(joints, monitorSet.sampleRate);
  monitorSet.CheckRequirements(requirements);
  const CalibrationRecording pose1 = OpenCalibration(calibration1, outputFile, requirements);
  const CalibrationRecording pose2 = OpenCalibration(calibration2, outputFile, requirements);

  if (!joints.empty()) {
    const double sampleRate = monitorSet.effectiveSampleRate;
    hdf::WriteH5Attribute(outputFile, kRoot + "sampleRate", sampleRate);
    hdf::WriteH5Attribute(detailsFile, kRoot + "sampleRate", sampleRate);
    if (singleJoint != 0.0) {
      std::vector<JointInfo> kept;
      for (const JointInfo& info : joints) {
        if (info.joint == StrToJoint(joint2Process)) {
          kept.push_back(info);
        }
      }
      joints = kept;
    }

    const bool useFilter = algorithm == JointFilter;
    for (std::size_t k = 0; k < joints.size(); ++k) {
      const JointInfo& info = joints[k];
      const std::string name = JointToStr(info.joint);
      const std::string group = kRoot + name;
      SensorData proximal = ReadSensor(monitorSet, info.proximal, useFilter);
      SensorData distal = ReadSensor(monitorSet, info.distal, useFilter);
      proximal.jointToSensor = -GetSensorToJoint(info.proximal, info.joint);
      distal.jointToSensor = -GetSensorToJoint(info.distal, info.joint);

      // Both sensors are cut to the rows they have in common; padding would
      // turn missing samples into plausible-looking zero angles.
      const arma::uword n = std::min(RowCount(proximal, useFilter), RowCount(distal, useFilter));
      CutTo(proximal, n);
      CutTo(distal, n);
      if (k == 0) {
        hdf::WriteH5Attribute(outputFile, kRoot + "nSamples", static_cast<double>(static_cast<std::int32_t>(n)));
      }

      Calibration c;
      if (!doCalibration) {
        GetSensorToSegmentOrientationNoPose(info.proximal, c.qEarthLabProximal, c.qSegmentSensorProximal,
                                            alternativeSensorLocations);
        GetSensorToSegmentOrientationNoPose(info.distal, c.qEarthLabDistal, c.qSegmentSensorDistal,
                                            alternativeSensorLocations);
      } else if (!pose1.monitors || !pose2.monitors) {
        // One still pose: the trial's own start, or the first calibration
        // recording.
        SensorData poseProximal;
        SensorData poseDistal;
        if (pose1.monitors) {
          AssertCondition(Contains(pose1.joints, info.joint), kJointAnglesName, INVALID_ARGUMENT,
                          "Unable to find joint " + name + "in calibration recording");
          poseProximal = ReadSensor(*pose1.monitors, info.proximal, useFilter);
          poseDistal = ReadSensor(*pose1.monitors, info.distal, useFilter);
        }
        try {
          IPoseCalibration(info, pose1.monitors ? poseProximal : proximal, pose1.monitors ? poseDistal : distal,
                           alternativeSensorLocations, monitorSet.effectiveSampleRate, outputFile, c.qEarthLabProximal,
                           c.qSegmentSensorProximal, c.qEarthLabDistal, c.qSegmentSensorDistal, detailsFile);
        } catch (const Message& failure) {
          // A calibration that cannot be made only costs its joint: the user
          // is told in both files that the joint's angles are unavailable.
          Warn(failure.origination, outputFile, detailsFile, failure.code, failure.specificMessage);
          continue;
        }
      } else {
        if (!Contains(pose1.joints, info.joint) || !Contains(pose2.joints, info.joint)) {
          Warn(kJointAnglesName, outputFile, detailsFile, NEEDED_SENSOR_MISSING,
               "Unable to find joint " + name +
                   (Contains(pose1.joints, info.joint) ? " in second calibration recording."
                                                       : " in first calibration recording."));
          continue;
        }
        try {
          TwoPoseSensor(*pose1.monitors, *pose2.monitors, info.proximal, proximal.gyroscope, c.qEarthLabProximal,
                        c.qSegmentSensorProximal);
          TwoPoseSensor(*pose1.monitors, *pose2.monitors, info.distal, distal.gyroscope, c.qEarthLabDistal,
                        c.qSegmentSensorDistal);
        } catch (const Message& failure) {
          if (failure.code != INVALID_ARGUMENT) {
            throw;
          }
          Warn(failure.origination, outputFile, detailsFile, failure.code, failure.specificMessage);
          continue;
        }
      }

      const arma::mat sp = SegmentOrientation(c.qEarthLabProximal, proximal.orientation, c.qSegmentSensorProximal);
      const arma::mat sd = SegmentOrientation(c.qEarthLabDistal, distal.orientation, c.qSegmentSensorDistal);
      if (detailsFile) {
        hdf::WriteH5DataSet(detailsFile, group + "/qSegmentSensorProximal", c.qSegmentSensorProximal);
        hdf::WriteH5DataSet(detailsFile, group + "/qEarthLabProximal", c.qEarthLabProximal);
        hdf::WriteH5DataSet(detailsFile, group + "/qSegmentSensorDistal", c.qSegmentSensorDistal);
        hdf::WriteH5DataSet(detailsFile, group + "/qEarthLabDistal", c.qEarthLabDistal);
      }

      arma::mat jointQuaternions;
      if (algorithm == SensorOrientations) {
        jointQuaternions = MultiplyQuaternions(QuaternionInverse(sp), sd);
      } else if (algorithm == JointFilter) {
        const arma::rowvec toProximalSegment = Row(QuaternionInverse(c.qSegmentSensorProximal));
        const arma::rowvec toDistalSegment = Row(QuaternionInverse(c.qSegmentSensorDistal));
        proximal.orientation = sp;
        distal.orientation = sd;
        for (arma::mat* m : {&proximal.accelerometer, &proximal.gyroscope, &proximal.magnetometer}) {
          *m = RotateVectors(*m, toProximalSegment);
        }
        for (arma::mat* m : {&distal.accelerometer, &distal.gyroscope, &distal.magnetometer}) {
          *m = RotateVectors(*m, toDistalSegment);
        }
        jointQuaternions = EstimateJointOrientationUKF(proximal, distal, detailsFile, group,
                                                       monitorSet.effectiveSampleRate, configFile)
                               .cols(0, 3);
      } else {
        Raise(kJointAnglesName, UNDEVELOPED_FUNCTIONALITY, "Called with unrecognized algorithm.");
      }

      if (info.proximal == monitors::LumbarSpine) {
        // Quarter turns about x, then about y.
        const arma::rowvec a{kCosEighthTurn, -kSinEighthTurn, 0.0, 0.0};
        const arma::rowvec b{kCosEighthTurn, 0.0, -kSinEighthTurn, 0.0};
        hdf::WriteH5DataSet(outputFile, kRoot + "Root/Orientation/Quaternion",
                            arma::mat(MultiplyQuaternions(MultiplyQuaternions(a, sp), b)));
      }
      WriteJointOutputs(outputFile, group, info.joint, jointQuaternions);
      if (info.joint == BackMiddle && algorithm == JointFilter) {
        hdf::WriteH5DataSet(outputFile, "/Root/Orientation/QuatRaw", jointQuaternions);
        // A quarter turn about x, its parts rounded to six digits as the
        // stored back orientations were computed.
        constexpr double kRoundedEighthTurn = 0.707107;
        const arma::rowvec a{kRoundedEighthTurn, -kRoundedEighthTurn, 0.0, 0.0};
        hdf::WriteH5DataSet(outputFile, "/Root/Orientation/Quaternion",
                            arma::mat(MultiplyQuaternions(a, jointQuaternions)));
      }
    }
  }
  QUMO_LOG_INFO << "Leaving  CalculateJointAngles()";
}

}  // namespace qumo::Kinovar
