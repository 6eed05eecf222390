// The 8 sigma points of a one-quaternion filter held component by component,
// two points to a vector register: the same IEEE operations as the per-point
// arithmetic of fixed_size_algebra.h and orientation_track_models.h, element
// by element and in the same order, so the results are bit for bit the same
// while every multiplication, division and square root serves two points.
// Sums over the points are taken one point after another, in point order, as
// the per-point loops take them.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#else
#include <cmath>
#endif

#include "orientation/fixed_size_algebra.h"

namespace qumo::fixed {

// Two doubles, one per sigma point of a pair.
typedef double Lane2 __attribute__((vector_size(16)));

// Component e of sigma point 2h + s is lanes[e][h][s]; the pair h holds
// centre + row h and centre - row h of the spread, the point order of the
// filter.
struct SigmaLanes {
  Lane2 lanes[4][4];
};

// Square roots are correctly rounded either way; SSE2 takes both in one instruction.
inline Lane2 SquareRoot(Lane2 v) {
#if defined(__SSE2__)
  return _mm_sqrt_pd(v);
#else
  return Lane2{std::sqrt(v[0]), std::sqrt(v[1])};
#endif
}

inline SigmaLanes SpreadPoints(const Vec4& centre, const Mat4& spread) {
  SigmaLanes points;
#pragma GCC unroll 16
  for (int e = 0; e < 4; ++e) {
#pragma GCC unroll 16
    for (int h = 0; h < 4; ++h) {
      points.lanes[e][h] = Lane2{centre[e] + spread[h * 4 + e], centre[e] - spread[h * 4 + e]};
    }
  }
  return points;
}

// Each point divided by its norm (Normalised, point by point).
inline void NormaliseEach(SigmaLanes& p) {
#pragma GCC unroll 16
  for (int h = 0; h < 4; ++h) {
    Lane2 sum = p.lanes[0][h] * p.lanes[0][h];
#pragma GCC unroll 16
    for (int e = 1; e < 4; ++e) {
      sum += p.lanes[e][h] * p.lanes[e][h];
    }
    const Lane2 inverseNorm = 1.0 / SquareRoot(sum);
#pragma GCC unroll 16
    for (int e = 0; e < 4; ++e) {
      p.lanes[e][h] *= inverseNorm;
    }
  }
}

// Each point a turned to a (x) b (Multiply, point by point).
inline void MultiplyEach(SigmaLanes& p, const Vec4& b) {
#pragma GCC unroll 16
  for (int h = 0; h < 4; ++h) {
    const Lane2 a0 = p.lanes[0][h], a1 = p.lanes[1][h], a2 = p.lanes[2][h], a3 = p.lanes[3][h];
    p.lanes[0][h] = a0 * b[0] - a1 * b[1] - a2 * b[2] - a3 * b[3];
    p.lanes[1][h] = a0 * b[1] + a1 * b[0] + a2 * b[3] - a3 * b[2];
    p.lanes[2][h] = a0 * b[2] + a2 * b[0] - a1 * b[3] + a3 * b[1];
    p.lanes[3][h] = a0 * b[3] + a3 * b[0] + a1 * b[2] - a2 * b[1];
  }
}

// The sum over the 8 points of one lane row, point after point from zero.
inline double SumInPointOrder(const Lane2 (&row)[4]) {
  double sum = 0.0;
#pragma GCC unroll 16
  for (int h = 0; h < 4; ++h) {
    sum += row[h][0];
    sum += row[h][1];
  }
  return sum;
}

inline bool AllFinite(const Lane2 (&row)[4]) {
#pragma GCC unroll 16
  for (int h = 0; h < 4; ++h) {
    if (!std::isfinite(row[h][0]) || !std::isfinite(row[h][1])) {
      return false;
    }
  }
  return true;
}

}  // namespace qumo::fixed
