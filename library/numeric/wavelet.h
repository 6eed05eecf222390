// Continuous wavelet transform at one scale, computed by convolving the
// signal with the sampled integral of the wavelet, and the sampled wavelet it
// is normally given: the second derivative of a Gaussian (Mexican hat).
#pragma once

#include <armadillo>

namespace qumo {

// The N x 2 matrix [psi(x), x] with psi(x) = C (1 - 2x^2) exp(-x^2), C chosen
// so that the integral of psi^2 over the real line is 1.
arma::mat Gauss2Wavelet(const arma::vec& x);

// Gauss2Wavelet on the default grid: 1024 points from -5 to 5.
arma::mat Gauss2Wavelet();

// Wavelet coefficients of x at `scale`, as many as x has samples. `psi` and
// `xval` are the two columns of a sampled wavelet (values and grid).
// Throws std::logic_error for a grid of fewer than two points and
// std::out_of_range when the scaled wavelet spans less than one sample or
// needs grid points the wavelet does not have.
arma::vec cwt(const arma::vec& x, const arma::vec& psi, const arma::vec& xval, double scale);

}  // namespace qumo
