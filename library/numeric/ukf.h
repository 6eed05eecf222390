// qumo::UKF: the unscented Kalman filter shared by the joint-angle and pose
// trackers. It owns every filter quantity, the initialisation, the noise
// settings and one predict-and-update step; a derived class supplies the model
// (state transition and measurement function). The sigma points are the 2n
// symmetric points at +-sqrt(n) times the rows of the upper Cholesky factor of
// the covariance, each weighted 1/(2n), with no centre point.
#pragma once

#include <armadillo>

namespace qumo {

class UKF {
 public:
  // An uninitialised filter: every vector and matrix empty.
  UKF();
  virtual ~UKF();

  // (Re)starts the filter from `state` (n values) and its error covariance.
  // Only the column count of the covariance is checked against n. Noise
  // settings and the measurement results of earlier steps are kept.
  virtual void SetInitialConditions(const arma::mat& stateErrorCovariance, const arma::vec& state);

  // Expected measurement (m values) for a state of n values. The base class
  // has no model and throws UNDEVELOPED_FUNCTIONALITY.
  virtual arma::vec MeasurementFunction(const arma::vec& state);

  // State one step after `state`. The base class throws
  // UNDEVELOPED_FUNCTIONALITY.
  virtual arma::vec StateTransitionFunction(const arma::vec& state);

  // One prediction and, when `measurement` is not empty, one update with it.
  // An empty measurement means there is none at this step.
  virtual void Filter(const arma::vec& measurement);

  // Additive noise covariances: n x n for the process, m x m for the
  // measurement. Copied as given; may change between steps.
  void SetProcessNoiseCovariance(const arma::mat& processNoiseCovarianceNew);
  void SetMeasurementCovariance(const arma::mat& measurementNoiseCovarianceNew);

  arma::mat GetStateErrorCovariance() const;
  arma::vec GetFilteredState() const;
  arma::vec GetPredictedState() const;
  // Both stay empty until the first step that has a measurement.
  arma::vec GetFilteredMeasurement() const;
  arma::vec GetPredictedMeasurement() const;

 protected:
  bool initialized = false;
  int stateDimension = 0;
  arma::vec predictedMeasurement;
  arma::mat innovationCovariance;
  arma::vec predictedState;
  arma::mat predictedStateCovariance;
  arma::mat crossCovariance;
  arma::mat gain;
  arma::mat processNoiseCovariance;
  arma::mat measurementNoiseCovariance;
  // Working vectors: one sigma point minus its mean.
  arma::vec stateDeviation;
  arma::vec measurementDeviation;
  arma::vec filteredState;
  arma::vec filteredMeasurement;
  arma::mat stateErrorCovariance;
  // sqrt(n) times the upper Cholesky factor of the predicted and of the
  // filtered covariance.
  arma::mat predictedSquareRoot;
  arma::mat filteredSquareRoot;
  // n x 2n: first the propagated points, then the points redrawn around the
  // predicted state.
  arma::mat predictedSigmaPoints;
  // n x 2n, drawn around the filtered state.
  arma::mat sigmaPoints;
  // m x 2n: the measurement function of each redrawn point.
  arma::mat measurementSigmaPoints;

  // The prediction of every filter step: sigma points around the filtered
  // state, each through StateTransitionFunction, their mean and covariance
  // (plus the process noise) as the predicted state and covariance, and the
  // points redrawn around the prediction into predictedSigmaPoints. A
  // covariance without Cholesky factor throws INVALID_OBJECT.
  void Predict();
  // sqrt(n) times the upper Cholesky factor of `covariance` into `squareRoot`.
  // A covariance that is not positive definite throws INVALID_OBJECT.
  void ScaledSquareRoot(const arma::mat& covariance, arma::mat& squareRoot, const char* covarianceName);
  // Columns 2i and 2i + 1 of `points` become centre +- row i of `squareRoot`.
  static void PlaceSigmaPoints(const arma::vec& centre, const arma::mat& squareRoot, arma::mat& points);
};

}  // namespace qumo
