// A pose filter for one sensor with range anchors: an unscented Kalman filter
// on orientation, position and velocity that integrates the gyroscope and the
// gravity-compensated accelerometer, and corrects with the range to one of
// several fixed anchors, the accelerometer as a gravity reference and a
// zero-velocity pseudo-measurement weighted by whether the sensor is still.
// Its stillness rule and zero-velocity update suit a foot-worn sensor.
#pragma once

#include <armadillo>
#include <cstdint>
#include <memory>

#include "numeric/ukf.h"

namespace H5 {
class H5File;
}

namespace qumo::posetrackerukf {

// The root group of the prepared input: "<group>/Calibrated/Accelerometers"
// (N x 3, m/s2), "<group>/Calibrated/Gyroscopes" (N x 3, rad/s),
// "<group>/Calibrated/Ranges" (N x K, m; a negative value means no range) and
// "<group>/AnchorLocations" (3 x K, m).
inline constexpr const char* kPoseTrackerSensorGroup = "/SI-000001";

// State: quaternion sensor to earth (0-3), position (4-6, m), velocity (7-9,
// m/s). Measurement: range to the anchor `anchorIndex` (0), accelerometer
// (1-3), velocity pseudo-measurement (4-6).
class PoseTrackerUKF : public qumo::UKF {
 public:
  PoseTrackerUKF() = default;
  ~PoseTrackerUKF() override;
  PoseTrackerUKF(const PoseTrackerUKF&) = delete;
  PoseTrackerUKF& operator=(const PoseTrackerUKF&) = delete;

  // Propagates a state by one sample of `inertialSample` (accelerometer 0-2,
  // gyroscope 3-5).
  arma::vec StateTransitionFunction(const arma::vec& state) override;
  // Range to the current anchor, gravity in the sensor frame, velocity.
  arma::vec MeasurementFunction(const arma::vec& state) override;

  // Filters the prepared recording of `inputFile` from a fixed initial pose
  // and writes the estimates below "/UKF/Estimates/" of `outputFile`
  // ("quaternionSE", "positions", "velocities", "yHatFiltered",
  // "yHatPredicted"). `sampleRateArg` must be positive and finite
  // (INVALID_ARGUMENT); inconsistent input shapes raise INVALID_FILE.
  void Track(std::shared_ptr<H5::H5File> inputFile, std::shared_ptr<H5::H5File> outputFile, double sampleRateArg);

  double sampleRate = 128.0;
  arma::mat anchorLocations;
  arma::vec inertialSample;
  std::int32_t anchorIndex = 0;
};

// The per-sample stillness of a foot-worn sensor from its accelerometer and
// gyroscope (N x 3 each) at `sampleRate` Hz, with the accelerometer-norm
// variance V that weights the gravity measurement.
struct Stillness {
  arma::uvec still;  // 1 where still
  arma::vec accelerometerVariance;
};
Stillness DetectFootStillness(const arma::mat& accelerometer, const arma::mat& gyroscope, double sampleRate);

}  // namespace qumo::posetrackerukf
