// Smooth oscillations for the simulator's scenarios: an envelope that fades
// in and out by the quintic smoothstep, and a sine under it, each with its
// first and second time derivatives so that gyroscope and accelerometer stay
// exact.
#pragma once

#include <armadillo>

#include "support/motion_simulator.h"

namespace qumo::testing {

// 0 up to `start`, rising to 1 over `fade` seconds, 1 until `end - fade`,
// falling to 0 at `end`, 0 after it.
SmoothChannel::Values FadeEnvelope(const arma::vec& t, double start, double end, double fade);

// amplitude * FadeEnvelope(t, start, end, fade) * sin(2 pi frequency (t - start)).
SmoothChannel::Values FadedOscillation(const arma::vec& t, double amplitude, double frequency, double start, double end,
                                       double fade);

}  // namespace qumo::testing
