/*
 * Forwards both transforms to Armadillo at the input's own length, without padding.
 */
#include "numeric/fourier.h"

namespace qumo {

arma::Col<std::complex<double> > fft(const arma::vec& x) { return arma::fft(x); }

arma::Col<std::complex<double> > ifft(const arma::Col<std::complex<double> >& X) { return arma::ifft(X); }

}  // namespace qumo
