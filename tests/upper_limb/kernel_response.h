// The real frequency response of the kernel low-pass, the closed form the
// upper-limb checks compare drift removal and smoothing with.
#pragma once

#include <cmath>

#include "foundation/units.h"
#include "numeric/kernel_filter.h"

namespace qumo::testing {

// H(f) of DesignLowpassKernelFilter(sampleRate, cutoff): the kernel is
// symmetric, so its response is the cosine sum about its centre.
inline double KernelResponse(double sampleRate, double cutoff, double f) {
  const arma::vec h = DesignLowpassKernelFilter(sampleRate, cutoff);
  const double middle = 0.5 * static_cast<double>(h.n_elem - 1);
  double response = 0.0;
  for (arma::uword k = 0; k < h.n_elem; ++k) {
    response += h[k] * std::cos(2.0 * kPi * f * (static_cast<double>(k) - middle) / sampleRate);
  }
  return response;
}

}  // namespace qumo::testing
