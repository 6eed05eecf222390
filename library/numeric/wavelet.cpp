#include "numeric/wavelet.h"

#include <cmath>
#include <stdexcept>

#include "foundation/armadillo_errors.h"

namespace qumo {

arma::mat Gauss2Wavelet(const arma::vec& x) {
  // 1 / sqrt(integral of ((1 - 2x^2) exp(-x^2))^2) = (4 / (3 sqrt(pi / 2)))^(1/2)
  constexpr double kNormalisation = 1.031429144958822;
  arma::mat wavelet(x.n_elem, 2);
  const arma::vec x2 = arma::square(x);
  wavelet.col(0) = kNormalisation * (1.0 - 2.0 * x2) % arma::exp(-x2);
  wavelet.col(1) = x;
  return wavelet;
}

arma::mat Gauss2Wavelet() {
  constexpr arma::uword kPoints = 1024;
  arma::vec grid(kPoints);
  const double step = 10.0 / static_cast<double>(kPoints - 1);
  for (arma::uword i = 0; i + 1 < kPoints; ++i) grid[i] = static_cast<double>(i) * step - 5.0;
  grid[kPoints - 1] = 5.0;
  return Gauss2Wavelet(grid);
}

arma::vec cwt(const arma::vec& x, const arma::vec& psi, const arma::vec& xval, double scale) {
  const double dx = arma::mean(arma::diff(xval));
  const arma::vec integrated = dx * arma::cumsum(psi);

  const double span = scale * (xval(xval.n_elem - 1) - xval(0));
  if (!std::isfinite(span)) throw std::out_of_range("cwt(): the scaled wavelet has no finite length");
  const arma::uword kernelLength = static_cast<arma::uword>(std::floor(std::abs(span))) + 1;
  const double direction = span >= 0.0 ? 1.0 : -1.0;
  const double scaledStep = scale * (xval(1) - xval(0));
  arma::uvec indices(kernelLength);
  for (arma::uword j = 0; j < kernelLength; ++j) {
    const double position = direction * static_cast<double>(j) / scaledStep;
    // Positions beyond the wavelet (or an infinite one from a zero grid step)
    // map to an index the bounds check below refuses.
    if (!(position > 0.0)) {
      indices[j] = 0;
    } else if (position < static_cast<double>(integrated.n_elem)) {
      indices[j] = static_cast<arma::uword>(position);
    } else {
      indices[j] = integrated.n_elem;
    }
  }
  const arma::vec kernel = arma::reverse(arma::vec(integrated.elem(indices)));

  // The derivative of the convolution with the integrated wavelet is the
  // convolution with the wavelet itself.
  const arma::vec coefficients = -std::sqrt(scale) * arma::diff(arma::conv(x, kernel));
  // A one-sample kernel leaves fewer coefficients than samples.
  if (kernelLength < 2) {
    armadillo_errors::SubvecOutOfBounds();
  }
  const arma::uword start = (kernelLength - 2) / 2;
  return coefficients.subvec(start, start + x.n_elem - 1);
}

}  // namespace qumo
