// The 8 sigma points of a one-quaternion filter held component by component,
// two points to a vector register: the same IEEE operations as the per-point
// arithmetic of fixed_size_algebra.h and orientation_track_models.h, element
// by element and in the same order, so the results are bit for bit the same
// while every multiplication, division and square root serves two points.
// Sums over the points are taken one point after another, in point order, as
// the per-point loops take them.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "orientation/fixed_size_algebra.h"

namespace qumo::fixed {

// Two doubles, one per sigma point of a pair.
typedef double Lane2 __attribute__((vector_size(16)));

constexpr int kSigmaPairs = 4;
// Every point weighs the same in a mean and in a covariance.
constexpr double kSigmaPointWeight = 1.0 / (2 * kSigmaPairs);

// D values for each of the 8 points: component e of point 2h + s is
// lanes[e][h][s]. For the state's points the pair h holds centre + row h and
// centre - row h of the spread, the point order of the filter.
template <std::size_t D>
struct PointLanes {
  Lane2 lanes[D][kSigmaPairs];
};
using SigmaLanes = PointLanes<4>;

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
    for (int h = 0; h < kSigmaPairs; ++h) {
      points.lanes[e][h] = Lane2{centre[e] + spread[h * 4 + e], centre[e] - spread[h * 4 + e]};
    }
  }
  return points;
}

// Each point divided by its norm (Normalised, point by point).
inline void NormaliseEach(SigmaLanes& p) {
#pragma GCC unroll 16
  for (int h = 0; h < kSigmaPairs; ++h) {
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
  for (int h = 0; h < kSigmaPairs; ++h) {
    const Lane2 a0 = p.lanes[0][h], a1 = p.lanes[1][h], a2 = p.lanes[2][h], a3 = p.lanes[3][h];
    p.lanes[0][h] = a0 * b[0] - a1 * b[1] - a2 * b[2] - a3 * b[3];
    p.lanes[1][h] = a0 * b[1] + a1 * b[0] + a2 * b[3] - a3 * b[2];
    p.lanes[2][h] = a0 * b[2] + a2 * b[0] - a1 * b[3] + a3 * b[1];
    p.lanes[3][h] = a0 * b[3] + a3 * b[0] + a1 * b[2] - a2 * b[1];
  }
}

// The sum over the 8 points of one lane row, point after point from zero.
inline double SumInPointOrder(const Lane2 (&row)[kSigmaPairs]) {
  double sum = 0.0;
#pragma GCC unroll 16
  for (int h = 0; h < kSigmaPairs; ++h) {
    sum += row[h][0];
    sum += row[h][1];
  }
  return sum;
}

template <std::size_t D>
bool AllFinite(const PointLanes<D>& p) {
#pragma GCC unroll 16
  for (std::size_t e = 0; e < D; ++e) {
#pragma GCC unroll 16
    for (int h = 0; h < kSigmaPairs; ++h) {
      if (!std::isfinite(p.lanes[e][h][0]) || !std::isfinite(p.lanes[e][h][1])) {
        return false;
      }
    }
  }
  return true;
}

// The weighted mean of the points.
template <std::size_t D>
std::array<double, D> MeanOfPoints(const PointLanes<D>& p) {
  std::array<double, D> mean;
#pragma GCC unroll 16
  for (std::size_t e = 0; e < D; ++e) {
    mean[e] = SumInPointOrder(p.lanes[e]) * kSigmaPointWeight;
  }
  return mean;
}

// Each point minus `centre`.
template <std::size_t D>
PointLanes<D> DeviationsFrom(const PointLanes<D>& p, const std::array<double, D>& centre) {
  PointLanes<D> deviation;
#pragma GCC unroll 16
  for (std::size_t e = 0; e < D; ++e) {
#pragma GCC unroll 16
    for (int h = 0; h < kSigmaPairs; ++h) {
      deviation.lanes[e][h] = p.lanes[e][h] - centre[e];
    }
  }
  return deviation;
}

// The weighted sum over the points of a b' (A x B, row-major), from the
// points' deviations from their means.
template <std::size_t A, std::size_t B>
Mat<A, B> CrossCovariance(const PointLanes<A>& a, const PointLanes<B>& b) {
  Mat<A, B> out;
#pragma GCC unroll 16
  for (std::size_t r = 0; r < A; ++r) {
#pragma GCC unroll 16
    for (std::size_t c = 0; c < B; ++c) {
      Lane2 products[kSigmaPairs];
#pragma GCC unroll 16
      for (int h = 0; h < kSigmaPairs; ++h) {
        products[h] = a.lanes[r][h] * b.lanes[c][h];
      }
      out[r * B + c] = SumInPointOrder(products) * kSigmaPointWeight;
    }
  }
  return out;
}

// CrossCovariance(d, d), the upper triangle computed and mirrored.
template <std::size_t D>
Mat<D, D> Covariance(const PointLanes<D>& d) {
  Mat<D, D> out;
#pragma GCC unroll 16
  for (std::size_t r = 0; r < D; ++r) {
#pragma GCC unroll 16
    for (std::size_t c = r; c < D; ++c) {
      Lane2 products[kSigmaPairs];
#pragma GCC unroll 16
      for (int h = 0; h < kSigmaPairs; ++h) {
        products[h] = d.lanes[r][h] * d.lanes[c][h];
      }
      out[r * D + c] = SumInPointOrder(products) * kSigmaPointWeight;
      out[c * D + r] = out[r * D + c];
    }
  }
  return out;
}

}  // namespace qumo::fixed
