// The joint orientation filter: an unscented Kalman filter whose state is
// the joint quaternion, the orientation of the distal segment relative to
// the proximal one (proximal-to-distal, inverse(qProximal) (x) qDistal). It
// predicts with the two gyroscopes and corrects with the distal
// accelerometer and magnetometer, which it predicts from the proximal
// sensor's readings carried across the joint centre by the lever arms.
// Signals are expected in the segment frames (the joint-angle driver rotates
// them there), one sample per row.
#pragma once

#include <armadillo>
#include <memory>
#include <string>

#include "numeric/ukf.h"
#include "orientation/joint_model.h"

namespace H5 {
class H5File;
}

namespace qumo::Kinovar {

class JointUkf : public qumo::UKF {
 public:
  // An initialised filter at `initialState` (4 values) with its covariance.
  JointUkf(double sampleRate, const arma::mat& initialCovariance, const arma::vec& initialState);
  ~JointUkf() override;
  JointUkf(const JointUkf&) = delete;
  JointUkf& operator=(const JointUkf&) = delete;

  // Predicted [distal accelerometer; distal magnetometer] for a state, from
  // the current sample's members.
  arma::vec MeasurementFunction(const arma::vec& state) override;
  // The state one sample later: turned by the relative angular rate of the
  // two gyroscopes, expressed in the distal frame (increment on the right).
  // Also sets jointAngularVelocity.
  arma::vec StateTransitionFunction(const arma::vec& state) override;
  // One predict and update step with 2n equally weighted sigma points. A
  // covariance without Cholesky factor or a singular innovation covariance
  // throws INVALID_OBJECT; a measurement of the wrong length INVALID_ARGUMENT.
  void Filter(const arma::vec& measurement) override;

  // Runs the filter over every sample of the proximal accelerometer and
  // returns the filtered joint quaternions (N x 4). Both records need at least
  // two samples and N rows in each signal (INVALID_ARGUMENT otherwise). The
  // key=value file may set "JointUkf::Track.accVar" and
  // "JointUkf::Track.magVar" (defaults 0.01 and 1.5). With a details file the
  // signals of the run are written at `path` + "/<name>".
  arma::mat Track(const SensorData& proximal, const SensorData& distal, std::shared_ptr<H5::H5File> detailsFile,
                  const std::string& path, double sampleRate, std::string configFile);

  double sampleRate;
  arma::vec jointAcceleration;
  arma::vec jointAngularVelocity;
  arma::vec proximalPosition;
  arma::vec distalPosition;
  arma::vec proximalAngularAcceleration;
  arma::vec distalAngularAcceleration;
  arma::vec proximalGyro;
  arma::vec distalGyro;
  arma::vec proximalMag;
  arma::vec distalMag;
  arma::vec proximalAcceleration;
  arma::vec distalAcceleration;
  arma::mat filteredStates;
  arma::mat actualMeasurements;
  arma::mat predictedMeasurements;
};

}  // namespace qumo::Kinovar

// Sets a joint filter up from the first orientation rows of both records
// (segment-to-lab orientations) and tracks the joint: N x 4 joint
// quaternions. The key=value file may set
// "EstimateJointOrientationUKF.initialqDPvar" (default 1e-4) and
// "EstimateJointOrientationUKF.qDPvar" (default 1e-8).
arma::mat EstimateJointOrientationUKF(qumo::Kinovar::SensorData& proximal, qumo::Kinovar::SensorData& distal,
                                      std::shared_ptr<H5::H5File> detailsFile, const std::string& path,
                                      double sampleRate, std::string configFile);
