#include "numeric/power_of_two_fft.h"

#include <cmath>
#include <map>
#include <utility>

#include "foundation/units.h"

namespace qumo::internal {

PowerOfTwoFFT::PowerOfTwoFFT(std::size_t n) : n_(n) {
  std::size_t bits = 0;
  while ((std::size_t{1} << bits) < n) ++bits;
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t r = 0;
    for (std::size_t b = 0; b < bits; ++b) {
      if (i & (std::size_t{1} << b)) r |= std::size_t{1} << (bits - 1 - b);
    }
    if (r > i) swaps_.emplace_back(i, r);
  }
  // Twiddles of each stage stored one after the other, so that every
  // butterfly loop reads its factors in order: stage `half` uses
  // exp(-i pi k / half), k = 0 .. half - 1, starting at entry half - 1.
  twiddle_.resize(2 * (n > 1 ? n - 1 : 0));
  for (std::size_t half = 1; half < n; half *= 2) {
    for (std::size_t k = 0; k < half; ++k) {
      const double angle = -kPi * static_cast<double>(k) / static_cast<double>(half);
      twiddle_[2 * (half - 1 + k)] = std::cos(angle);
      twiddle_[2 * (half - 1 + k) + 1] = std::sin(angle);
    }
  }
}

std::shared_ptr<const PowerOfTwoFFT> PowerOfTwoFFT::Shared(std::size_t n) {
  if (n > kLargestKept) {
    return std::make_shared<const PowerOfTwoFFT>(n);
  }
  // One table per thread: nothing to lock, and nothing shared between the
  // threads of one process beyond what each builds for itself.
  thread_local std::map<std::size_t, std::shared_ptr<const PowerOfTwoFFT>> kept;
  std::shared_ptr<const PowerOfTwoFFT>& plan = kept[n];
  if (!plan) {
    plan = std::make_shared<const PowerOfTwoFFT>(n);
  }
  return plan;
}

void PowerOfTwoFFT::Run(double* data, bool inverse) const {
  for (const auto& [i, r] : swaps_) {
    std::swap(data[2 * i], data[2 * r]);
    std::swap(data[2 * i + 1], data[2 * r + 1]);
  }
  // First stage: all twiddles are 1.
  for (std::size_t start = 0; start + 1 < n_; start += 2) {
    double* lo = data + 2 * start;
    const double hr = lo[2];
    const double hj = lo[3];
    lo[2] = lo[0] - hr;
    lo[3] = lo[1] - hj;
    lo[0] += hr;
    lo[1] += hj;
  }
  const double sign = inverse ? -1.0 : 1.0;
  std::size_t half = 2;
  // Two stages per pass over the data while two remain, then a last single one.
  for (; 4 * half <= n_; half *= 4) {
    const double* w1 = twiddle_.data() + 2 * (half - 1);
    const double* w2 = twiddle_.data() + 2 * (2 * half - 1);
    for (std::size_t start = 0; start < n_; start += 4 * half) {
      double* p0 = data + 2 * start;
      double* p1 = p0 + 2 * half;
      double* p2 = p1 + 2 * half;
      double* p3 = p2 + 2 * half;
      for (std::size_t k = 0; k < half; ++k) {
        const double ar = w1[2 * k];
        const double ai = sign * w1[2 * k + 1];
        // First stage: pairs (p0, p1) and (p2, p3) with the same factor.
        const double t1r = p1[2 * k] * ar - p1[2 * k + 1] * ai;
        const double t1i = p1[2 * k] * ai + p1[2 * k + 1] * ar;
        const double a0r = p0[2 * k] + t1r;
        const double a0i = p0[2 * k + 1] + t1i;
        const double a1r = p0[2 * k] - t1r;
        const double a1i = p0[2 * k + 1] - t1i;
        const double t3r = p3[2 * k] * ar - p3[2 * k + 1] * ai;
        const double t3i = p3[2 * k] * ai + p3[2 * k + 1] * ar;
        const double a2r = p2[2 * k] + t3r;
        const double a2i = p2[2 * k + 1] + t3i;
        const double a3r = p2[2 * k] - t3r;
        const double a3i = p2[2 * k + 1] - t3i;
        // Second stage: pairs (p0, p2) and (p1, p3).
        const double br = w2[2 * k];
        const double bi = sign * w2[2 * k + 1];
        const double cr = w2[2 * (k + half)];
        const double ci = sign * w2[2 * (k + half) + 1];
        const double u2r = a2r * br - a2i * bi;
        const double u2i = a2r * bi + a2i * br;
        const double u3r = a3r * cr - a3i * ci;
        const double u3i = a3r * ci + a3i * cr;
        p0[2 * k] = a0r + u2r;
        p0[2 * k + 1] = a0i + u2i;
        p2[2 * k] = a0r - u2r;
        p2[2 * k + 1] = a0i - u2i;
        p1[2 * k] = a1r + u3r;
        p1[2 * k + 1] = a1i + u3i;
        p3[2 * k] = a1r - u3r;
        p3[2 * k + 1] = a1i - u3i;
      }
    }
  }
  for (; half < n_; half *= 2) {
    const double* w = twiddle_.data() + 2 * (half - 1);
    for (std::size_t start = 0; start < n_; start += 2 * half) {
      double* lo = data + 2 * start;
      double* hi = lo + 2 * half;
      for (std::size_t k = 0; k < half; ++k) {
        const double wr = w[2 * k];
        const double wi = sign * w[2 * k + 1];
        const double hr = hi[2 * k] * wr - hi[2 * k + 1] * wi;
        const double hj = hi[2 * k] * wi + hi[2 * k + 1] * wr;
        hi[2 * k] = lo[2 * k] - hr;
        hi[2 * k + 1] = lo[2 * k + 1] - hj;
        lo[2 * k] += hr;
        lo[2 * k + 1] += hj;
      }
    }
  }
}

}  // namespace qumo::internal
