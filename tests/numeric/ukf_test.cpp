/*
 * Tests the unscented Kalman filter through small subclasses that supply the two model functions.
 * With a linear model it must agree with a plain Kalman filter stepped alongside it on the same
 * measurements. The other tests fix what an empty measurement leaves untouched, which initial
 * conditions are accepted, and which error a failed step reports. A test sets the initial
 * conditions and the noise covariances its step needs, then calls Filter and reads the stored
 * results.
 */
#include "numeric/ukf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "support/expect_near.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

using qumo::testing::ExpectNear;
using qumo::testing::ThrownMessage;

const char* const kFilterOrigination = "qumo::UKF::Filter(const arma::vec& measurement)";

// x -> A x, z -> H x: the unscented filter must reproduce the Kalman filter.
class LinearUkf : public UKF {
 public:
  LinearUkf(const arma::mat& a, const arma::mat& h) : a_(a), h_(h) {}
  arma::vec StateTransitionFunction(const arma::vec& state) override { return a_ * state; }
  arma::vec MeasurementFunction(const arma::vec& state) override { return h_ * state; }
  // Read access to the protected results that have no accessor.
  const arma::mat& Gain() const { return gain; }
  const arma::mat& PredictedCovariance() const { return predictedStateCovariance; }

 private:
  arma::mat a_;
  arma::mat h_;
};

// Measurement function that fails for states whose first element is positive.
class NanMeasurementUkf : public UKF {
 public:
  // The state stays where it is, so only the process noise changes the prediction.
  arma::vec StateTransitionFunction(const arma::vec& state) override { return state; }
  arma::vec MeasurementFunction(const arma::vec& state) override {
    arma::vec z = {state(0)};
    // Sigma points lie symmetrically around the state, so with a state of zero and a positive
    // definite covariance at least one has a positive first element and yields NaN.
    if (state(0) > 0.0) z(0) = std::numeric_limits<double>::quiet_NaN();
    return z;
  }
};

// Textbook Kalman filter used as the expected result. x and p carry the state from step to step;
// the other members keep the results of the latest step that computed them.
struct KalmanReference {
  arma::vec x;
  arma::mat p;
  arma::vec xPredicted;
  arma::mat pPredicted;
  arma::mat gain;
  arma::vec zPredicted;
  void Step(const arma::mat& a, const arma::mat& h, const arma::mat& q, const arma::mat& r, const arma::vec& z) {
    xPredicted = a * x;
    pPredicted = a * p * a.t() + q;
    // The prediction becomes the result first, so a step without measurement can return early with
    // x and p already valid, while gain and zPredicted keep their earlier values.
    x = xPredicted;
    p = pPredicted;
    if (z.is_empty()) return;
    zPredicted = h * xPredicted;
    const arma::mat s = h * pPredicted * h.t() + r;
    gain = pPredicted * h.t() * arma::inv(s);
    x = xPredicted + gain * (z - zPredicted);
    // With this gain, subtracting K S K' equals the usual (I - K H) P.
    p = pPredicted - gain * s * gain.t();
  }
};

TEST(UkfTest, LinearModelEqualsKalmanFilter) {
  const arma::mat a = {{1.0, 0.1, 0.005}, {0.0, 1.0, 0.1}, {0.0, 0.0, 0.98}};
  const arma::mat h = {{1.0, 0.0, 0.0}, {0.2, 0.0, 1.0}};
  const arma::mat q = arma::diagmat(arma::vec{1e-4, 1e-3, 1e-2});
  // The off-diagonal noise, together with the correlated p0, makes the matrix products count in
  // full and not just on their diagonals.
  const arma::mat r = {{0.04, 0.01}, {0.01, 0.09}};
  const arma::mat p0 = {{1.0, 0.2, 0.1}, {0.2, 2.0, -0.3}, {0.1, -0.3, 0.5}};
  const arma::vec x0 = {0.5, -1.0, 2.0};

  LinearUkf ukf(a, h);
  ukf.SetInitialConditions(p0, x0);
  ukf.SetProcessNoiseCovariance(q);
  ukf.SetMeasurementCovariance(r);
  // Only x and p need starting values; the empty members are filled by the first step, which has a
  // measurement.
  KalmanReference kalman{x0, p0, {}, {}, {}, {}};

  arma::vec filteredAtLastMeasurement;
  for (int step = 0; step < 12; ++step) {
    // Every third step has no measurement.
    arma::vec z;
    // Steps 2, 5, 8 and 11 leave z empty and therefore only predict.
    if (step % 3 != 2) z = {std::sin(0.3 * step), 1.0 + 0.5 * std::cos(0.2 * step)};
    ukf.Filter(z);
    kalman.Step(a, h, q, r, z);
    SCOPED_TRACE(step);
    ExpectNear(ukf.GetPredictedState(), kalman.xPredicted, 1e-12);
    ExpectNear(ukf.PredictedCovariance(), kalman.pPredicted, 1e-12);
    ExpectNear(ukf.GetFilteredState(), kalman.x, 1e-12);
    ExpectNear(ukf.GetStateErrorCovariance(), kalman.p, 1e-12);
    ExpectNear(ukf.Gain(), kalman.gain, 1e-12);
    ExpectNear(ukf.GetPredictedMeasurement(), kalman.zPredicted, 1e-12);
    // The filtered measurement is updated only when there is a measurement, so in prediction steps
    // it must still belong to the state of the last measured step.
    if (!z.is_empty()) filteredAtLastMeasurement = kalman.x;
    ExpectNear(ukf.GetFilteredMeasurement(), h * filteredAtLastMeasurement, 1e-12);
  }
}

TEST(UkfTest, PredictionOnlyStepKeepsMeasurementResults) {
  const arma::mat a = {{1.0, 1.0}, {0.0, 1.0}};
  const arma::mat h = {{1.0, 0.0}};
  LinearUkf ukf(a, h);
  ukf.SetInitialConditions(arma::eye(2, 2), arma::vec{1.0, 2.0});
  ukf.SetProcessNoiseCovariance(0.1 * arma::eye(2, 2));
  ukf.SetMeasurementCovariance(arma::mat(1, 1, arma::fill::value(0.5)));

  // No measurement has been seen yet, so both measurement results are still empty.
  ukf.Filter(arma::vec());
  EXPECT_TRUE(ukf.GetPredictedMeasurement().is_empty());
  EXPECT_TRUE(ukf.GetFilteredMeasurement().is_empty());
  ExpectNear(ukf.GetFilteredState(), ukf.GetPredictedState(), 0.0);
  ExpectNear(ukf.GetStateErrorCovariance(), ukf.PredictedCovariance(), 0.0);
  // A x = (1 + 2, 2) = (3, 2).
  ExpectNear(ukf.GetFilteredState(), arma::vec{3.0, 2.0}, 1e-12);

  ukf.Filter(arma::vec{3.5});
  // Held as copies, so the comparison after the next Filter call is against the old values.
  const arma::vec predictedMeasurement = ukf.GetPredictedMeasurement();
  const arma::vec filteredMeasurement = ukf.GetFilteredMeasurement();
  ASSERT_EQ(predictedMeasurement.n_elem, 1u);

  ukf.Filter(arma::vec());
  ExpectNear(ukf.GetPredictedMeasurement(), predictedMeasurement, 0.0);
  ExpectNear(ukf.GetFilteredMeasurement(), filteredMeasurement, 0.0);
  ExpectNear(ukf.GetFilteredState(), ukf.GetPredictedState(), 0.0);
}

TEST(UkfTest, InitialConditionsCompareStateWithCovarianceColumns) {
  struct Case {
    arma::uword rows, cols;
    bool accepted;
  };
  // The state has three elements and only the column count is compared with it: 3 x 4 is refused,
  // while 4 x 3 passes although it is not square.
  const Case cases[] = {{3, 3, true}, {3, 4, false}, {4, 3, true}};
  for (const Case& c : cases) {
    // The leading :: is needed because testing alone would find qumo::testing here.
    SCOPED_TRACE(::testing::Message() << c.rows << " x " << c.cols);
    UKF ukf;
    const arma::vec state = {1.0, 2.0, 3.0};
    if (c.accepted) {
      ukf.SetInitialConditions(arma::mat(c.rows, c.cols, arma::fill::eye), state);
      ExpectNear(ukf.GetFilteredState(), state, 0.0);
      ExpectNear(ukf.GetPredictedState(), state, 0.0);
      EXPECT_EQ(ukf.GetStateErrorCovariance().n_rows, c.rows);
    } else {
      const Message message =
          ThrownMessage([&] { ukf.SetInitialConditions(arma::mat(c.rows, c.cols, arma::fill::eye), state); });
      EXPECT_EQ(message.code, INVALID_ARGUMENT);
      EXPECT_EQ(message.specificMessage, "State Error Covariance must be of same dimension as state vector.");
      EXPECT_EQ(message.origination,
                "qumo::UKF::SetInitialConditions(const arma::mat &stateErrorCovariance,const arma::vec &state)");
      // Nothing changed: the filter is still uninitialised.
      EXPECT_TRUE(ukf.GetFilteredState().is_empty());
      EXPECT_EQ(ThrownMessage([&] { ukf.Filter(arma::vec()); }).code, INVALID_ARGUMENT);
    }
  }
}

TEST(UkfTest, EmptyStateIsRefused) {
  UKF ukf;
  // The sizes agree, 0 columns for 0 elements, so emptiness has to be refused separately. The
  // filter then still counts as uninitialised.
  const Message message = ThrownMessage([&] { ukf.SetInitialConditions(arma::mat(), arma::vec()); });
  EXPECT_EQ(message.code, INVALID_ARGUMENT);
  EXPECT_EQ(ThrownMessage([&] { ukf.Filter(arma::vec()); }).specificMessage, "Filter must be initialized prior to use");
}

TEST(UkfTest, UninitialisedFilterFails) {
  UKF ukf;
  const Message message = ThrownMessage([&] { ukf.Filter(arma::vec{1.0}); });
  EXPECT_EQ(message.code, INVALID_ARGUMENT);
  EXPECT_EQ(message.specificMessage, "Filter must be initialized prior to use");
  EXPECT_EQ(message.origination, kFilterOrigination);
}

TEST(UkfTest, BaseClassHasNoModel) {
  // The base class can be instantiated; its model functions throw when called instead of being
  // pure virtual.
  UKF ukf;
  Message message = ThrownMessage([&] { ukf.MeasurementFunction(arma::vec{1.0}); });
  EXPECT_EQ(message.code, UNDEVELOPED_FUNCTIONALITY);
  EXPECT_EQ(message.specificMessage, "Measurement function not implemented in base UKF class.");
  EXPECT_EQ(message.origination, "qumo::UKF::MeasurementFunction(const arma::vec &state)");

  message = ThrownMessage([&] { ukf.StateTransitionFunction(arma::vec{1.0}); });
  EXPECT_EQ(message.code, UNDEVELOPED_FUNCTIONALITY);
  EXPECT_EQ(message.specificMessage, "State transition function not implemented in base UKF class.");
  EXPECT_EQ(message.origination, "qumo::UKF::StateTransitionFunction(const arma::vec &state)");

  ukf.SetInitialConditions(arma::eye(2, 2), arma::vec{0.0, 0.0});
  ukf.SetProcessNoiseCovariance(arma::eye(2, 2));
  // Once initialised, the filter gets past its first check and fails at the missing model. An
  // empty measurement does not avoid this, since the prediction needs the transition function.
  EXPECT_EQ(ThrownMessage([&] { ukf.Filter(arma::vec()); }).code, UNDEVELOPED_FUNCTIONALITY);
}

TEST(UkfTest, NonFiniteMeasurementSigmaPointFails) {
  NanMeasurementUkf ukf;
  ukf.SetInitialConditions(arma::eye(2, 2), arma::vec{0.0, 0.0});
  ukf.SetProcessNoiseCovariance(arma::eye(2, 2));
  ukf.SetMeasurementCovariance(arma::mat(1, 1, arma::fill::ones));
  const Message message = ThrownMessage([&] { ukf.Filter(arma::vec{0.0}); });
  EXPECT_EQ(message.code, INVALID_OBJECT);
  EXPECT_EQ(message.specificMessage, "Assertion check failed.");
  EXPECT_EQ(message.origination, kFilterOrigination);
  // The prediction of the failed step is stored; the filtered results are not.
  ExpectNear(ukf.GetPredictedState(), arma::vec{0.0, 0.0}, 1e-15);
  // The predicted covariance would be I + I = 2 I, so finding the identity shows that the failed
  // step did not overwrite the filtered covariance.
  ExpectNear(ukf.GetStateErrorCovariance(), arma::eye(2, 2), 0.0);
}

TEST(UkfTest, CovarianceWithoutCholeskyFactorIsCodedFailure) {
  const arma::mat identity = arma::eye(2, 2);
  {
    LinearUkf ukf(identity, identity);
    // The eigenvalues are 3 and -1, so no Cholesky factor exists.
    const arma::mat indefinite = {{1.0, 2.0}, {2.0, 1.0}};
    ukf.SetInitialConditions(indefinite, arma::vec{1.0, 1.0});
    ukf.SetProcessNoiseCovariance(identity);
    const Message message = ThrownMessage([&] { ukf.Filter(arma::vec()); });
    EXPECT_EQ(message.code, INVALID_OBJECT);
    EXPECT_EQ(message.origination, kFilterOrigination);
    EXPECT_EQ(message.specificMessage, "State error covariance is not positive definite.");
    // The state from before the failed step must still be there.
    ExpectNear(ukf.GetFilteredState(), arma::vec{1.0, 1.0}, 0.0);
  }
  {
    // A negative process noise makes the predicted covariance indefinite.
    LinearUkf ukf(identity, identity);
    ukf.SetInitialConditions(identity, arma::vec{1.0, 1.0});
    // The starting covariance can be factored, so the step gets as far as the prediction, where I
    // - 2 I = -I cannot. That is why the message names the predicted covariance.
    ukf.SetProcessNoiseCovariance(-2.0 * identity);
    const Message message = ThrownMessage([&] { ukf.Filter(arma::vec()); });
    EXPECT_EQ(message.code, INVALID_OBJECT);
    EXPECT_EQ(message.specificMessage, "Predicted state covariance is not positive definite.");
    ExpectNear(ukf.GetFilteredState(), arma::vec{1.0, 1.0}, 0.0);
  }
  {
    LinearUkf ukf(identity, identity);
    arma::mat withNan = identity;
    // Both mirrored elements are set, so the matrix is symmetric in layout and NaN is the only
    // defect. It must be reported like an indefinite matrix.
    withNan(0, 1) = withNan(1, 0) = std::numeric_limits<double>::quiet_NaN();
    ukf.SetInitialConditions(withNan, arma::vec{1.0, 1.0});
    ukf.SetProcessNoiseCovariance(identity);
    EXPECT_EQ(ThrownMessage([&] { ukf.Filter(arma::vec()); }).specificMessage,
              "State error covariance is not positive definite.");
  }
}

TEST(UkfTest, SingularInnovationCovarianceReachesCaller) {
  // A measurement that does not depend on the state and carries no noise.
  const arma::mat identity = arma::eye(2, 2);
  LinearUkf ukf(identity, arma::zeros(1, 2));
  ukf.SetInitialConditions(identity, arma::vec{1.0, 1.0});
  ukf.SetProcessNoiseCovariance(identity);
  ukf.SetMeasurementCovariance(arma::zeros(1, 1));
  // The innovation covariance H P H' + R is the 1 x 1 zero matrix and has no inverse. Filter must
  // let the std::runtime_error through and not return a state.
  EXPECT_THROW(ukf.Filter(arma::vec{1.0}), std::runtime_error);
}

}  // namespace
}  // namespace qumo
