// Quaternion algebra against scipy's Rotation (reference/make_quaternion.py)
// and against closed-form cases.
#include "numeric/quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

#include "reference_files.h"
#include "support/expect_near.h"
#include "support/log_capture.h"
#include "support/thrown_message.h"

namespace {

using qumo::testing::ExpectNear;
using qumo::testing::QuaternionReference;
using qumo::testing::ThrownMessage;

// Both cos and sin of 45 degrees, the half angle of a quarter turn, so [kHalf, 0, 0, kHalf] has
// unit norm.
const double kHalf = std::sqrt(0.5);

TEST(QuaternionMultiply, MatchesReferenceProducts) {
  const arma::mat& a = QuaternionReference()["product_a"];
  const arma::mat& b = QuaternionReference()["product_b"];
  const arma::mat& expected = QuaternionReference()["product"];
  // Guards against a reference without rows, for which the loop would pass unchecked.
  ASSERT_GT(a.n_rows, 0u);
  for (arma::uword i = 0; i < a.n_rows; ++i) {
    // The elements are compared directly, so a product with the opposite sign fails although it
    // describes the same rotation.
    ExpectNear(qumo::QuaternionMultiply(a.row(i).t(), b.row(i).t()), expected.row(i).t(), 1e-12);
  }
}

TEST(QuaternionMultiply, UsesTheFirstFourElementsAndRejectsShortVectors) {
  // The extra elements 99, -7 and 3 are large enough to show in the result if they were ever read.
  const arma::vec a{0.5, 0.5, 0.5, 0.5, 99.0};
  const arma::vec b{0.0, 1.0, 0.0, 0.0, -7.0, 3.0};
  // 0.5 (1 + i + j + k) (x) i = 0.5 (i + i i + j i + k i) = 0.5 (-1 + i + j - k).
  ExpectNear(qumo::QuaternionMultiply(a, b), arma::vec{-0.5, 0.5, 0.5, -0.5}, 1e-12);
  EXPECT_THROW(qumo::QuaternionMultiply(arma::vec{1.0, 0.0, 0.0}, b), std::logic_error);
}

TEST(MultiplyQuaternions, SeriesMatchReference) {
  const arma::mat& a = QuaternionReference()["product_a"];
  const arma::mat& b = QuaternionReference()["product_b"];
  ExpectNear(qumo::MultiplyQuaternions(a, b), QuaternionReference()["product"], 1e-12);
  // A single row is paired with every row of the other argument. The product does not commute, so
  // the fixed factor on the right and on the left have separate references.
  ExpectNear(qumo::MultiplyQuaternions(a, b.row(0)), QuaternionReference()["product_fixed_right"], 1e-12);
  ExpectNear(qumo::MultiplyQuaternions(a.row(0), b), QuaternionReference()["product_fixed_left"], 1e-12);
}

// Sizes of the two factors and of their product. The result sizes mean nothing when rejected is
// set and are left at 0 in the table.
struct ShapeCase {
  arma::uword aRows, aCols, bRows, bCols;
  arma::uword resultRows, resultCols;
  bool rejected;
};

TEST(MultiplyQuaternions, ShapeTable) {
  // Orientation decides the form: 4 x 1 is one quaternion stored as a column, 1 x 4 is a series of
  // one, and 4 x 4 is read as four rows. A column pairs with nothing but another column.
  const ShapeCase cases[] = {
      {4, 1, 4, 1, 4, 1, false},  // two single columns
      {1, 4, 1, 4, 1, 4, false},  // two rows: the one-to-many form with M = 1
      {1, 4, 0, 4, 0, 4, false},  // a row with an empty series
      {1, 4, 6, 4, 6, 4, false},  //
      {6, 4, 1, 4, 6, 4, false},  //
      {4, 4, 4, 4, 4, 4, false},  // four quaternions, not one column
      {0, 4, 0, 4, 0, 4, false},  //
      {4, 1, 1, 4, 0, 0, true},   // a column cannot meet a row
      {4, 1, 5, 4, 0, 0, true},   // nor a series
      {5, 4, 4, 1, 0, 0, true},   //
      {5, 4, 3, 4, 0, 0, true},   // series of different lengths
      {5, 3, 5, 3, 0, 0, true},   // not quaternions
      {5, 4, 0, 4, 0, 0, true},   //
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.aRows << "x" << c.aCols << " with " << c.bRows << "x" << c.bCols);
    // Random elements are enough, not unit quaternions: the products are compared with
    // QuaternionMultiply, and the product formula needs no particular norm.
    arma::mat a(c.aRows, c.aCols, arma::fill::randu);
    arma::mat b(c.bRows, c.bCols, arma::fill::randu);
    if (c.rejected) {
      const qumo::Message m = ThrownMessage([&] { qumo::MultiplyQuaternions(a, b); });
      EXPECT_EQ(m.code, qumo::INVALID_ARGUMENT);
      EXPECT_EQ(m.origination, "qumo::MultiplyQuaternions(const arma::mat &qa, const arma::mat &qb)");
      EXPECT_EQ(m.specificMessage, "Size mismatch during quaternion multiplication.");
      // There is no product to compare after a refusal.
      continue;
    }
    const arma::mat r = qumo::MultiplyQuaternions(a, b);
    ASSERT_EQ(r.n_rows, c.resultRows);
    ASSERT_EQ(r.n_cols, c.resultCols);
    // Every product row against the single-quaternion product.
    const arma::uword n = c.aCols == 1 ? 1 : r.n_rows;
    // The column form holds one quaternion in four rows, so n is 1 there and not r.n_rows. With an
    // empty series n is 0 and the size checks above are the whole test.
    for (arma::uword i = 0; i < n; ++i) {
      // A factor of a single row is used again for every i; otherwise row i of one factor goes
      // with row i of the other.
      const arma::vec qa = c.aCols == 1 ? arma::vec(a) : arma::vec(a.row(c.aRows == 1 ? 0 : i).t());
      const arma::vec qb = c.bCols == 1 ? arma::vec(b) : arma::vec(b.row(c.bRows == 1 ? 0 : i).t());
      const arma::vec expected = qumo::QuaternionMultiply(qa, qb);
      ExpectNear(c.aCols == 1 ? r : arma::mat(r.row(i).t()), expected, 1e-12);
    }
  }
}

TEST(MultiplyQuaternions, LogsOnlyWhenRefusing) {
  // One capture spans the whole test: the accepted calls must leave it empty before the refused
  // one is made, or their output would be counted with the refusal's.
  const qumo::testing::LogCapture log(1);
  qumo::MultiplyQuaternions(arma::mat(3, 4, arma::fill::ones), arma::mat(3, 4, arma::fill::ones));
  qumo::RotateVectors(arma::mat(3, 3, arma::fill::ones), arma::mat(3, 4, arma::fill::ones));
  EXPECT_EQ(log.Text(), "");
  // ThrownMessage serves here to catch the error; its result is not needed, as the log is what is
  // examined.
  ThrownMessage([] { qumo::MultiplyQuaternions(arma::mat(3, 4), arma::mat(2, 4)); });
  EXPECT_EQ(log.Count("Size mismatch during quaternion multiplication"), 2) << log.Text();  // debug, then error
  EXPECT_EQ(log.Count("Message INVALID_ARGUMENT from qumo::MultiplyQuaternions"), 1) << log.Text();
}

TEST(QuaternionInverse, VectorIsTheConjugateWithNegativeZeros) {
  // The fifth element is dropped: the result has four, the scalar unchanged and the other three
  // negated.
  const arma::vec inverse = qumo::QuaternionInverse(arma::vec{0.5, 0.0, -0.25, 2.0, 7.0});
  ExpectNear(inverse, arma::vec{0.5, 0.0, 0.25, -2.0}, 1e-12);
  // A tolerance check cannot tell -0.0 from 0.0, so the sign bit is read directly. It shows that
  // the zero is negated like the other elements.
  EXPECT_TRUE(std::signbit(inverse(1)));
  EXPECT_THROW(qumo::QuaternionInverse(arma::vec{1.0, 2.0, 3.0}), std::logic_error);
}

TEST(QuaternionInverse, NonUnitQuaternionGivesItsSquaredNormNotTheIdentity) {
  const arma::vec q{1.0, 2.0, -2.0, 4.0};  // |q|^2 = 25
  // The inverse is the plain conjugate, without division by the squared norm, so the product is 1
  // + 4 + 4 + 16 = 25 in the scalar part. It undoes a rotation for unit quaternions alone.
  ExpectNear(qumo::QuaternionMultiply(q, qumo::QuaternionInverse(q)), arma::vec{25.0, 0.0, 0.0, 0.0}, 1e-12);
}

TEST(QuaternionInverse, MatrixNegatesVectorPartAndZeroesFurtherColumns) {
  // Unlike the vector form, the matrix form keeps its width: columns 5 and 6 remain but come back
  // as zeros. The 0.0 in the second row is there for the negative zero checked below.
  const arma::mat q{{1.0, 2.0, 3.0, 4.0, 5.0, 6.0}, {-1.0, -2.0, 0.0, -4.0, -5.0, -6.0}};
  const arma::mat expected{{1.0, -2.0, -3.0, -4.0, 0.0, 0.0}, {-1.0, 2.0, 0.0, 4.0, 0.0, 0.0}};
  const arma::mat inverse = qumo::QuaternionInverse(q);
  ExpectNear(inverse, expected, 1e-12);
  EXPECT_TRUE(std::signbit(inverse(1, 2)));
  // Three columns do not hold a quaternion.
  EXPECT_THROW(qumo::QuaternionInverse(arma::mat(2, 3, arma::fill::ones)), std::logic_error);
}

TEST(RotateQuaternions, BothSidesMatchReference) {
  const arma::mat& a = QuaternionReference()["product_a"];
  const arma::mat& b = QuaternionReference()["product_b"];
  // The position of the column vector selects the side: here the fixed quaternion multiplies from
  // the right, in the next call from the left.
  ExpectNear(qumo::RotateQuaternions(a, arma::vec(b.row(0).t())), QuaternionReference()["product_fixed_right"], 1e-12);
  ExpectNear(qumo::RotateQuaternions(arma::vec(a.row(0).t()), b), QuaternionReference()["product_fixed_left"], 1e-12);
}

TEST(RotateQuaternions, ReadsFourColumnsAndKeepsEmptySeriesEmpty) {
  const arma::mat& a = QuaternionReference()["product_a"];
  const arma::vec r = QuaternionReference()["product_b"].row(0).t();
  // Two columns of ones are appended; since the expected result is that of the plain series, they
  // must be ignored.
  const arma::mat widened = arma::join_rows(a, arma::mat(a.n_rows, 2, arma::fill::ones));
  ExpectNear(qumo::RotateQuaternions(widened, r), QuaternionReference()["product_fixed_right"], 1e-12);

  const arma::mat empty(0, 4);
  // No rows in must still give four columns out, so that callers can join or index the result as
  // usual.
  EXPECT_EQ(arma::size(qumo::RotateQuaternions(empty, r)), arma::size(0, 4));
  EXPECT_EQ(arma::size(qumo::RotateQuaternions(r, empty)), arma::size(0, 4));
  EXPECT_THROW(qumo::RotateQuaternions(arma::mat(3, 3, arma::fill::ones), r), std::logic_error);
}

TEST(RotateVectors, SeriesMatchReference) {
  const arma::mat& q = QuaternionReference()["product_a"];
  const arma::mat& v = QuaternionReference()["rotate_vectors"];
  // Case 1: row by row.
  ExpectNear(qumo::RotateVectors(v, q), QuaternionReference()["rotated"], 1e-11);
  // Case 2: one vector, every orientation.
  ExpectNear(qumo::RotateVectors(arma::vec(v.row(0).t()), q), QuaternionReference()["rotated_one_vector"], 1e-11);
  // Case 3: every vector, one orientation given as a row.
  ExpectNear(qumo::RotateVectors(v, q.row(0)), QuaternionReference()["rotated_by_first"], 1e-11);
  // Case 4: one vector, one orientation given as a column.
  ExpectNear(qumo::RotateVectors(arma::vec(v.row(0).t()), arma::vec(q.row(0).t())),
             QuaternionReference()["rotated"].row(0).t(), 1e-11);
}

TEST(RotateVectors, QuarterTurnAboutZInEveryCase) {
  // A quarter turn about z takes x to y. Rotating by the inverse would give -y, so these checks
  // also fix the direction.
  const arma::vec q{kHalf, 0.0, 0.0, kHalf};
  const arma::vec x{1.0, 0.0, 0.0};
  const arma::rowvec y{0.0, 1.0, 0.0};
  // The four calls cover the shape combinations: a row with a row, one column vector with a
  // series, a series with one row, and a column with a column, which returns a column.
  ExpectNear(qumo::RotateVectors(x.t(), q.t()), y, 1e-12);
  ExpectNear(qumo::RotateVectors(x, arma::repmat(q.t(), 3, 1)), arma::repmat(y, 3, 1), 1e-12);
  ExpectNear(qumo::RotateVectors(arma::repmat(x.t(), 3, 1), q.t()), arma::repmat(y, 3, 1), 1e-12);
  ExpectNear(qumo::RotateVectors(x, q), y.t(), 1e-12);
  // Only the first four columns of a single row, and only the first four
  // stored elements of a quaternion column, are read.
  ExpectNear(qumo::RotateVectors(arma::repmat(x.t(), 3, 1), arma::rowvec{kHalf, 0.0, 0.0, kHalf, 5.0}),
             arma::repmat(y, 3, 1), 1e-12);
  // Joining a second column makes q a 4 x 2 matrix. Armadillo stores by columns, so the first four
  // stored elements are still q, and the 9s must not matter.
  ExpectNear(qumo::RotateVectors(x, arma::join_rows(q, arma::vec{9.0, 9.0, 9.0, 9.0})), y.t(), 1e-12);
}

TEST(RotateVectors, IdentityKeepsAndOppositeSignRotatesAlike) {
  const arma::mat& q = QuaternionReference()["product_a"];
  const arma::mat& v = QuaternionReference()["rotate_vectors"];
  const arma::mat identity = arma::repmat(arma::rowvec{1.0, 0.0, 0.0, 0.0}, v.n_rows, 1);
  // The identity is repeated once per vector, so this runs the row by row form.
  ExpectNear(qumo::RotateVectors(v, identity), v, 1e-12);
  // The quaternion enters the rotation twice, as a product with itself, so flipping its sign
  // cancels out.
  ExpectNear(qumo::RotateVectors(v, -q), qumo::RotateVectors(v, q), 1e-11);
}

// With u = [1, 0, 0], u x v is [0, 0, 1] and u x (u x v) is [0, -1, 0]. The sum is [0, 1, 0] + [0,
// 0, 2] + [0, -2, 0] = [0, -1, 2], of length sqrt(5): a quaternion that is not of unit norm
// changes the vector's length.
TEST(RotateVectors, NonUnitQuaternionFollowsTheFormulaNotTheMatrix) {
  // v + 2 q0 (u x v) + 2 u x (u x v) with q = [1, 1, 0, 0], v = [0, 1, 0].
  ExpectNear(qumo::RotateVectors(arma::vec{0.0, 1.0, 0.0}, arma::vec{1.0, 1.0, 0.0, 0.0}), arma::vec{0.0, -1.0, 2.0},
             1e-12);
}

TEST(RotateVectors, SeriesOfDifferentLengthsAreRefused) {
  const arma::mat& q = QuaternionReference()["product_a"];
  const arma::mat& v = QuaternionReference()["rotate_vectors"];
  // The second case shows that a single vector is spread over a series when given as a column but
  // not when given as a row.
  const arma::mat cases[][2] = {
      {v.rows(0, 4), q.rows(0, 2)},                                    // 5 vectors, 3 orientations
      {v.row(0), q.rows(0, 2)},                                        // 1 vector as a row, 3 orientations
      {v.rows(0, 2), arma::join_rows(q.rows(0, 2), arma::mat(3, 1))},  // 5-column orientations
  };
  for (const auto& c : cases) {
    const qumo::Message m = ThrownMessage([&] { qumo::RotateVectors(c[0], c[1]); });
    // Code, origination and text are all compared, so this refusal stays distinguishable from the
    // other size errors.
    EXPECT_EQ(m.code, qumo::INVALID_ARGUMENT);
    EXPECT_EQ(m.origination, "arma::mat qumo::RotateVectors(const arma::mat &vectors, const arma::mat &quaternions)");
    EXPECT_EQ(m.specificMessage, "Size mismatch between vectors and quaternions.");
  }
}

TEST(RotateVectors, OtherShapesRaiseLogicErrors) {
  // For these shapes the type of the exception is checked and its text is left open, unlike the
  // refusals in the test above.
  const arma::mat cases[][2] = {
      {arma::mat(5, 2, arma::fill::ones), arma::mat(5, 4, arma::fill::ones)},  // 2-column vectors
      {arma::mat(5, 4, arma::fill::ones), arma::mat(5, 4, arma::fill::ones)},  // 4-column vectors
      {arma::mat(5, 3, arma::fill::ones), arma::mat(4, 1, arma::fill::ones)},  // series with a column
      {arma::mat(3, 1, arma::fill::ones), arma::mat(3, 1, arma::fill::ones)},  // too short a column
  };
  for (const auto& c : cases) {
    EXPECT_THROW(qumo::RotateVectors(c[0], c[1]), std::logic_error);
  }
}

TEST(RotateVector, RotatesOneVectorByEverySample) {
  const arma::mat& q = QuaternionReference()["product_a"];
  const arma::vec v = QuaternionReference()["rotate_vectors"].row(0).t();
  ExpectNear(qumo::RotateVector(v, q), QuaternionReference()["rotated_one_vector"], 1e-11);
  // An empty orientation series gives an empty result that still has the three columns of a vector
  // series.
  EXPECT_EQ(arma::size(qumo::RotateVector(v, arma::mat(0, 4))), arma::size(0, 3));
}

TEST(RotateVector, ChecksOrientationColumnsThenVectorRows) {
  const std::string origination = "arma::mat qumo::RotateVector(const arma::vec &vec, const arma::mat &orientations)";
  // A vector of four elements, orientations of three columns, and a case in which both arguments
  // are wrong. The refusal reads the same in all three.
  for (const auto& [vector, orientations] :
       {std::pair{arma::vec(4), arma::mat(2, 4)}, std::pair{arma::vec(3), arma::mat(2, 3)},
        std::pair{arma::vec(4), arma::mat(2, 5)}}) {
    // References initialised from the structured bindings, because C++17 does not allow capturing
    // the bindings themselves.
    const qumo::Message m = ThrownMessage([&, &v = vector, &o = orientations] { qumo::RotateVector(v, o); });
    EXPECT_EQ(m.code, qumo::INVALID_ARGUMENT);
    EXPECT_EQ(m.origination, origination);
    EXPECT_EQ(m.specificMessage, "Assertion check failed.");
  }
}

// A component read in place must be the very number the rotated copy holds:
// the day-long analysers swap one for the other.
TEST(RotatedComponent, EqualsTheColumnOfTheRotatedCopyToTheBit) {
  const arma::mat& q = QuaternionReference()["product_a"];
  const arma::mat& v = QuaternionReference()["rotate_vectors"];
  // The first row is skipped below, so three rows are the least that leave a series of two.
  ASSERT_GE(v.n_rows, 3u);
  // Views that start after the first row, as a segment of a recording does.
  const arma::uword last = v.n_rows - 1;
  const arma::rowvec offset{0.25, -1.5, 3.0};
  for (const bool shifted : {false, true}) {
    // The offset is subtracted from the vectors before they are rotated, not from the rotated
    // result; RotatedComponent must follow the same order.
    const arma::mat moved =
        shifted ? arma::mat(v.rows(1, last).eval().each_row() - offset) : arma::mat(v.rows(1, last));
    // The reference is the full route: copy the rows, rotate them, then pick a column.
    const arma::mat rotated = qumo::RotateVectors(moved, arma::mat(q.rows(1, last)));
    for (arma::uword c = 0; c < 3; ++c) {
      SCOPED_TRACE("column " + std::to_string(c) + (shifted ? " with offset" : ""));
      // The component is taken straight from views of v and q, without the copies above. An empty
      // row as offset means that nothing is subtracted.
      const arma::vec component =
          qumo::RotatedComponent(v.rows(1, last), shifted ? offset : arma::rowvec(), q.rows(1, last), c);
      // The tolerance is exactly zero. The two routes must round alike, so reordering the
      // arithmetic in one of them alone can fail this test.
      EXPECT_TRUE(arma::approx_equal(component, arma::vec(rotated.col(c)), "absdiff", 0.0));
    }
  }
}

TEST(RotatedComponent, RefusesMismatchedShapes) {
  const arma::mat v(4, 3, arma::fill::ones);
  const arma::mat q(4, 4, arma::fill::ones);
  const arma::mat shortQ(3, 4, arma::fill::ones);
  const arma::mat wideV(4, 4, arma::fill::ones);
  // One condition is broken per case. v doubles as an orientation series of three columns, and
  // component 3 is one past the last, as the components count from 0. Views are cut even from
  // whole matrices because the routine is called with row ranges.
  const struct {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"rows differ", [&] { qumo::RotatedComponent(v.rows(0, 3), arma::rowvec(), shortQ.rows(0, 2), 2); }},
      {"four vector columns", [&] { qumo::RotatedComponent(wideV.rows(0, 3), arma::rowvec(), q.rows(0, 3), 2); }},
      {"three quaternion columns", [&] { qumo::RotatedComponent(v.rows(0, 3), arma::rowvec(), v.rows(0, 3), 2); }},
      {"no fourth component", [&] { qumo::RotatedComponent(v.rows(0, 3), arma::rowvec(), q.rows(0, 3), 3); }},
      {"offset of two",
       [&] {
         qumo::RotatedComponent(v.rows(0, 3), arma::rowvec{1.0, 2.0}, q.rows(0, 3), 2);
       }},
  };
  // The case name goes into the trace because the calls share one check and a failure would
  // otherwise not say which shape was accepted.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ThrownMessage(c.call).code, qumo::INVALID_ARGUMENT);
  }
}

TEST(UnitClip, LimitsToPlusMinusOne) {
  // Values beyond either limit, one inside, and the limits themselves, which come back unchanged.
  // The comparison is exact, so 0.3 must pass through untouched.
  const struct { double x, expected; } cases[] = {{1.5, 1.0}, {-2.0, -1.0}, {0.3, 0.3}, {1.0, 1.0}, {-1.0, -1.0}};
  for (const auto& c : cases) {
    EXPECT_EQ(UnitClip(c.x), c.expected) << c.x;
  }
  // NaN is not turned into a limit but passes through. It is tested apart from the table because
  // NaN compares unequal to itself and EXPECT_EQ would fail.
  EXPECT_TRUE(std::isnan(UnitClip(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
