/*
 * Computes a fading envelope and a sine under it in closed form, the second built from the first
 * by the product rule, so no derivative is taken numerically.
 */
#include "support/motion_simulator_oscillation.h"

#include <cmath>

#include "foundation/units.h"

namespace qumo::testing {

// Needs a positive fade, which divides even on the plateau, and end - start of at least 2 * fade,
// or the envelope jumps where the ramps meet.
SmoothChannel::Values FadeEnvelope(const arma::vec& t, double start, double end, double fade) {
  SmoothChannel::Values e{arma::zeros<arma::vec>(t.n_elem), arma::zeros<arma::vec>(t.n_elem),
                          arma::zeros<arma::vec>(t.n_elem)};
  for (arma::uword k = 0; k < t.n_elem; ++k) {
    if (t(k) <= start || t(k) >= end) {
      continue;
    }
    double u = 1.0;
    double direction = 0.0;
    if (t(k) < start + fade) {
      u = (t(k) - start) / fade;
      direction = 1.0;
    } else if (t(k) > end - fade) {
      u = (end - t(k)) / fade;
      direction = -1.0;
    }
    // Halfway up a 1 s fade, u = 0.5 gives value 0.5, rate 1.875 and curvature 0.
    e.value(k) = u * u * u * (10.0 + u * (-15.0 + 6.0 * u));
    e.rate(k) = direction * 30.0 * u * u * (1.0 - u) * (1.0 - u) / fade;
    // Falling reverses the rate's sign but not the curvature's, as the sign is squared.
    e.curvature(k) = std::abs(direction) * 60.0 * u * (1.0 - u) * (1.0 - 2.0 * u) / (fade * fade);
  }
  return e;
}

SmoothChannel::Values FadedOscillation(const arma::vec& t, double amplitude, double frequency, double start, double end,
                                       double fade) {
  const SmoothChannel::Values e = FadeEnvelope(t, start, end, fade);
  const double w = 2.0 * kPi * frequency;
  const arma::vec s = arma::sin(w * (t - start));
  const arma::vec c = arma::cos(w * (t - start));
  return {amplitude * (e.value % s), amplitude * (e.rate % s + w * e.value % c),
          amplitude * (e.curvature % s + 2.0 * w * e.rate % c - w * w * e.value % s)};
}

}  // namespace qumo::testing
