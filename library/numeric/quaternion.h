// Quaternion arithmetic for orientation data: Hamilton products of single
// quaternions and of series, conjugation, and rotation of vectors by
// orientations. A quaternion is scalar first, [q0, q1, q2, q3]; a single one is
// a 4 x 1 column, a series is N x 4 with one quaternion per row. An orientation
// q turns a sensor-frame vector v into the reference frame by the active
// rotation q (x) [0, v] (x) q*, and orientations compose by right
// multiplication. Nothing here normalises its input or output: a non-unit
// quaternion goes through exactly the same formulas.
#pragma once

#include <armadillo>

namespace qumo {

// Hamilton product a (x) b of the first four elements of each argument.
arma::vec QuaternionMultiply(const arma::vec& a, const arma::vec& b);

// Products of quaternions and quaternion series. Accepted shapes, tried in
// this order (N may be 0):
//   4 x 1 with 4 x 1          -> 4 x 1, qa (x) qb
//   1 x 4 with M x 4          -> M x 4, row i = qa (x) qb_i
//   N x 4 (N != 1) with 1 x 4 -> N x 4, row i = qa_i (x) qb
//   N x 4 (N != 1) with N x 4 -> N x 4, row i = qa_i (x) qb_i
// Any other pair throws INVALID_ARGUMENT.
arma::mat MultiplyQuaternions(const arma::mat& qa, const arma::mat& qb);

// Conjugate [q0, -q1, -q2, -q3] of the first four elements; it is the inverse
// of a unit quaternion only (no division by the norm).
arma::vec QuaternionInverse(const arma::vec& q);

// Conjugate of every row of a series of at least 4 columns; columns beyond
// the fourth are set to zero.
arma::mat QuaternionInverse(const arma::mat& q);

// Row i = Q_i (x) r: the fixed quaternion applied on the right. Only the
// first four columns of Q are read; the result is N x 4.
arma::mat RotateQuaternions(const arma::mat& quaternions, const arma::vec& r);

// Row i = r (x) Q_i: the fixed quaternion applied on the left.
arma::mat RotateQuaternions(const arma::vec& r, const arma::mat& quaternions);

// Rotates vectors by orientations. Accepted shapes, tried in this order:
//   1. N x 3 vectors, N x 4 orientations: row i rotated by orientation i;
//   2. one 3 x 1 vector, M x 4 orientations: M x 3, the vector rotated by
//      every orientation;
//   3. K x 3 vectors, one orientation given as a single row of at least four
//      columns: every vector rotated by it;
//   4. one 3 x 1 vector, one orientation given as a column of at least four
//      rows: 3 x 1.
// A vector series and an orientation series of different lengths (or an
// orientation series with more than four columns) throw INVALID_ARGUMENT
// rather than pairing them up arbitrarily; any other shape throws a
// std::logic_error.
arma::mat RotateVectors(const arma::mat& vectors, const arma::mat& quaternions);

// One vector (vx, vy, vz) rotated by one orientation (w, x, y, z), into
// out[0..2]: the arithmetic RotateVectors does for each row, for callers that
// walk a day-long series row by row instead of holding its rotated copy.
void RotateOneVector(double w, double x, double y, double z, double vx, double vy, double vz, double* out);

// Component `component` (0, 1 or 2) of every row of `vectors` (N x 3), less
// `offset` (1 x 3, or empty for none), rotated by the orientation of the same
// row of `quaternions` (N x 4), both read in place: the values of
// RotateVectors(vectors.each_row() - offset, quaternions).col(component).
// Other shapes throw INVALID_ARGUMENT.
arma::vec RotatedComponent(const arma::subview<double>& vectors, const arma::rowvec& offset,
                           const arma::subview<double>& quaternions, arma::uword component);

// The 3-element vector rotated by every orientation of an N x 4 series:
// N x 3. Throws INVALID_ARGUMENT for other shapes.
arma::mat RotateVector(const arma::vec& vec, const arma::mat& orientations);

}  // namespace qumo

// x limited to [-1, 1]; NaN passes through.
double UnitClip(double x);
