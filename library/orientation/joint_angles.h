// The joint-angle tracker's entry point: for every joint with a sensor on
// both of its segments it aligns each sensor to its segment (fixed mounting,
// a still pose at the start of the trial, or one or two calibration-pose
// recordings), computes the orientation of the distal segment relative to
// the proximal one for every sample, converts it to three anatomical angles
// in degrees and writes quaternions and angles below
// "/Processed/Joint Angles/" of the output file, with the calibrations in
// the details file.
#pragma once

#include <memory>
#include <string>

namespace H5 {
class H5File;
}

namespace qumo::monitors {
class MonitorSet;
}

namespace qumo::Kinovar {

enum Algorithm {
  // The joint quaternion from the orientation streams of the recording.
  SensorOrientations = 0,
  // The joint unscented Kalman filter on the raw signals.
  JointFilter = 1
};

// Runs the tracker on the recording of `monitorSet` and writes to its output
// and details files. `calibration1` and `calibration2` are optional
// calibration-pose recordings; `doCalibration` false uses the mounting
// conventions alone; `alternativeSensorLocations` switches the conventions of
// the lower legs and the forehead. The key=value `configFile` may restrict
// the run to one joint ("singleJoint" not 0, "joint2Process" its name) and
// sets the joint filter's noise. A joint whose calibration fails is skipped
// with a warning in both files; other failures are thrown as qumo::Message.
void CalculateJointAngles(monitors::MonitorSet& monitorSet, Algorithm algorithm,
                          std::shared_ptr<H5::H5File> calibration1, std::shared_ptr<H5::H5File> calibration2,
                          bool alternativeSensorLocations, bool doCalibration, std::string configFile);

}  // namespace qumo::Kinovar
