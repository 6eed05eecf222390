// The discrete Fourier transform pair of a sampled signal: no scaling on the
// forward transform, 1/n on the inverse, and no zero-extension, so the output
// has as many values as the input.
#pragma once

#include <armadillo>
#include <complex>

namespace qumo {

// X[k] = sum_j x[j] exp(-2 pi i j k / n).
arma::Col<std::complex<double> > fft(const arma::vec& x);

// x[j] = (1/n) sum_k X[k] exp(+2 pi i j k / n).
arma::Col<std::complex<double> > ifft(const arma::Col<std::complex<double> >& X);

}  // namespace qumo
