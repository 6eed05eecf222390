// Fixed-size arithmetic for filters whose state is one quaternion: 4-vectors,
// row-major 3 x 3 and 4 x 4 matrices in plain arrays, Hamilton products,
// rotation of vectors, matrix products, an upper Cholesky factor and an
// inverse by elimination. Every sum runs over its terms in index order from
// zero, so a product written with these kernels gives the same bits as the
// same product written out by hand in that order.
// Per-sample filter steps run millions of times; these stay on the stack and
// never hand work to BLAS. Their loops are unrolled by request, as the
// build's optimisation level leaves them rolled.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

namespace qumo::fixed {

using Vec3 = std::array<double, 3>;
using Vec4 = std::array<double, 4>;
using Mat3 = std::array<double, 9>;   // row-major
using Mat4 = std::array<double, 16>;  // row-major
// R x C, row-major; a column vector is Mat<R, 1>, the same type as a vector.
template <std::size_t R, std::size_t C>
using Mat = std::array<double, R * C>;

template <std::size_t N>
double Norm(const std::array<double, N>& v) {
  double sum = 0.0;
#pragma GCC unroll 16
  for (double e : v) {
    sum += e * e;
  }
  return std::sqrt(sum);
}

template <std::size_t N>
bool AllFinite(const std::array<double, N>& v) {
#pragma GCC unroll 16
  for (double e : v) {
    if (!std::isfinite(e)) {
      return false;
    }
  }
  return true;
}

template <std::size_t N>
bool AnyNonZero(const std::array<double, N>& v) {
#pragma GCC unroll 16
  for (double e : v) {
    if (e != 0.0) {
      return true;
    }
  }
  return false;
}

// Hamilton product a (x) b, scalar first.
inline Vec4 Multiply(const Vec4& a, const Vec4& b) {
  return {a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3], a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2],
          a[0] * b[2] + a[2] * b[0] - a[1] * b[3] + a[3] * b[1], a[0] * b[3] + a[3] * b[0] + a[1] * b[2] - a[2] * b[1]};
}

inline Vec4 Normalised(const Vec4& q) {
  const double inverseNorm = 1.0 / Norm(q);
  return {q[0] * inverseNorm, q[1] * inverseNorm, q[2] * inverseNorm, q[3] * inverseNorm};
}

inline double Dot(const Vec4& a, const Vec4& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

template <std::size_t N>
std::array<double, N> Negated(const std::array<double, N>& v) {
  std::array<double, N> out;
#pragma GCC unroll 16
  for (std::size_t e = 0; e < N; ++e) {
    out[e] = -v[e];
  }
  return out;
}

// Each element divided by d (not multiplied by 1 / d: the last bit differs).
template <std::size_t N>
std::array<double, N> DividedBy(const std::array<double, N>& v, double d) {
  std::array<double, N> out;
#pragma GCC unroll 16
  for (std::size_t e = 0; e < N; ++e) {
    out[e] = v[e] / d;
  }
  return out;
}

// op(a[e], b[e]) for every element.
template <std::size_t N, class Op>
std::array<double, N> ElementWise(const std::array<double, N>& a, const std::array<double, N>& b, Op op) {
  std::array<double, N> out;
#pragma GCC unroll 16
  for (std::size_t e = 0; e < N; ++e) {
    out[e] = op(a[e], b[e]);
  }
  return out;
}

template <std::size_t N>
std::array<double, N> Sum(const std::array<double, N>& a, const std::array<double, N>& b) {
  return ElementWise(a, b, [](double x, double y) { return x + y; });
}

template <std::size_t N>
std::array<double, N> Difference(const std::array<double, N>& a, const std::array<double, N>& b) {
  return ElementWise(a, b, [](double x, double y) { return x - y; });
}

// a b for a R x K and b(k, c) the element of a K x C matrix.
template <std::size_t R, std::size_t K, std::size_t C, class ElementOfB>
Mat<R, C> ProductWith(const Mat<R, K>& a, ElementOfB b) {
  Mat<R, C> out;
#pragma GCC unroll 16
  for (std::size_t r = 0; r < R; ++r) {
#pragma GCC unroll 16
    for (std::size_t c = 0; c < C; ++c) {
      double s = 0.0;
#pragma GCC unroll 16
      for (std::size_t k = 0; k < K; ++k) {
        s += a[r * K + k] * b(k, c);
      }
      out[r * C + c] = s;
    }
  }
  return out;
}

// a b, a R x K, b K x C.
template <std::size_t R, std::size_t K, std::size_t C>
Mat<R, C> Product(const Mat<R, K>& a, const Mat<K, C>& b) {
  return ProductWith<R, K, C>(a, [&b](std::size_t k, std::size_t c) { return b[k * C + c]; });
}

// a b', a R x K, b C x K.
template <std::size_t R, std::size_t K, std::size_t C>
Mat<R, C> ProductTransposed(const Mat<R, K>& a, const Mat<C, K>& b) {
  return ProductWith<R, K, C>(a, [&b](std::size_t k, std::size_t c) { return b[c * K + k]; });
}

// x + a v, a R x C: the terms added onto x one after another.
template <std::size_t R, std::size_t C>
std::array<double, R> PlusProduct(const std::array<double, R>& x, const Mat<R, C>& a, const std::array<double, C>& v) {
  std::array<double, R> out = x;
#pragma GCC unroll 16
  for (std::size_t r = 0; r < R; ++r) {
#pragma GCC unroll 16
    for (std::size_t c = 0; c < C; ++c) {
      out[r] += a[r * C + c] * v[c];
    }
  }
  return out;
}

// a x + b y, a and b N x N: each term of the two products paired before it
// is summed.
template <std::size_t N>
std::array<double, N> PairedProductSum(const Mat<N, N>& a, const std::array<double, N>& x, const Mat<N, N>& b,
                                       const std::array<double, N>& y) {
  std::array<double, N> out{};
#pragma GCC unroll 16
  for (std::size_t r = 0; r < N; ++r) {
#pragma GCC unroll 16
    for (std::size_t c = 0; c < N; ++c) {
      out[r] += a[r * N + c] * x[c] + b[r * N + c] * y[c];
    }
  }
  return out;
}

// (m + m') / 2: exactly symmetric.
template <std::size_t N>
Mat<N, N> Symmetrised(const Mat<N, N>& m) {
  Mat<N, N> out;
#pragma GCC unroll 16
  for (std::size_t r = 0; r < N; ++r) {
#pragma GCC unroll 16
    for (std::size_t c = 0; c < N; ++c) {
      out[r * N + c] = (m[r * N + c] + m[c * N + r]) / 2.0;
    }
  }
  return out;
}

// Square roots of the diagonal.
template <std::size_t N>
std::array<double, N> DiagonalRoots(const Mat<N, N>& m) {
  std::array<double, N> out;
#pragma GCC unroll 16
  for (std::size_t e = 0; e < N; ++e) {
    out[e] = std::sqrt(m[e * (N + 1)]);
  }
  return out;
}

// Rotation matrix of q (not normalised here): R v = q v q* for a unit q.
inline Mat3 RotationMatrix(const Vec4& q) {
  const double q0 = q[0], q1 = q[1], q2 = q[2], q3 = q[3];
  return {q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3,
          2.0 * (q1 * q2 - q0 * q3),
          2.0 * (q0 * q2 + q1 * q3),
          2.0 * (q0 * q3 + q1 * q2),
          q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3,
          2.0 * (q2 * q3 - q0 * q1),
          2.0 * (q1 * q3 - q0 * q2),
          2.0 * (q0 * q1 + q2 * q3),
          q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3};
}

// Upper factor U with A = U' U, from the upper triangle of A. False when A is
// not positive definite (a pivot that is not positive, or not finite).
template <std::size_t N>
bool CholeskyUpper(const std::array<double, N * N>& a, std::array<double, N * N>& u) {
  u.fill(0.0);
#pragma GCC unroll 16
  for (std::size_t j = 0; j < N; ++j) {
    double pivot = a[j * N + j];
#pragma GCC unroll 16
    for (std::size_t k = 0; k < j; ++k) {
      pivot -= u[k * N + j] * u[k * N + j];
    }
    if (!(pivot > 0.0) || !std::isfinite(pivot)) {
      return false;
    }
    const double d = std::sqrt(pivot);
    u[j * N + j] = d;
#pragma GCC unroll 16
    for (std::size_t i = j + 1; i < N; ++i) {
      double s = a[j * N + i];
#pragma GCC unroll 16
      for (std::size_t k = 0; k < j; ++k) {
        s -= u[k * N + j] * u[k * N + i];
      }
      u[j * N + i] = s / d;
    }
  }
  return true;
}

// General inverse by Gauss-Jordan elimination with partial pivoting, worked
// in place: each eliminated column of the work matrix holds the matching
// column of the inverse, so no identity is carried along (the same operations
// on the same numbers as the textbook augmented form, half the work). False
// when a pivot is exactly zero or the result is not finite.
template <std::size_t N>
bool Invert(const std::array<double, N * N>& a, std::array<double, N * N>& inverse) {
  inverse = a;
  std::array<std::size_t, N> pivotRows;
#pragma GCC unroll 16
  for (std::size_t col = 0; col < N; ++col) {
    std::size_t pivotRow = col;
#pragma GCC unroll 16
    for (std::size_t r = col + 1; r < N; ++r) {
      if (std::fabs(inverse[r * N + col]) > std::fabs(inverse[pivotRow * N + col])) {
        pivotRow = r;
      }
    }
    const double pivot = inverse[pivotRow * N + col];
    if (pivot == 0.0 || !std::isfinite(pivot)) {
      return false;
    }
    pivotRows[col] = pivotRow;
    if (pivotRow != col) {
#pragma GCC unroll 16
      for (std::size_t c = 0; c < N; ++c) {
        std::swap(inverse[pivotRow * N + c], inverse[col * N + c]);
      }
    }
    const double inversePivot = 1.0 / pivot;
#pragma GCC unroll 16
    for (std::size_t c = 0; c < N; ++c) {
      inverse[col * N + c] *= inversePivot;
    }
    inverse[col * N + col] = inversePivot;
#pragma GCC unroll 16
    for (std::size_t r = 0; r < N; ++r) {
      if (r == col) {
        continue;
      }
      const double factor = inverse[r * N + col];
      if (factor == 0.0) {
        continue;
      }
#pragma GCC unroll 16
      for (std::size_t c = 0; c < N; ++c) {
        inverse[r * N + c] -= factor * inverse[col * N + c];
      }
      inverse[r * N + col] = -factor * inversePivot;
    }
  }
  // Row swaps of the work matrix are column swaps of the inverse, undone in
  // reverse order.
  for (std::size_t k = N; k-- > 0;) {
    if (pivotRows[k] != k) {
#pragma GCC unroll 16
      for (std::size_t r = 0; r < N; ++r) {
        std::swap(inverse[r * N + k], inverse[r * N + pivotRows[k]]);
      }
    }
  }
  return AllFinite(inverse);
}

}  // namespace qumo::fixed
