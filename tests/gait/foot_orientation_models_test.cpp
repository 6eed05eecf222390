#include "gait/foot_orientation_models.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <armadillo>
#include <cmath>
#include <utility>
#include <vector>

#include "foundation/units.h"
#include "gait/track_fixture.h"
#include "support/expect_near.h"
#include "support/motion_simulator.h"
#include "support/thrown_message.h"

namespace {

const char* const kProcessModelName =
    "arma::vec OrientationProcessModel(const arma::vec &xNow,const arma::vec &xInput, double sampleRate, bool "
    "forwardDirection = true)";

// The rotation matrix of a rotation by |w| about w/|w|, as the matrix
// exponential of the skew matrix of w: independent of any quaternion code.
arma::mat RotationMatrix(const arma::vec& w) {
  const arma::mat skew = {{0.0, -w(2), w(1)}, {w(2), 0.0, -w(0)}, {-w(1), w(0), 0.0}};
  return arma::expmat(skew);
}

// R(q) of a unit quaternion, scalar first, written out element by element.
arma::mat MatrixOfUnitQuaternion(const arma::vec& q) {
  const double a = q(0), b = q(1), c = q(2), d = q(3);
  return {{a * a + b * b - c * c - d * d, 2 * (b * c - a * d), 2 * (b * d + a * c)},
          {2 * (b * c + a * d), a * a - b * b + c * c - d * d, 2 * (c * d - a * b)},
          {2 * (b * d - a * c), 2 * (c * d + a * b), a * a - b * b - c * c + d * d}};
}

TEST(OrientationProcessModel, ZeroRateReturnsTheStateNormalised) {
  struct Case {
    arma::vec q;
    double sampleRate;
    bool forward;
  };
  const std::vector<Case> cases = {{{2.0, 0.0, 0.0, 0.0}, 640.0, true},
                                   {{0.3, -1.2, 0.7, 2.5}, 640.0, false},
                                   {{0.3, -1.2, 0.7, 2.5}, 1.0, true},
                                   {{-0.1, 0.2, 0.3, 0.4}, 1e6, false}};
  for (const Case& c : cases) {
    qumo::testing::ExpectNear(OrientationProcessModel(c.q, arma::vec{0.0, 0.0, 0.0}, c.sampleRate, c.forward),
                              arma::vec(c.q / arma::norm(c.q)), 1e-15);
  }
}

TEST(OrientationProcessModel, BackwardStepUndoesForwardStep) {
  struct Case {
    arma::vec q;
    arma::vec w;
    double sampleRate;
  };
  const std::vector<Case> cases = {{{1.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 3.0}, 640.0},
                                   {{0.3, -1.2, 0.7, 2.5}, {5.0, -2.0, 1.0}, 640.0},
                                   {{0.9, 0.1, -0.2, 0.3}, {1.0, 2.0, 3.0}, 1.0},
                                   {{4.0, 1.0, 1.0, -1.0}, {-20.0, 0.5, 7.0}, 128.0}};
  for (const Case& c : cases) {
    const arma::vec forward = OrientationProcessModel(c.q, c.w, c.sampleRate, true);
    EXPECT_NEAR(arma::norm(forward), 1.0, 1e-15);
    qumo::testing::ExpectNear(OrientationProcessModel(forward, c.w, c.sampleRate, false),
                              arma::vec(c.q / arma::norm(c.q)), 1e-14);
    // And the other way round.
    const arma::vec backward = OrientationProcessModel(c.q, c.w, c.sampleRate, false);
    qumo::testing::ExpectNear(OrientationProcessModel(backward, c.w, c.sampleRate, true),
                              arma::vec(c.q / arma::norm(c.q)), 1e-14);
  }
}

TEST(OrientationProcessModel, HalfTurnAboutZInOneSecond) {
  qumo::testing::ExpectNear(OrientationProcessModel(arma::vec{1.0, 0.0, 0.0, 0.0}, arma::vec{0.0, 0.0, qumo::kPi}, 1.0),
                            arma::vec{0.0, 0.0, 0.0, 1.0}, 1e-15);
}

// One step turns the sensor by |w|/fs about its own axis w: R(next) =
// R(q) * exp(skew(w/fs)); backwards by the inverse rotation.
TEST(OrientationProcessModel, OneStepIsABodyFrameRotation) {
  struct Case {
    arma::vec q;
    arma::vec w;
    double sampleRate;
    bool forward;
  };
  const std::vector<Case> cases = {{{0.3, -1.2, 0.7, 2.5}, {5.0, -2.0, 1.0}, 640.0, true},
                                   {{0.3, -1.2, 0.7, 2.5}, {5.0, -2.0, 1.0}, 640.0, false},
                                   {{0.9, 0.1, -0.2, 0.3}, {1.0, 2.0, 3.0}, 1.0, true},
                                   {{0.9, 0.1, -0.2, 0.3}, {1.0, 2.0, 3.0}, 2.0, false}};
  for (const Case& c : cases) {
    const arma::vec qUnit = c.q / arma::norm(c.q);
    const arma::vec angle = (c.forward ? 1.0 : -1.0) * c.w / c.sampleRate;
    qumo::testing::ExpectNear(MatrixOfUnitQuaternion(OrientationProcessModel(c.q, c.w, c.sampleRate, c.forward)),
                              arma::mat(MatrixOfUnitQuaternion(qUnit) * RotationMatrix(angle)), 1e-13);
  }
}

// Stepping the simulator's exact body rate (mean of neighbouring samples)
// follows its orientation with an error of second order in the step: half
// the step, a quarter of the error. A backward pass from the end returns to
// the start as closely. The angles start and end at rest, so the rate has no
// jump that a sampled rate cannot follow.
TEST(OrientationProcessModel, IntegratesTheSimulatedRateToTheSimulatedOrientation) {
  using qumo::testing::SmoothChannel;
  SmoothChannel a, b, c;
  a.AddKnot(0.0, 0.0, 0.0, 0.0);
  a.AddKnot(0.3, 1.2);
  a.AddKnot(0.8, -0.4);
  a.AddKnot(1.2, 0.5, 0.0, 3.0);
  b.AddKnot(0.1, 0.2, 0.0, 0.0);
  b.AddKnot(0.6, -0.9);
  b.AddKnot(1.1, 0.3);
  c.AddKnot(0.0, 0.0, 0.0, -4.0);
  c.AddKnot(1.2, 2.0, 0.0, 0.0);
  // Angle between two unit quaternions, sign-blind.
  auto angleBetween = [](const arma::vec& p, const arma::vec& q) {
    return 2.0 * std::acos(std::min(1.0, std::abs(arma::dot(p, q))));
  };
  // Largest forward error and the backward pass's error at the start.
  auto errors = [&](double fs) {
    const arma::uword n = static_cast<arma::uword>(1.2 * fs) + 1;
    const arma::vec times = arma::regspace(0, n - 1) / fs;
    const std::vector<qumo::testing::AxisRotation> factors = {
        {arma::vec{0.0, 0.0, 1.0}, a.Evaluate(times)},
        {arma::normalise(arma::vec{1.0, 2.0, -1.0}), b.Evaluate(times)},
        {arma::vec{1.0, 0.0, 0.0}, c.Evaluate(times)}};
    const arma::vec start{std::cos(0.3), 0.0, std::sin(0.3), 0.0};
    const qumo::testing::BodyMotion motion = qumo::testing::ComposeRotations(start, factors, n);
    const arma::mat rate = qumo::testing::ExactSensorSignals(motion).gyroscope;
    arma::vec q = motion.orientation.row(0).t();
    double largest = 0.0;
    for (arma::uword k = 1; k < n; ++k) {
      q = OrientationProcessModel(q, arma::vec((rate.row(k - 1) + rate.row(k)).t() / 2.0), fs, true);
      largest = std::max(largest, angleBetween(q, motion.orientation.row(k).t()));
    }
    EXPECT_GT(angleBetween(q, motion.orientation.row(0).t()), 0.5);  // it really turned
    q = motion.orientation.row(n - 1).t();
    for (arma::uword k = n - 1; k-- > 0;) {
      q = OrientationProcessModel(q, arma::vec((rate.row(k + 1) + rate.row(k)).t() / 2.0), fs, false);
    }
    return std::make_pair(largest, angleBetween(q, motion.orientation.row(0).t()));
  };
  const auto coarse = errors(1000.0);
  const auto fine = errors(2000.0);
  EXPECT_LT(coarse.first, 1e-2);
  EXPECT_NEAR(coarse.first / fine.first, 4.0, 0.5);
  EXPECT_NEAR(coarse.second / fine.second, 4.0, 0.5);
  EXPECT_LT(fine.second, 2.0 * fine.first);
}

TEST(OrientationProcessModel, WrongShapesThrowInvalidObjectStateFirst) {
  struct Case {
    arma::uword stateRows;
    arma::uword inputRows;
  };
  const std::vector<Case> cases = {{3, 3}, {5, 3}, {4, 4}, {4, 2}, {0, 3}, {3, 4}};
  for (const Case& c : cases) {
    const arma::vec state(c.stateRows, arma::fill::ones);
    const arma::vec input(c.inputRows, arma::fill::ones);
    const qumo::Message m = qumo::testing::ThrownMessage([&] { OrientationProcessModel(state, input, 640.0); });
    EXPECT_EQ(m.code, qumo::INVALID_OBJECT) << c.stateRows << " " << c.inputRows;
    EXPECT_EQ(m.origination, kProcessModelName);
    EXPECT_EQ(m.specificMessage, "Assertion check failed.");
  }
}

TEST(OrientationMeasurementModel, GravityInSensorAxes) {
  struct Case {
    arma::vec q;
    arma::vec reading;
  };
  const double h = std::sqrt(0.5);
  const std::vector<Case> cases = {
      {{1.0, 0.0, 0.0, 0.0}, {0.0, 0.0, qumo::testing::kFootGaitGravity}},
      {{0.0, 1.0, 0.0, 0.0}, {0.0, 0.0, -qumo::testing::kFootGaitGravity}},  // half turn about x
      {{2.0, 0.0, 0.0, 0.0}, {0.0, 0.0, qumo::testing::kFootGaitGravity}},
      {{h, 0.0, h, 0.0}, {-qumo::testing::kFootGaitGravity, 0.0, 0.0}},  // quarter turn about y: sensor x points down
      {{h, h, 0.0, 0.0}, {0.0, qumo::testing::kFootGaitGravity, 0.0}},   // quarter turn about x: sensor y points up
      {{h, 0.0, 0.0, h}, {0.0, 0.0, qumo::testing::kFootGaitGravity}}};  // heading does not matter
  for (const Case& c : cases) {
    qumo::testing::ExpectNear(OrientationMeasurementModel(c.q), c.reading, 1e-14);
  }
}

// 9.8066 (2(q1 q3 - q0 q2), 2(q0 q1 + q2 q3), q0^2 - q1^2 - q2^2 + q3^2) of
// the normalised state.
TEST(OrientationMeasurementModel, MatchesTheClosedForm) {
  for (const arma::vec& raw :
       {arma::vec{0.3, -1.2, 0.7, 2.5}, arma::vec{-0.9, 0.1, -0.2, 0.3}, arma::vec{1.0, 1.0, 1.0, 1.0}}) {
    const arma::vec q = raw / arma::norm(raw);
    const arma::vec expected =
        qumo::testing::kFootGaitGravity * arma::vec{2 * (q(1) * q(3) - q(0) * q(2)), 2 * (q(0) * q(1) + q(2) * q(3)),
                                                    q(0) * q(0) - q(1) * q(1) - q(2) * q(2) + q(3) * q(3)};
    qumo::testing::ExpectNear(OrientationMeasurementModel(raw), expected, 1e-13);
  }
}

TEST(OrientationMeasurementModel, WrongShapeThrowsInvalidObject) {
  for (arma::uword rows : {0u, 3u, 5u}) {
    const arma::vec state(rows, arma::fill::ones);
    const qumo::Message m = qumo::testing::ThrownMessage([&] { OrientationMeasurementModel(state); });
    EXPECT_EQ(m.code, qumo::INVALID_OBJECT) << rows;
    EXPECT_EQ(m.origination, "arma::vec OrientationMeasurementModel(const arma::vec &xState)");
  }
}

TEST(FieldModel, IdentityGivesTheEarthFields) {
  qumo::testing::ExpectNear(
      FieldModel(arma::vec{1.0, 0.0, 0.0, 0.0}),
      arma::vec{0.0, 0.0, qumo::testing::kFootGaitGravity, 0.0, 0.0, 0.0, 20.35875860182278, 0.0, -49.15039112960046},
      1e-14);
  // The field is 53.2 units, 67.5 degrees below the horizontal.
  const double dip = 67.5 * qumo::kPi / 180.0;
  qumo::testing::ExpectNear(arma::vec(FieldModel(arma::vec{1.0, 0.0, 0.0, 0.0}).subvec(6, 8)),
                            arma::vec{53.2 * std::cos(dip), 0.0, -53.2 * std::sin(dip)}, 1e-12);
}

// The simulator rotates its own gravity and field into the axes of a tumbling
// sensor; the model of the exact orientation agrees within 0.1 %.
TEST(FieldModel, MatchesTheSimulatedFieldsOfATumblingSensor) {
  using qumo::testing::SmoothChannel;
  const arma::uword n = 200;
  const arma::vec times = arma::linspace(0.0, 3.0, n);
  SmoothChannel a, b;
  a.AddKnot(0.0, 0.0);
  a.AddKnot(1.0, 2.5);
  a.AddKnot(2.0, -1.0);
  a.AddKnot(3.0, 4.0);
  b.AddKnot(0.0, 0.5);
  b.AddKnot(1.5, -2.8);
  b.AddKnot(3.0, 1.0);
  const std::vector<qumo::testing::AxisRotation> factors = {
      {arma::vec{0.0, 0.0, 1.0}, a.Evaluate(times)}, {arma::normalise(arma::vec{1.0, -1.0, 2.0}), b.Evaluate(times)}};
  const qumo::testing::BodyMotion motion = qumo::testing::ComposeRotations(arma::vec{0.8, 0.2, -0.4, 0.4}, factors, n);
  // Without translation the accelerometer reads gravity alone.
  const qumo::testing::ExactSignals exact = qumo::testing::ExactSensorSignals(motion);
  for (arma::uword k = 0; k < n; ++k) {
    const arma::vec predicted = FieldModel(arma::vec(3.0 * motion.orientation.row(k).t()));
    const arma::vec gravity = exact.accelerometer.row(k).t();
    const arma::vec field = exact.magnetometer.row(k).t();
    qumo::testing::ExpectNear(arma::vec(predicted.subvec(0, 2)), gravity, 1e-3 * arma::norm(gravity));
    qumo::testing::ExpectNear(arma::vec(predicted.subvec(3, 5)), arma::vec(3, arma::fill::zeros), 0.0);
    qumo::testing::ExpectNear(arma::vec(predicted.subvec(6, 8)), field, 1e-3 * arma::norm(field));
  }
}

}  // namespace
