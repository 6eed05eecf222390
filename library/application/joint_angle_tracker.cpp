/*
 * Tracking takes two calls that share state through the members. LoadMeasurements builds a
 * temporary model of the recording, keeps the open file and its sample count, and returns the time
 * base. TrackAngles checks its argument against that state, then runs the joint-angle stage in a
 * test frame on the kept file. The overloads that take paths only open the files and pass them on.
 */
#include "application/joint_angle_tracker.h"

#include <H5Cpp.h>

#include <utility>

#include "application/application.h"
#include "application/joint_coverage.h"
#include "application/kinematics_step.h"
#include "application/test_frame.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"

namespace qumo {
namespace {

// An empty path becomes a null pointer, which stands for a file that is not written.
std::shared_ptr<H5::H5File> OpenForWriting(const std::string& path) {
  return path.empty() ? nullptr : hdf::H5OpenFile(path, H5F_ACC_RDWR);
}

}  // namespace

JointAngleTracker::JointAngleTracker(node parameters) : parameters_(parameters) {}

JointAngleTracker::~JointAngleTracker() = default;

arma::mat JointAngleTracker::LoadMeasurements(std::string inputPath) {
  return LoadMeasurements(hdf::H5OpenFile(inputPath, H5F_ACC_RDONLY));
}

arma::mat JointAngleTracker::LoadMeasurements(std::shared_ptr<H5::H5File> input) {
  const ScopedLog log("qumo::JointAngleTracker::LoadMeasurements()", ScopedLog::kOneBlank);
  monitors::MonitorSet recording(input, nullptr, nullptr);
  arma::mat epochDays = recording.GetEpochDays();
  noJointAngles_ = ExplainNoJointAngles(recording);
  // The members change only once the model, the time base and the explanation exist, so a load
  // that throws leaves the previous recording usable. The move comes last because the model above
  // is built from `input`.
  input_ = std::move(input);
  samples_ = epochDays.n_rows;
  return epochDays;
}

void JointAngleTracker::TrackAngles(arma::mat measurements, const std::string& outputPath,
                                    const std::string& detailsPath) {
  TrackAngles(std::move(measurements), OpenForWriting(outputPath), OpenForWriting(detailsPath));
}

void JointAngleTracker::TrackAngles(arma::mat measurements, std::shared_ptr<H5::H5File> output,
                                    std::shared_ptr<H5::H5File> details) {
  static const std::string kFunctionName = "qumo::JointAngleTracker::TrackAngles()";
  AssertCondition(input_ != nullptr, kFunctionName, INVALID_OBJECT, "No recording was loaded to track.");
  // Only the row count is compared; the tracking takes its data from the kept file, not from this
  // matrix.
  AssertCondition(measurements.n_rows == samples_, kFunctionName, INVALID_ARGUMENT,
                  "The measurements have " + std::to_string(measurements.n_rows) + " rows, the loaded recording " +
                      std::to_string(samples_) + " samples.");
  // The joint-angle test's settings: its defaults, on these files.
  Application settings;
  settings.h5Input = input_;
  settings.h5Output = std::move(output);
  settings.h5Details = std::move(details);
  settings.model = "orientation";
  settings.doCalibration = true;
  TestFrame frame(settings, kFunctionName);
  TrackJointAngles(frame, settings, Kinovar::SensorOrientations);
  frame.Finish();
  // An explanation from loading stands. Otherwise the finished output is inspected, through
  // `settings` because `output` was moved from above.
  if (noJointAngles_.empty()) {
    noJointAngles_ = ExplainUncalibratedJoints(frame.Recording(), settings.h5Output);
  }
}

}  // namespace qumo
