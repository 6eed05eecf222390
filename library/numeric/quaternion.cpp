/*
 * Multiplies quaternions and rotates vectors through two scalar kernels, one for the Hamilton
 * product and one for the rotation, which work on a small struct passed by reference. The public
 * functions settle the shapes first, then load each row into the struct, run a kernel and write
 * the row of a newly allocated result. Single quaternions are read by element and series by row,
 * so the shape tests decide which reading applies. Rotations of whole series, of single vectors
 * and of one component share the same kernel and therefore the same arithmetic.
 */
#include "numeric/quaternion.h"

#include <stdexcept>
#include <string>

#include "foundation/log.h"
#include "foundation/message.h"

namespace qumo {
namespace {

// The field order matters: the helpers fill this struct by position, scalar part first.
struct Quat {
  double w, x, y, z;
};

// The order of the factors matters: (0, 1, 0, 0) times (0, 0, 1, 0) gives (0, 0, 0, 1), and
// swapping them gives (0, 0, 0, -1).
inline Quat Hamilton(const Quat& a, const Quat& b) {
  return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,  //
          a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,  //
          a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,  //
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

// Element access is bounds-checked, so too short inputs end in the matrix
// library's index error before anything is computed.
inline Quat FromElements(const arma::mat& m) { return {m(0), m(1), m(2), m(3)}; }
// Columns beyond the fourth are ignored, which lets callers pass wider matrices.
inline Quat FromRow(const arma::mat& m, arma::uword row) { return {m(row, 0), m(row, 1), m(row, 2), m(row, 3)}; }
inline void ToRow(const Quat& q, arma::mat& m, arma::uword row) {
  m(row, 0) = q.w;
  m(row, 1) = q.x;
  m(row, 2) = q.y;
  m(row, 3) = q.z;
}

// v + 2 q0 (u x v) + 2 u x (u x v): the active rotation without forming a
// matrix; written into `out` (which may alias `v`).
inline void RotateOne(const Quat& q, double vx, double vy, double vz, double* out) {
  // A quarter turn about z, q = (0.7071, 0, 0, 0.7071), applied to (1, 0, 0) gives c = (0, 0.7071,
  // 0) and d = (-0.5, 0.5, 0), hence (0, 1, 0). The formula assumes a unit q: (2, 0, 0, 0) returns
  // v unscaled.
  const double cx = q.y * vz - q.z * vy;
  const double cy = q.z * vx - q.x * vz;
  const double cz = q.x * vy - q.y * vx;
  const double dx = q.w * cx + (q.y * cz - q.z * cy);
  const double dy = q.w * cy + (q.z * cx - q.x * cz);
  const double dz = q.w * cz + (q.x * cy - q.y * cx);
  out[0] = vx + 2.0 * dx;
  out[1] = vy + 2.0 * dy;
  out[2] = vz + 2.0 * dz;
}

// Callers check the shapes: vectors needs three columns, and quaternions needs one row per vector
// unless oneQuaternion is set, when row 0 serves them all.
arma::mat RotateRows(const arma::mat& vectors, const arma::mat& quaternions, bool oneQuaternion) {
  arma::mat result(vectors.n_rows, 3);
  // The identity only fills the variable in the row-by-row case; the loop does not use it there.
  const Quat fixed = oneQuaternion ? FromRow(quaternions, 0) : Quat{1.0, 0.0, 0.0, 0.0};
  for (arma::uword i = 0; i < vectors.n_rows; ++i) {
    const Quat q = oneQuaternion ? fixed : FromRow(quaternions, i);
    double out[3];
    RotateOne(q, vectors(i, 0), vectors(i, 1), vectors(i, 2), out);
    result(i, 0) = out[0];
    result(i, 1) = out[1];
    result(i, 2) = out[2];
  }
  return result;
}

}  // namespace

arma::vec QuaternionMultiply(const arma::vec& a, const arma::vec& b) {
  const Quat r = Hamilton(FromElements(a), FromElements(b));
  return arma::vec{r.w, r.x, r.y, r.z};
}

arma::mat MultiplyQuaternions(const arma::mat& qa, const arma::mat& qb) {
  if (qa.n_rows == 4 && qa.n_cols == 1 && qb.n_rows == 4 && qb.n_cols == 1) {
    return QuaternionMultiply(qa, qb);
  }
  if (qa.n_cols == 4 && qb.n_cols == 4) {
    const bool leftOne = qa.n_rows == 1;
    const bool rightOne = qb.n_rows == 1;
    if (leftOne || rightOne || qa.n_rows == qb.n_rows) {
      // Taking the count from the other side when the left has one row makes 1 x 4 with 0 x 4 give
      // an empty 0 x 4 result.
      const arma::uword n = leftOne ? qb.n_rows : qa.n_rows;
      arma::mat result(n, 4);
      for (arma::uword i = 0; i < n; ++i) {
        ToRow(Hamilton(FromRow(qa, leftOne ? 0 : i), FromRow(qb, rightOne ? 0 : i)), result, i);
      }
      return result;
    }
  }
  QUMO_LOG_DEBUG << "Size mismatch during quaternion multiplication";
  Raise("qumo::MultiplyQuaternions(const arma::mat &qa, const arma::mat &qb)", INVALID_ARGUMENT,
        "Size mismatch during quaternion multiplication.");
}

arma::vec QuaternionInverse(const arma::vec& q) { return arma::vec{q(0), -q(1), -q(2), -q(3)}; }

arma::mat QuaternionInverse(const arma::mat& q) {
  // The zero fill shows only in columns past the fourth, which the two assignments below leave
  // untouched.
  arma::mat result(q.n_rows, q.n_cols, arma::fill::zeros);
  result.col(0) = q.col(0);
  result.cols(1, 3) = -q.cols(1, 3);
  return result;
}

// As the right factor, r acts on a sensor-frame vector before Q_i does.
arma::mat RotateQuaternions(const arma::mat& quaternions, const arma::vec& r) {
  const Quat fixed = FromElements(r);
  arma::mat result(quaternions.n_rows, 4);
  for (arma::uword i = 0; i < quaternions.n_rows; ++i) {
    ToRow(Hamilton(FromRow(quaternions, i), fixed), result, i);
  }
  return result;
}

// As the left factor, r acts after Q_i, on the vector already turned into the reference frame.
arma::mat RotateQuaternions(const arma::vec& r, const arma::mat& quaternions) {
  const Quat fixed = FromElements(r);
  arma::mat result(quaternions.n_rows, 4);
  for (arma::uword i = 0; i < quaternions.n_rows; ++i) {
    ToRow(Hamilton(fixed, FromRow(quaternions, i)), result, i);
  }
  return result;
}

arma::mat RotateVectors(const arma::mat& vectors, const arma::mat& quaternions) {
  const bool oneColumnVector = vectors.n_rows == 3 && vectors.n_cols == 1;
  if (vectors.n_cols == 3 && quaternions.n_cols == 4 && vectors.n_rows == quaternions.n_rows) {
    return RotateRows(vectors, quaternions, false);
  }
  if (oneColumnVector && quaternions.n_cols == 4) {
    // Repeating the vector as rows lets the row-by-row path serve this shape.
    const arma::mat repeated = arma::repmat(vectors.t(), quaternions.n_rows, 1);
    return RotateRows(repeated, quaternions, false);
  }
  // Reached when the row counts differ or the orientations have more than four columns. Five
  // vectors with a 1 x 4 orientation pass, while with 2 x 4 they raise; an orientation series
  // without rows falls through to the logic error.
  if (vectors.n_cols == 3 && quaternions.n_rows >= 1 && quaternions.n_cols >= 4) {
    // Only a single orientation may serve a whole vector series; a series of
    // another length would otherwise be reduced silently to its first row.
    AssertCondition(quaternions.n_rows == 1,
                    "arma::mat qumo::RotateVectors(const arma::mat &vectors, const arma::mat &quaternions)",
                    INVALID_ARGUMENT, "Size mismatch between vectors and quaternions.");
    return RotateRows(vectors, quaternions, true);
  }
  // The four elements are read down the first column, and the result is a column rather than a
  // row.
  if (oneColumnVector && quaternions.n_rows >= 4 && quaternions.n_cols != 4) {
    arma::vec result(3);
    RotateOne(FromElements(quaternions), vectors(0), vectors(1), vectors(2), result.memptr());
    return result;
  }
  throw std::logic_error("RotateVectors(): unsupported shapes of vectors and quaternions");
}

// Nothing is checked here: out must have room for three doubles. It may point at the storage the
// vector came from, since the components arrive by value.
void RotateOneVector(double w, double x, double y, double z, double vx, double vy, double vz, double* out) {
  RotateOne(Quat{w, x, y, z}, vx, vy, vz, out);
}

arma::vec RotatedComponent(const arma::subview<double>& vectors, const arma::rowvec& offset,
                           const arma::subview<double>& quaternions, arma::uword component) {
  // The limit on component matters because it later indexes a plain array, which has no bounds
  // check.
  AssertCondition(vectors.n_cols == 3 && quaternions.n_cols == 4 && vectors.n_rows == quaternions.n_rows &&
                      component < 3 && (offset.is_empty() || offset.n_elem == 3),
                  "arma::vec qumo::RotatedComponent(const arma::subview<double> &vectors, const arma::rowvec &offset, "
                  "const arma::subview<double> &quaternions, arma::uword component)",
                  INVALID_ARGUMENT, "Size mismatch between vectors and quaternions.");
  const bool shifted = !offset.is_empty();
  arma::vec result(vectors.n_rows);
  for (arma::uword i = 0; i < vectors.n_rows; ++i) {
    // The offset is subtracted from this local copy before the rotation, so it is in the frame of
    // the input vectors and the source stays unchanged.
    double v[3] = {vectors(i, 0), vectors(i, 1), vectors(i, 2)};
    if (shifted) {
      for (arma::uword c = 0; c < 3; ++c) v[c] -= offset(c);
    }
    double out[3];
    RotateOne(Quat{quaternions(i, 0), quaternions(i, 1), quaternions(i, 2), quaternions(i, 3)}, v[0], v[1], v[2], out);
    result(i) = out[component];
  }
  return result;
}

arma::mat RotateVector(const arma::vec& vec, const arma::mat& orientations) {
  static const std::string kFunctionName =
      "arma::mat qumo::RotateVector(const arma::vec &vec, const arma::mat &orientations)";
  // RotateVectors accepts more shapes, such as a 4 x 1 orientation column; these checks narrow
  // them to a series with one quaternion per row.
  AssertCondition(orientations.n_cols == 4, kFunctionName, INVALID_ARGUMENT);
  AssertCondition(vec.n_rows == 3, kFunctionName, INVALID_ARGUMENT);
  return RotateVectors(arma::repmat(vec.t(), orientations.n_rows, 1), orientations);
}

}  // namespace qumo

// Rounding can push a computed cosine to 1.0000000000000002, for which std::acos returns NaN; this
// gives exactly 1.0 instead. NaN fails both comparisons and reaches the final return.
double UnitClip(double x) {
  if (x > 1.0) {
    return 1.0;
  }
  if (x < -1.0) {
    return -1.0;
  }
  return x;
}
