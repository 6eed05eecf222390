/*
 * Advances a state estimate and its covariance by passing sigma points through model functions
 * that a derived class overrides. SetInitialConditions has to run first, since it sets the
 * estimate and sizes the point matrices Predict writes into. Filter calls Predict, then either
 * adopts the prediction or corrects it with the measurement, and the resulting filteredState and
 * stateErrorCovariance are the input of the next step. The noise covariances are added to n x n
 * and m x m sums, so they need those sizes before they are used.
 */
#include "numeric/ukf.h"

#include <cmath>
#include <string>

#include "foundation/message.h"

namespace qumo {
namespace {

constexpr char kFilterName[] = "qumo::UKF::Filter(const arma::vec& measurement)";

}  // namespace

UKF::UKF() = default;

UKF::~UKF() = default;

void UKF::SetInitialConditions(const arma::mat& stateErrorCovarianceNew, const arma::vec& state) {
  static const std::string kFunctionName =
      "qumo::UKF::SetInitialConditions(const arma::mat &stateErrorCovariance,const arma::vec &state)";
  AssertCondition(state.n_elem == stateErrorCovarianceNew.n_cols, kFunctionName, INVALID_ARGUMENT,
                  "State Error Covariance must be of same dimension as state vector.");
  // Without a state there are no sigma points and the weights 1/(2n) are
  // undefined.
  AssertCondition(!state.is_empty(), kFunctionName, INVALID_ARGUMENT, "State vector must not be empty.");
  // Set only after both checks, so a rejected call leaves an already running filter as it was.
  initialized = true;
  stateDimension = static_cast<int>(state.n_elem);
  filteredState = state;
  predictedState = state;
  stateErrorCovariance = stateErrorCovarianceNew;
  predictedStateCovariance = stateErrorCovarianceNew;
  sigmaPoints.set_size(state.n_elem, 2 * state.n_elem);
  predictedSigmaPoints.set_size(state.n_elem, 2 * state.n_elem);
}

arma::vec UKF::MeasurementFunction(const arma::vec& /*state*/) {
  Raise("qumo::UKF::MeasurementFunction(const arma::vec &state)", UNDEVELOPED_FUNCTIONALITY,
        "Measurement function not implemented in base UKF class.");
}

arma::vec UKF::StateTransitionFunction(const arma::vec& /*state*/) {
  Raise("qumo::UKF::StateTransitionFunction(const arma::vec &state)", UNDEVELOPED_FUNCTIONALITY,
        "State transition function not implemented in base UKF class.");
}

void UKF::SetProcessNoiseCovariance(const arma::mat& processNoiseCovarianceNew) {
  processNoiseCovariance = processNoiseCovarianceNew;
}

void UKF::SetMeasurementCovariance(const arma::mat& measurementNoiseCovarianceNew) {
  measurementNoiseCovariance = measurementNoiseCovarianceNew;
}

arma::mat UKF::GetStateErrorCovariance() const { return stateErrorCovariance; }
arma::vec UKF::GetFilteredState() const { return filteredState; }
arma::vec UKF::GetPredictedState() const { return predictedState; }
arma::vec UKF::GetFilteredMeasurement() const { return filteredMeasurement; }
arma::vec UKF::GetPredictedMeasurement() const { return predictedMeasurement; }

void UKF::ScaledSquareRoot(const arma::mat& covariance, arma::mat& squareRoot, const char* covarianceName) {
  // A covariance that lost positive definiteness (through rounding or a bad
  // model) has no Cholesky factor, and one holding NaN gives a factor of NaN;
  // report both as a coded failure instead of filtering on with them.
  const bool factored = arma::chol(squareRoot, covariance) && squareRoot.is_finite();
  AssertCondition(factored, kFilterName, INVALID_OBJECT, std::string(covarianceName) + " is not positive definite.");
  // The upper factor R satisfies R.t() * R = covariance, and sqrt(n) cancels the later averaging
  // over 2n points. For n = 1 and variance 4, R is 2, the points lie at centre +- 2, and (4 + 4) /
  // 2 gives 4 again.
  squareRoot *= std::sqrt(static_cast<double>(covariance.n_cols));
}

// Rows serve as offsets because the covariance is the sum of row(i).t() * row(i) for an upper
// factor. The columns are assigned in place, so `points` must already be n x 2n.
void UKF::PlaceSigmaPoints(const arma::vec& centre, const arma::mat& squareRoot, arma::mat& points) {
  for (arma::uword i = 0; i < squareRoot.n_rows; ++i) {
    points.col(2 * i) = centre + squareRoot.row(i).t();
    points.col(2 * i + 1) = centre - squareRoot.row(i).t();
  }
}

void UKF::Predict() {
  const arma::uword nPoints = 2 * filteredState.n_elem;
  const double weight = 1.0 / static_cast<double>(nPoints);

  ScaledSquareRoot(stateErrorCovariance, filteredSquareRoot, "State error covariance");
  PlaceSigmaPoints(filteredState, filteredSquareRoot, sigmaPoints);
  for (arma::uword i = 0; i < nPoints; ++i) {
    predictedSigmaPoints.col(i) = StateTransitionFunction(sigmaPoints.col(i));
  }
  predictedState = arma::mean(predictedSigmaPoints, 1);
  const arma::mat stateDeviations = predictedSigmaPoints.each_col() - predictedState;
  predictedStateCovariance = weight * (stateDeviations * stateDeviations.t()) + processNoiseCovariance;

  ScaledSquareRoot(predictedStateCovariance, predictedSquareRoot, "Predicted state covariance");
  // This overwrites the propagated points, so their mean and deviations must be taken before it.
  // The redrawn points also carry the process noise, which the propagated ones lack.
  PlaceSigmaPoints(predictedState, predictedSquareRoot, predictedSigmaPoints);
}

void UKF::Filter(const arma::vec& measurement) {
  AssertCondition(initialized, kFilterName, INVALID_ARGUMENT, "Filter must be initialized prior to use");
  const int n = static_cast<int>(filteredState.n_elem);
  const arma::uword nPoints = 2 * static_cast<arma::uword>(n);
  const double weight = 1.0 / (2.0 * n);

  Predict();
  // Without a measurement the prediction becomes the estimate, while the gain and the measurement
  // results keep their values from the last update.
  if (measurement.is_empty()) {
    filteredState = predictedState;
    stateErrorCovariance = predictedStateCovariance;
    return;
  }

  const arma::uword m = measurement.n_elem;
  measurementSigmaPoints.set_size(m, nPoints);
  for (arma::uword i = 0; i < nPoints; ++i) {
    measurementSigmaPoints.col(i) = MeasurementFunction(predictedSigmaPoints.col(i));
    AssertCondition(measurementSigmaPoints.col(i).is_finite(), kFilterName, INVALID_OBJECT);
  }
  predictedMeasurement = arma::mean(measurementSigmaPoints, 1);

  innovationCovariance.zeros(m, m);
  for (arma::uword i = 0; i < nPoints; ++i) {
    measurementDeviation = measurementSigmaPoints.col(i) - predictedMeasurement;
    innovationCovariance += measurementDeviation * measurementDeviation.t();
  }
  innovationCovariance /= 2.0 * n;
  // Finite points can still overflow here: a deviation of 1e200 squares to infinity.
  AssertCondition(innovationCovariance.is_finite(), kFilterName, INVALID_OBJECT);
  innovationCovariance += measurementNoiseCovariance;

  // Column i of both point matrices must belong to the same redrawn point, or the correlation is
  // meaningless.
  crossCovariance.zeros(static_cast<arma::uword>(n), m);
  for (arma::uword i = 0; i < nPoints; ++i) {
    stateDeviation = predictedSigmaPoints.col(i) - predictedState;
    measurementDeviation = measurementSigmaPoints.col(i) - predictedMeasurement;
    crossCovariance += stateDeviation * measurementDeviation.t();
  }
  crossCovariance *= weight;

  gain = crossCovariance * arma::inv(innovationCovariance);
  filteredState = predictedState + gain * (measurement - predictedMeasurement);
  // The update shrinks the covariance. With n = m = 1, predicted variance 4, an identity
  // measurement and noise 4, the innovation variance is 8, the gain 4 / 8 = 0.5, and the result 4
  // - 0.5 * 8 * 0.5 = 2.
  stateErrorCovariance = predictedStateCovariance - gain * innovationCovariance * gain.t();
  filteredMeasurement = MeasurementFunction(filteredState);
}

}  // namespace qumo
