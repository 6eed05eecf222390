// qumo::JointAngleTracker: the joint-angle tracker of the JointAngleReport
// program, which addresses the recording by file names. It runs the joint
// angles of the joint-angle test (orientation/joint_angles.h) with that
// test's defaults: the sensors' own orientation streams, no calibration-pose
// recordings, calibration on, the standard sensor locations and no
// configuration file.
//
//   qumo::JointAngleTracker tracker(parameters);
//   arma::mat epochDays = tracker.LoadMeasurements(inputPath);
//   tracker.TrackAngles(epochDays, outputPath, detailsPath);
#pragma once

#include <armadillo>
#include <cstdint>
#include <memory>
#include <string>

namespace H5 {
class H5File;
}

namespace qumo {

// The tracker's parameter record: fourteen values handed to it by its
// program. What each means is not documented by the program that sets them,
// so the tracker keeps them and uses none.
struct node {
  double value1;
  double value2;
  double value3;
  double value4;
  double value5;
  double value6;
  double value7;
  std::int32_t value8;
  std::int32_t value9;
  double value10;
  double value11;
  double value12;
  double value13;
  double value14;
};

class JointAngleTracker {
 public:
  explicit JointAngleTracker(node parameters);
  ~JointAngleTracker();
  JointAngleTracker(const JointAngleTracker&) = delete;
  JointAngleTracker& operator=(const JointAngleTracker&) = delete;

  // Opens the recording at `inputPath` read-only and builds its model (its
  // refusals are thrown as qumo::Message). Returns its time base: the epoch
  // days of the analysis segment, N x 1.
  arma::mat LoadMeasurements(std::string inputPath);
  // The same on a recording already open, so that a program reads the file
  // it checked, never one found again by its name.
  arma::mat LoadMeasurements(std::shared_ptr<H5::H5File> input);

  // The joint angles of every joint with a sensor on both of its segments,
  // written to the HDF5 files at `outputPath` and `detailsPath` (either may
  // be "", not written; an existing file is written into). `measurements`
  // must have the row count of the loaded recording's time base
  // (INVALID_ARGUMENT otherwise, INVALID_OBJECT before LoadMeasurements).
  // A failure of the tracking is written to both files and thrown.
  void TrackAngles(arma::mat measurements, const std::string& outputPath, const std::string& detailsPath);
  // The same into files already open (either may be null, not written).
  void TrackAngles(arma::mat measurements, std::shared_ptr<H5::H5File> output,
                   std::shared_ptr<H5::H5File> details);

  const node& Parameters() const { return parameters_; }

  // Why no angle was computed, for the user (joint_coverage.h): after
  // LoadMeasurements, when no joint has sensors on both of its segments;
  // after TrackAngles into an output file, also when the calibration left out
  // every joint found. Empty otherwise.
  const std::string& NoJointAngles() const { return noJointAngles_; }

 private:
  node parameters_;
  std::shared_ptr<H5::H5File> input_;
  arma::uword samples_ = 0;
  std::string noJointAngles_;
};

}  // namespace qumo
