// Recursive (IIR) filtering of column signals with transfer-function
// coefficients b (numerator) and a (denominator, a[0] taken as 1 and never
// read): one pass in transposed direct form II, forward-backward zero-phase
// filtering, and zero-phase filtering through second-order sections. A pass
// not handed a state starts from the steady state of its first input value,
// so a signal starting at a non-zero level has no start-up transient. No end
// of the signal is padded or extended.
//
// The order is n - 1 with n = max(size of b, size of a); the shorter vector is
// read as if zero-padded. b and a of fewer than two coefficients between them
// (n < 2) throw INVALID_ARGUMENT, as does an empty signal where a pass must
// take its starting state from the first sample.
#pragma once

#include <armadillo>

namespace qumo {

// The n - 1 state values an input held at 1 for ever leaves behind.
arma::vec getFilterIC(const arma::vec& b, const arma::vec& a);

// One pass. Starts from zi when it has at least n - 1 elements (only those
// take part; further ones are left alone), else from getFilterIC(b, a) * x[0];
// zi holds the final state on return.
arma::vec filt(const arma::vec& b, const arma::vec& a, const arma::vec& x, arma::vec& zi);
// One pass from the steady state of x[0].
arma::vec filt(const arma::vec& b, const arma::vec& a, const arma::vec& x);
// As the form with zi, writing the output to y; y may be x itself, filtered
// in place without a second buffer.
void filt(const arma::vec& b, const arma::vec& a, const arma::vec& x, arma::vec& y, arma::vec& zi);

// Zero-phase filtering: the time-reversed signal is filtered first (from zi
// when usable), then the reversed result forwards from its own steady state.
// On return zi holds the final state of the second pass.
arma::vec filtfilt(const arma::vec& b, const arma::vec& a, const arma::vec& x, arma::vec& zi);
arma::vec filtfilt(const arma::vec& b, const arma::vec& a, const arma::vec& x);
// As the form with zi, writing the output to y; y may be x itself.
void filtfilt(const arma::vec& b, const arma::vec& a, const arma::vec& x, arma::vec& y, arma::vec& zi);

// Zero-phase filtering through second-order sections, one row per section
// read as b0 b1 b2 a0 a1 a2 (further columns ignored; fewer than six throw
// INVALID_ARGUMENT): a forward pass, then a backward pass, each from the
// sections' scaled steady states.
arma::vec sosfiltfilt(const arma::mat& sos, const arma::vec& x);

}  // namespace qumo
