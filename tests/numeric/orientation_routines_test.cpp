// Orientation routines against scipy's Rotation and Slerp
// (reference/make_quaternion.py) and against closed-form cases, including
// the conventions that differ from scipy (Slerp takes the arc the
// quaternions give, not the shorter one).
#include "numeric/orientation_routines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <utility>

#include "foundation/units.h"
#include "numeric/euler_angles.h"
#include "numeric/expect_same_orientations.h"
#include "reference_files.h"
#include "support/expect_near.h"
#include "support/log_capture.h"
#include "support/thrown_message.h"

namespace {

using qumo::testing::ExpectNear;
using qumo::testing::ExpectSameOrientations;
using qumo::testing::QuaternionReference;
using qumo::testing::ThrownMessage;

using qumo::kPi;
using qumo::testing::kNaN;

// Scalar-first quaternion of a turn by angle radians about z. The half angle makes the sign
// meaningful: QZ(2 pi) is [-1, 0, 0, 0], not the identity, and the Slerp tests below depend on
// that.
arma::rowvec QZ(double angle) { return {std::cos(angle / 2.0), 0.0, 0.0, std::sin(angle / 2.0)}; }

// ThrownMessage runs the call and hands back the message it raised. The origination is compared as
// exact text, so rewording a signature string in the routines, even by a space, fails the tests
// that pass through here.
void ExpectAssertion(const std::function<void()>& call, const std::string& origination) {
  const qumo::Message m = ThrownMessage(call);
  EXPECT_EQ(m.code, qumo::INVALID_ARGUMENT);
  EXPECT_EQ(m.origination, origination);
  EXPECT_EQ(m.specificMessage, "Assertion check failed.");
}

// The frame's defining properties: the acceleration along +z, the field with
// no y component and a positive x component.
void ExpectLevelledFrame(const arma::vec& f, const arma::vec& a, const arma::vec& m) {
  // The matrix acts on vectors in the same axes as a and m, so multiplying by it expresses both
  // measurements in the levelled frame.
  const arma::mat r = qumo::QuaternionToCosineMatrix(f, false);
  ExpectNear(r * arma::normalise(a), arma::vec{0.0, 0.0, 1.0}, 1e-12);
  const arma::vec field = r * m;
  // The field is not normalised, unlike the acceleration above, so the tolerance grows with its
  // length.
  EXPECT_NEAR(field(1), 0.0, 1e-10 * arma::norm(m));
  // A zero y component alone would also accept a heading that is wrong by half a turn; the sign of
  // x rules that out.
  EXPECT_GT(field(0), 0.0);
  EXPECT_NEAR(arma::norm(f), 1.0, 1e-15);
}

// The routine takes one pair of samples, so the reference rows are fed in one at a time,
// transposed to columns. The second check does not use the reference orientations and would still
// catch an error shared with them.
TEST(EstimateStillOrientation, MatchesReferenceFrames) {
  const arma::mat& a = QuaternionReference()["still_accelerations"];
  const arma::mat& m = QuaternionReference()["still_fields"];
  const arma::mat& expected = QuaternionReference()["still_orientations"];
  // With no rows the loop would check nothing and the test would pass.
  ASSERT_GT(a.n_rows, 0u);
  for (arma::uword i = 0; i < a.n_rows; ++i) {
    const arma::vec f = qumo::EstimateStillOrientation(a.row(i).t(), m.row(i).t());
    ExpectSameOrientations(f.t(), expected.row(i), 1e-12);
    ExpectLevelledFrame(f, a.row(i).t(), m.row(i).t());
  }
}

TEST(EstimateStillOrientation, FlatUpsideDownAndSpecialTilts) {
  // The acceleration is already along +z and the field has no y component and a positive x, so
  // nothing needs turning: the identity.
  ExpectNear(qumo::EstimateStillOrientation({0.0, 0.0, 9.81}, {20.0, 0.0, -40.0}), arma::vec{1.0, 0.0, 0.0, 0.0},
             1e-12);
  // [0, -1, 0, 0] is a half turn about x. It takes (0, 0, -9.81) to (0, 0, 9.81) and the field
  // (20, 0, 40) to (20, 0, -40), whose x stays positive. The comparison is by element, so the
  // minus sign is part of the expected result.
  ExpectNear(qumo::EstimateStillOrientation({0.0, 0.0, -9.81}, {20.0, 0.0, 40.0}), arma::vec{0.0, -1.0, 0.0, 0.0},
             1e-12);
  // The levelled field points along -x: a heading of half a turn.
  const arma::vec halfTurn = qumo::EstimateStillOrientation({0.0, 0.0, 1.0}, {-20.0, 0.0, -40.0});
  // The half turn about z takes the field (-20, 0, -40) to (20, 0, -40) and leaves the
  // acceleration where it is.
  ExpectSameOrientations(halfTurn.t(), arma::rowvec{0.0, 0.0, 0.0, 1.0}, 1e-12);
  // The acceleration along x: the tilt about y is a quarter turn.
  for (const double ax : {9.81, -9.81}) {
    // The field's 10 along x is parallel to the acceleration and says nothing about the heading;
    // that comes from the remaining (0, 30, -20). The result is checked by its properties, not
    // against a fixed quaternion.
    const arma::vec a{ax, 0.0, 0.0};
    const arma::vec m{10.0, 30.0, -20.0};
    ExpectLevelledFrame(qumo::EstimateStillOrientation(a, m), a, m);
  }
}

TEST(EstimateStillOrientation, LogsItsEntry) {
  // The capture must exist before the call, or the entry line would be written before anything
  // listens.
  const qumo::testing::LogCapture log(2);
  qumo::EstimateStillOrientation({0.0, 0.0, 1.0}, {1.0, 0.0, 0.0});
  EXPECT_EQ(log.Count("Entering arma::vec qumo::EstimateStillOrientation(const arma::vec &accelerometers,"
                      "const arma::vec &magnetometers)"),
            1)
      << log.Text();
}

// A field of (0, 0, -3) has no part across the acceleration, so no heading is defined. The routine
// answers with four NaN elements and does not throw, unlike the zero vectors refused in the next
// test.
TEST(EstimateStillOrientation, FieldAlongTheAccelerationGivesNaN) {
  const arma::vec f = qumo::EstimateStillOrientation({0.0, 0.0, 9.81}, {0.0, 0.0, -3.0});
  ASSERT_EQ(f.n_rows, 4u);
  for (const double v : f) {
    EXPECT_TRUE(std::isnan(v));
  }
}

TEST(EstimateStillOrientation, RefusesWrongSizesAndZeroOrNaNVectors) {
  const std::string origination =
      "arma::vec qumo::EstimateStillOrientation(const arma::vec &accelerometers,const arma::vec &magnetometers)";
  // The pairs spoil the acceleration and the field in turn: a wrong length, a zero vector and a
  // NaN for each, with the other argument left valid.
  const std::pair<arma::vec, arma::vec> cases[] = {
      {arma::vec{0.0, 0.0, 1.0, 0.0}, arma::vec{1.0, 0.0, 0.0}}, {arma::vec{0.0, 0.0, 1.0}, arma::vec{1.0, 0.0}},
      {arma::vec{0.0, 0.0, 0.0}, arma::vec{1.0, 0.0, 0.0}},      {arma::vec{kNaN, 0.0, 1.0}, arma::vec{1.0, 0.0, 0.0}},
      {arma::vec{0.0, 0.0, 1.0}, arma::vec{0.0, 0.0, 0.0}},      {arma::vec{0.0, 0.0, 1.0}, arma::vec{1.0, kNaN, 0.0}},
  };
  for (const auto& [a, m] : cases) {
    // The init-captures give the lambda ordinary references, because C++17 does not let a lambda
    // capture structured bindings by name.
    ExpectAssertion([&a = a, &m = m] { qumo::EstimateStillOrientation(a, m); }, origination);
  }
}

TEST(CalculateTotalAngle, MatchesReferenceAngles) {
  const arma::mat& a = QuaternionReference()["product_a"];
  const arma::mat& b = QuaternionReference()["product_b"];
  // With false the result is the angle between the orientations of a row pair; with true it is
  // compared with a separate reference column, where the angle is counted from the first row.
  ExpectNear(qumo::CalculateTotalAngle(a, b, false), QuaternionReference()["total_angle"], 1e-9);
  ExpectNear(qumo::CalculateTotalAngle(a, b, true), QuaternionReference()["total_angle_change"], 1e-9);
}

TEST(CalculateTotalAngle, ClosedFormCases) {
  const arma::mat& a = QuaternionReference()["product_a"];
  // |d0| of a unit quaternion with itself can come out an ulp above 1; the
  // angle is still 0 (to within rounding), not NaN.
  ExpectNear(qumo::CalculateTotalAngle(a, a, false), arma::vec(a.n_rows, arma::fill::zeros), 1e-5);
  // The arccosine is steep near 1: a d0 short by 1.1e-16 already makes 2 acos(d0) about 3e-8
  // radians, or 1.7e-6 degrees. That is why 1e-5 is allowed here and 1e-10 further down.
  ExpectNear(qumo::CalculateTotalAngle(a, a, true), arma::vec(a.n_rows, arma::fill::zeros), 1e-5);
  const arma::vec angle = qumo::CalculateTotalAngle(QZ(0.5), arma::rowvec{1.0, 0.0, 0.0, 0.0}, false);
  ASSERT_EQ(angle.n_rows, 1u);
  // The result is in degrees: 0.5 rad * 180 / pi = 28.6479.
  EXPECT_NEAR(angle(0), 28.6479, 1e-4);
  // One reference orientation against a series.
  const arma::mat series = arma::join_cols(QZ(0.5), QZ(-1.0), QZ(2.0));
  // The angle carries no sign: the turn by -1 rad comes out as +57.2958 degrees.
  ExpectNear(qumo::CalculateTotalAngle(series, arma::rowvec{1.0, 0.0, 0.0, 0.0}, false),
             arma::vec{0.5, 1.0, 2.0} * 180.0 / kPi, 1e-10);
  // The two series differ in their first rows, yet the first angle is 0, because with true the
  // first row is the starting point.
  EXPECT_NEAR(qumo::CalculateTotalAngle(series, a.rows(0, 2), true)(0), 0.0, 1e-6);
}

TEST(CalculateTotalAngle, ShapeErrorsPassThrough) {
  // Three rows against two cannot be paired. The text is the one the quaternion product raises,
  // not one of this routine's own.
  const qumo::Message m =
      ThrownMessage([] { qumo::CalculateTotalAngle(arma::mat(3, 4, arma::fill::ones), arma::mat(2, 4), false); });
  EXPECT_EQ(m.specificMessage, "Size mismatch during quaternion multiplication.");
  // Counting from the first row needs a first row, so an empty series throws with true, whereas
  // with false it gives an empty result.
  EXPECT_THROW(qumo::CalculateTotalAngle(arma::mat(0, 4), arma::mat(0, 4), true), std::logic_error);
  EXPECT_EQ(qumo::CalculateTotalAngle(arma::mat(0, 4), arma::mat(0, 4), false).n_rows, 0u);
}

TEST(Slerp, MatchesScipyOnTheShorterArc) {
  ExpectSameOrientations(qumo::Slerp(QuaternionReference()["slerp_q1"], QuaternionReference()["slerp_q2"],
                                     QuaternionReference()["slerp_t"]),
                         QuaternionReference()["slerp"], 1e-12);
}

TEST(Slerp, EndsAndMidpoint) {
  const arma::mat& q1 = QuaternionReference()["slerp_q1"];
  const arma::mat& q2 = QuaternionReference()["slerp_q2"];
  // Comparing by element also fixes the sign: t = 0 returns q1 itself and t = 1 returns q2 itself,
  // not their negatives.
  ExpectNear(qumo::Slerp(q1, q2, arma::vec(q1.n_rows, arma::fill::zeros)), q1, 1e-12);
  ExpectNear(qumo::Slerp(q1, q2, arma::vec(q1.n_rows, arma::fill::ones)), q2, 1e-10);
  ExpectNear(qumo::Slerp(arma::rowvec{1.0, 0.0, 0.0, 0.0}, QZ(1.0), arma::vec{0.5}), QZ(0.5), 1e-15);
  // Beyond t = 1 the same great circle continues.
  ExpectNear(qumo::Slerp(arma::rowvec{1.0, 0.0, 0.0, 0.0}, QZ(1.0), arma::vec{2.0}), QZ(2.0), 1e-14);
}

TEST(Slerp, OppositeHemispheresTakeTheLongerWay) {
  // -qZ(1) is the same rotation as qZ(1), but the arc from the identity to it
  // covers 2 pi - 1 radians, so the midpoint is a turn of pi - 0.5.
  const arma::mat mid = qumo::Slerp(arma::rowvec{1.0, 0.0, 0.0, 0.0}, -QZ(1.0), arma::vec{0.5});
  // pi - 0.5 is 2.6416 rad, or 151.35 degrees. The shorter arc would have put the midpoint at 0.5
  // rad, 28.65 degrees.
  EXPECT_NEAR(qumo::CalculateTotalAngle(mid, arma::rowvec{1.0, 0.0, 0.0, 0.0}, false)(0), (kPi - 0.5) * 180.0 / kPi,
              1e-9);
  // q2 = -q1: d = [-1, 0, 0, 0] and every row is cos(pi t) q1.
  const arma::rowvec q1{0.5, 0.5, 0.5, 0.5};  // exactly of unit norm, so d0 is exactly -1
  // The factors cos(pi t) for these are 1, 0.7071, 0 and -1, so the row for t = 0.5 is the zero
  // vector and not a unit quaternion.
  const arma::vec t{0.0, 0.25, 0.5, 1.0};
  // Slerp wants as many rows in q1 and q2 as t has elements, so the single quaternion is repeated
  // four times.
  const arma::mat same = qumo::Slerp(arma::repmat(q1, 4, 1), arma::repmat(-q1, 4, 1), t);
  // A column of four times a row of four gives the 4 x 4 matrix whose row i is cos(pi t(i)) q1.
  ExpectNear(same, arma::cos(kPi * t) * q1, 1e-15);
}

TEST(Slerp, RefusesMismatchedShapes) {
  const std::string origination = "qumo::Slerp(const arma::mat &q1, const arma::mat &q2, const arma::vec &t)";
  // One shape is wrong at a time: the columns of q1, the columns of q2, the rows of q2 and the
  // length of t.
  const struct {
    arma::mat q1, q2;
    arma::vec t;
  } cases[] = {
      {arma::mat(3, 3), arma::mat(3, 4), arma::vec(3)},
      {arma::mat(3, 4), arma::mat(3, 5), arma::vec(3)},
      {arma::mat(3, 4), arma::mat(2, 4), arma::vec(3)},
      {arma::mat(3, 4), arma::mat(3, 4), arma::vec(2)},
  };
  for (const auto& c : cases) {
    ExpectAssertion([&c] { qumo::Slerp(c.q1, c.q2, c.t); }, origination);
  }
}

TEST(IntegrateGyros, MatchesScipyRotationVectorSteps) {
  ExpectNear(qumo::IntegrateGyros(QuaternionReference()["gyros"], 100.0, QuaternionReference()["gyros_q0"]),
             QuaternionReference()["integrated"], 1e-12);
}

TEST(IntegrateGyros, ConstantTurnZeroRateAndMissingSamples) {
  const arma::vec identity{1.0, 0.0, 0.0, 0.0};
  // One rad/s about z, sampled at 100 Hz, turns 0.01 rad per step. Row 0 is the starting
  // orientation, so the 50 samples end at 0.49 rad, not 0.5.
  const arma::mat turning = qumo::IntegrateGyros(arma::repmat(arma::rowvec{0.0, 0.0, 1.0}, 50, 1), 100.0, identity);
  for (arma::uword k = 0; k < turning.n_rows; ++k) {
    ExpectNear(turning.row(k), QZ(k / 100.0), 1e-13);
  }
  const arma::vec q0 = QuaternionReference()["gyros_q0"];
  // The tolerance is zero: steps without rotation must repeat q0 to the bit and not let rounding
  // creep in.
  ExpectNear(qumo::IntegrateGyros(arma::mat(6, 3, arma::fill::zeros), 100.0, q0), arma::repmat(q0.t(), 6, 1), 0.0);
  // A single sample returns q0 despite its nonzero rates, since the rates of sample k lead from
  // row k to row k + 1 and there is no second row.
  ExpectNear(qumo::IntegrateGyros(arma::mat(1, 3, arma::fill::ones), 100.0, q0), q0.t(), 0.0);

  arma::mat gyros = arma::repmat(arma::rowvec{0.0, 0.0, 1.0}, 4, 1);
  // Sample 1 drives the step from row 1 to row 2, so that step is left out and row 2 repeats row
  // 1. Samples 0 and 2 still turn 0.01 rad each, which puts row 3 at 0.02.
  gyros(1, 2) = kNaN;
  const arma::mat held = qumo::IntegrateGyros(gyros, 100.0, identity);
  ExpectNear(held.row(2), held.row(1), 0.0);
  ExpectNear(held.row(3), QZ(0.02), 1e-15);
}

TEST(IntegrateGyros, RefusesWrongShapes) {
  const std::string origination =
      "qumo::IntegrateGyros(const arma::mat &gyros, double sampleRate, const arma::vec &q0)";
  // A fourth gyro column, a recording without samples, and a starting quaternion of three
  // elements.
  const std::pair<arma::mat, arma::vec> cases[] = {
      {arma::mat(5, 4), arma::vec(4)},
      {arma::mat(0, 3), arma::vec(4)},
      {arma::mat(5, 3), arma::vec(3)},
  };
  for (const auto& [gyros, q0] : cases) {
    ExpectAssertion([&g = gyros, &q = q0] { qumo::IntegrateGyros(g, 100.0, q); }, origination);
  }
}

}  // namespace
