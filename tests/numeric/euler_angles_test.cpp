// Rotation matrices and Euler angles against scipy's Rotation with intrinsic
// (upper-case) sequences (reference/make_quaternion.py), and the formulas'
// own conventions where they differ from it: no clamping, no normalisation.
#include "numeric/euler_angles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/units.h"
#include "numeric/expect_same_orientations.h"
#include "numeric/quaternion.h"
#include "reference_files.h"
#include "support/expect_near.h"
#include "support/thrown_message.h"

namespace {

using qumo::testing::ExpectNear;
using qumo::testing::ExpectSameOrientations;
using qumo::testing::QuaternionReference;
using qumo::testing::ThrownMessage;

using qumo::kPi;
// Each entry names three axes in capitals. The same text serves as the sequence argument and as
// the ending of the reference column names, so an entry added here also needs its four reference
// matrices.
const char* const kSequences[] = {"XYZ", "XZY", "YXZ", "YZX", "ZXY", "ZYX"};

// Builds the quaternion, scalar part first, of a turn by angle in radians about one coordinate
// axis. Axis 0, 1 or 2 selects x, y or z and lands in element 1 + axis, so Elementary(2, 0.5) is
// [cos 0.25, 0, 0, sin 0.25]. A larger axis would index past the four elements.
arma::vec Elementary(int axis, double angle) {
  arma::vec q(4, arma::fill::zeros);
  q(0) = std::cos(angle / 2.0);
  q(1 + axis) = std::sin(angle / 2.0);
  return q;
}

TEST(QuaternionToCosineMatrix, MatchesReferenceMatrices) {
  const arma::mat& q = QuaternionReference()["product_a"];
  const arma::mat& matrices = QuaternionReference()["matrices"];
  // Without this guard an empty reference would skip the loop and let the test pass with nothing
  // compared.
  ASSERT_GT(q.n_rows, 0u);
  for (arma::uword i = 0; i < q.n_rows; ++i) {
    // Armadillo reshapes column by column, while the reference row holds the matrix row by row.
    // The first three values therefore land in the first column, and the transpose turns them back
    // into the first row.
    const arma::mat expected = arma::reshape(matrices.row(i), 3, 3).t();
    ExpectNear(qumo::QuaternionToCosineMatrix(q.row(i).t(), false), expected, 1e-12);
    // The factor of 3 has to vanish through normalisation, so the expected matrix is the same as
    // for the unit quaternion.
    ExpectNear(qumo::QuaternionToCosineMatrix(3.0 * q.row(i).t(), true), expected, 1e-12);
  }
}

TEST(QuaternionToCosineMatrix, AgreesWithRotateVectorsForUnitQuaternions) {
  const arma::mat& q = QuaternionReference()["product_a"];
  const arma::mat& v = QuaternionReference()["rotate_vectors"];
  for (arma::uword i = 0; i < q.n_rows; ++i) {
    // Ties the matrix to the direction of rotation used by RotateVectors: a transposed matrix
    // would turn the vectors the other way and fail here. RotateVectors takes and returns rows,
    // hence the transposes.
    ExpectNear(qumo::QuaternionToCosineMatrix(q.row(i).t(), false) * v.row(i).t(),
               qumo::RotateVectors(v.row(i), q.row(i)).t(), 1e-11);
  }
}

TEST(QuaternionToCosineMatrix, NonUnitAndZeroQuaternions) {
  // With normalisation off, the diagonal comes from signed squares: 0.09 + 0.25 - 0.49 - 0.04 =
  // -0.19. A form such as 1 - 2 (q2^2 + q3^2) agrees for unit quaternions only and would give
  // -0.06 here. The element (0, 1) is 2 (q1 q2 - q0 q3) = 2 (-0.35 - 0.06) = -0.82.
  const arma::mat r = qumo::QuaternionToCosineMatrix(arma::vec{0.3, -0.5, 0.7, 0.2}, false);
  EXPECT_NEAR(r(0, 0), -0.19, 1e-15);
  EXPECT_NEAR(r(0, 1), -0.82, 1e-15);
  EXPECT_NEAR(r(0, 2), 0.22, 1e-15);

  ExpectNear(qumo::QuaternionToCosineMatrix(arma::vec(4, arma::fill::zeros), false), arma::mat(3, 3, arma::fill::zeros),
             0.0);
  // Normalising a zero quaternion divides zero by zero, so the caller gets NaN instead of an
  // exception.
  EXPECT_TRUE(qumo::QuaternionToCosineMatrix(arma::vec(4, arma::fill::zeros), true).has_nan());
  // Normalisation divides the whole input, extra elements included.
  ExpectNear(qumo::QuaternionToCosineMatrix(arma::vec{0.0, 0.0, 0.0, 3.0, 4.0}, true),
             arma::diagmat(arma::vec{-0.36, -0.36, 0.36}), 1e-15);
  EXPECT_THROW(qumo::QuaternionToCosineMatrix(arma::vec{1.0, 0.0, 0.0}, false), std::logic_error);
}

TEST(CosineMatrixToQuaternion, RecoversReferenceOrientations) {
  const arma::mat& q = QuaternionReference()["product_a"];
  const arma::mat& matrices = QuaternionReference()["matrices"];
  for (arma::uword i = 0; i < q.n_rows; ++i) {
    ExpectSameOrientations(qumo::CosineMatrixToQuaternion(arma::reshape(matrices.row(i), 3, 3).t()).t(), q.row(i),
                           1e-12);
  }
}

TEST(CosineMatrixToQuaternion, EachBranch) {
  const struct {
    arma::mat r;
    arma::vec expected;
  } cases[] = {
      {arma::eye(3, 3), {1.0, 0.0, 0.0, 0.0}},                            // positive trace
      {arma::diagmat(arma::vec{1.0, -1.0, -1.0}), {0.0, 1.0, 0.0, 0.0}},  // R00 largest
      {arma::diagmat(arma::vec{-1.0, 1.0, -1.0}), {0.0, 0.0, 1.0, 0.0}},  // R11 largest
      {arma::diagmat(arma::vec{-1.0, -1.0, 1.0}), {0.0, 0.0, 0.0, 1.0}},  // R22 largest
  };
  for (const auto& c : cases) {
    ExpectNear(qumo::CosineMatrixToQuaternion(c.r), c.expected, 1e-15);
  }
  // R00 = R11 > R22 with a trace of at most 0 is not the R00 branch: the S/4
  // component is the third one.
  const arma::vec q = qumo::CosineMatrixToQuaternion(arma::diagmat(arma::vec{0.0, 0.0, -1.0}));
  // S is 2 sqrt(1 + R11 - R00 - R22) = 2 sqrt(2), so the component S / 4 is about 0.707. Had the
  // tie gone to R00, this value would stand in q(1) instead.
  EXPECT_DOUBLE_EQ(q(2), 2.0 * std::sqrt(2.0) / 4.0);
  EXPECT_THROW(qumo::CosineMatrixToQuaternion(arma::mat(2, 3, arma::fill::eye)), std::logic_error);
}

TEST(CosineMatrixToQuaternion, TraceRunsOverTheWholeDiagonal) {
  // The upper-left block alone has a trace of -1 (the R00 branch); the fourth
  // diagonal element makes the trace 4, so the scalar branch is taken:
  // S = 2 sqrt(5) and q = [S / 4, 0, 0, 0].
  const arma::vec q = qumo::CosineMatrixToQuaternion(arma::diagmat(arma::vec{1.0, -1.0, -1.0, 5.0}));
  ExpectNear(q, arma::vec{std::sqrt(5.0) / 2.0, 0.0, 0.0, 0.0}, 1e-15);
  // A 3 x 4 matrix has a diagonal of three elements: the R00 branch.
  arma::mat wide(3, 4, arma::fill::zeros);
  wide.diag() = arma::vec{1.0, -1.0, -1.0};
  // This element lies off the diagonal and outside the left 3 x 3 block, so it must leave the
  // quaternion unchanged.
  wide(0, 3) = 7.0;
  ExpectNear(qumo::CosineMatrixToQuaternion(wide), arma::vec{0.0, 1.0, 0.0, 0.0}, 1e-15);
}

TEST(QuaternionToEuler, MatchesReferenceForEverySequence) {
  for (const std::string sequence : kSequences) {
    SCOPED_TRACE(sequence);
    const arma::mat& quaternions = QuaternionReference()["euler_quaternions_" + sequence];
    const arma::mat& angles = QuaternionReference()["euler_angles_" + sequence];
    const arma::mat& q = QuaternionReference()["product_a"];
    const arma::mat& anglesOfQ = QuaternionReference()["euler_of_product_a_" + sequence];
    ASSERT_GT(quaternions.n_rows, 0u);
    // The index also walks product_a and its angles, so those need at least as many rows as this
    // sequence's quaternions.
    for (arma::uword i = 0; i < quaternions.n_rows; ++i) {
      // The angles are compared as plain numbers, without wrapping by 2 pi, so the reference has
      // to use the same ranges as the function.
      ExpectNear(qumo::QuaternionToEuler(quaternions.row(i).t(), sequence), angles.row(i).t(), 1e-11);
      ExpectSameOrientations(qumo::EulerToQuaternion(angles.row(i).t(), sequence).t(), quaternions.row(i), 1e-12);
      ExpectNear(qumo::QuaternionToEuler(q.row(i).t(), sequence), anglesOfQ.row(i).t(), 1e-11);
    }
  }
}

TEST(QuaternionToEuler, WorkedExampleAndIdentity) {
  // The product applies x, y and z in the order of the sequence, but the angles are listed from
  // the last axis to the first: 1.1 belongs to z and 0.3 to x.
  const arma::vec q =
      qumo::QuaternionMultiply(qumo::QuaternionMultiply(Elementary(0, 0.3), Elementary(1, -0.2)), Elementary(2, 1.1));
  ExpectNear(qumo::QuaternionToEuler(q, "XYZ"), arma::vec{1.1, -0.2, 0.3}, 1e-12);
  ExpectNear(qumo::EulerToQuaternion(arma::vec{1.1, -0.2, 0.3}, "XYZ"), q, 1e-15);
  for (const std::string sequence : kSequences) {
    ExpectNear(qumo::QuaternionToEuler(arma::vec{1.0, 0.0, 0.0, 0.0}, sequence), arma::vec(3, arma::fill::zeros), 0.0);
    ExpectNear(qumo::EulerToQuaternion(arma::vec(3, arma::fill::zeros), sequence), arma::vec{1.0, 0.0, 0.0, 0.0}, 0.0);
  }
}

TEST(QuaternionToEuler, MiddleAngleIsNotClamped) {
  // 2 q0 q2 - 2 q1 q3 = 1.8: outside the domain of asin.
  const arma::vec angles = qumo::QuaternionToEuler(arma::vec{1.0, 0.9, 0.9, 0.0}, "ZYX");
  // The NaN of the middle angle must not spread to its neighbours, so a caller has to look at each
  // angle to notice it.
  EXPECT_TRUE(std::isfinite(angles(0)));
  EXPECT_TRUE(std::isnan(angles(1)));
  EXPECT_TRUE(std::isfinite(angles(2)));
}

TEST(QuaternionToEuler, UnknownSequencesAreRefused) {
  // Sequences are matched exactly: lower case, a repeated axis, no axis at all and a fourth axis
  // are each refused, and the message quotes the text as it was passed.
  for (const std::string sequence : {"xyz", "XYX", "", "ZYXZ"}) {
    const qumo::Message toEuler = ThrownMessage([&] {
      qumo::QuaternionToEuler(arma::vec{1.0, 0.0, 0.0, 0.0}, sequence);
    });
    EXPECT_EQ(toEuler.code, qumo::INVALID_ARGUMENT);
    EXPECT_EQ(toEuler.origination, "qumo::QuaternionToEuler(const arma::vec &q, const std::string &sequence)");
    EXPECT_EQ(toEuler.specificMessage, "Sequence " + sequence + " not yet implemented");

    const qumo::Message toQuaternion = ThrownMessage([&] { qumo::EulerToQuaternion(arma::vec(3), sequence); });
    EXPECT_EQ(toQuaternion.code, qumo::INVALID_ARGUMENT);
    EXPECT_EQ(toQuaternion.origination, "qumo::EulerToQuaterion(const arma::vec &angles, const std::string &sequence)");
    EXPECT_EQ(toQuaternion.specificMessage, "Sequence " + sequence + " not yet implemented");
  }
}

TEST(QuaternionToEulerAngles, EqualsZyxForUnitQuaternions) {
  const arma::mat& q = QuaternionReference()["product_a"];
  const arma::mat& zyx = QuaternionReference()["euler_of_product_a_ZYX"];
  const arma::mat all = qumo::QuaternionsToEulerAngles(q, false);
  ExpectNear(all, zyx, 1e-11);
  ExpectNear(qumo::QuaternionsToEulerAngles(2.0 * q, true), zyx, 1e-11);
  for (arma::uword i = 0; i < q.n_rows; ++i) {
    ExpectNear(qumo::QuaternionToEulerAngles(q.row(i).t(), false), zyx.row(i).t(), 1e-11);
  }
  // No rows in still gives three columns out, so an empty result keeps the shape of a filled one.
  EXPECT_EQ(arma::size(qumo::QuaternionsToEulerAngles(arma::mat(0, 4), false)), arma::size(0, 3));
  EXPECT_THROW(qumo::QuaternionsToEulerAngles(arma::mat(2, 3, arma::fill::ones), false), std::logic_error);
}

TEST(QuaternionToEulerAngles, SingleAxesAndTheirOwnDenominators) {
  ExpectNear(qumo::QuaternionToEulerAngles(Elementary(2, 0.5), false), arma::vec{0.0, 0.0, 0.5}, 1e-15);
  // The slope of asin is unbounded at 1: an argument of 1 - 1.1e-16 would already shift the angle
  // by about 1.5e-8. The comparison therefore needs 2 q0 q2 to come out as exactly 1.
  EXPECT_DOUBLE_EQ(qumo::QuaternionToEulerAngles(Elementary(1, kPi / 2.0), true)(1), kPi / 2.0);
  // A zero quaternion: atan2(0, -1) twice and asin(0) without normalisation.
  ExpectNear(qumo::QuaternionToEulerAngles(arma::vec(4, arma::fill::zeros), false), arma::vec{kPi, 0.0, kPi}, 0.0);
  EXPECT_TRUE(qumo::QuaternionToEulerAngles(arma::vec(4, arma::fill::zeros), true).has_nan());
  // A non-unit quaternion: 2 (q0^2 + q3^2) - 1 differs from 1 - 2 (q1^2 + q2^2).
  const arma::vec q{0.2, 0.3, 0.1, 0.4};
  // Numerator 0.08 + 0.12 = 0.2 and denominator 0.32 + 0.08 - 1 = -0.6 give a roll of about 2.82.
  // The denominator 1 - 2 (0.09 + 0.01) = 0.8 would give about 0.245.
  const double roll = std::atan2(2 * 0.1 * 0.4 + 2 * 0.2 * 0.3, 2 * 0.4 * 0.4 + 2 * 0.2 * 0.2 - 1);
  EXPECT_DOUBLE_EQ(qumo::QuaternionToEulerAngles(q, false)(0), roll);
  EXPECT_GT(std::abs(qumo::QuaternionToEuler(q, "ZYX")(0) - roll), 0.1);
}

// The real-time analysers convert on several threads at once; every call
// works on its own data, so concurrent results equal the serial ones.
TEST(EulerAngles, ConversionsAgreeWhenRunConcurrently) {
  const arma::mat& q = QuaternionReference()["product_a"];
  // The serial results are ready before a thread starts, so the threads only read them. They come
  // from the matrix form while the threads call the single form, which makes the two forms agree
  // bit for bit as well.
  const arma::mat angles = qumo::QuaternionsToEulerAngles(q, true);
  std::vector<arma::mat> matrices;
  for (arma::uword i = 0; i < q.n_rows; ++i) {
    matrices.push_back(qumo::QuaternionToCosineMatrix(q.row(i).t(), true));
  }
  constexpr int kThreads = 4;
  // One char per thread, as the elements are then separate memory locations. A std::vector<bool>
  // packs its flags into shared words, and writing them from several threads would be a data race.
  std::vector<char> differs(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is copied because the loop goes on changing t. The rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 2000; ++round) {
        // The threads interleave over the rows: thread 1 takes 1, 5, 9 and so on, wrapping at the
        // number of rows.
        const arma::uword i = static_cast<arma::uword>(round * kThreads + t) % q.n_rows;
        const arma::vec a = qumo::QuaternionToEulerAngles(q.row(i).t(), true);
        const arma::mat r = qumo::QuaternionToCosineMatrix(q.row(i).t(), true);
        if (!arma::approx_equal(a, arma::vec(angles.row(i).t()), "absdiff", 0.0) ||
            !arma::approx_equal(r, matrices[i], "absdiff", 0.0)) {
          differs[t] = 1;
        }
      }
    });
  }
  // The flags may be read only after the joins, and destroying a thread that is still joinable
  // would end the program.
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(differs, std::vector<char>(kThreads, 0));
}

}  // namespace
