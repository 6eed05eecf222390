// Fourier transform pair against numpy.fft (reference/make_calculus.py).
#include "numeric/fourier.h"

#include <gtest/gtest.h>

#include "reference_files.h"
#include "support/expect_near.h"

namespace {

using qumo::testing::CalculusReference;
using qumo::testing::ExpectNear;

// Joins two reference columns, real and imaginary parts, into one complex vector; Armadillo needs
// both to have the same length.
arma::cx_vec Complex(const std::string& real, const std::string& imag) {
  return arma::cx_vec(arma::vec(CalculusReference()[real]), arma::vec(CalculusReference()[imag]));
}

TEST(Fourier, ForwardAndInverseMatchNumpyForEvenAndOddLengths) {
  // An even length has a bin at half the sampling rate and an odd one has none, so both layouts
  // are exercised; 75 is also not a power of two.
  for (const std::string length : {"64", "75"}) {
    SCOPED_TRACE(length);
    const arma::vec x = CalculusReference()["fft_signal_" + length];
    ExpectNear(qumo::fft(x), Complex("fft_real_" + length, "fft_imag_" + length), 1e-12);
    ExpectNear(qumo::ifft(Complex("ifft_in_real_" + length, "ifft_in_imag_" + length)),
               Complex("ifft_real_" + length, "ifft_imag_" + length), 1e-14);
  }
}

TEST(Fourier, InverseOfForwardReturnsTheSignal) {
  const arma::vec x = CalculusReference()["fft_signal_75"];
  const arma::cx_vec roundTrip = qumo::ifft(qumo::fft(x));
  // ifft returns complex values, so the zeros also hold the leftover imaginary part to 1e-14.
  ExpectNear(roundTrip, arma::cx_vec(x, arma::vec(x.n_rows, arma::fill::zeros)), 1e-14);
}

TEST(Fourier, ConstantSignalHasOnlyAZeroFrequencyTerm) {
  const arma::cx_vec spectrum = qumo::fft(arma::vec{1.0, 1.0, 1.0, 1.0});
  ExpectNear(spectrum, arma::cx_vec{{4.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}}, 1e-15);
}

TEST(Fourier, ForwardIsNotScaledAndInverseIsScaledByOneOverN) {
  // A unit impulse has a flat spectrum of ones; the inverse of that flat
  // spectrum is the impulse again, so the 1/n sits on the inverse only.
  arma::vec impulse(8, arma::fill::zeros);
  // At index 0 every phase factor is 1, so all eight bins are 1 + 0i; an impulse elsewhere would
  // give bins of rotating phase.
  impulse(0) = 1.0;
  const arma::cx_vec flat = qumo::fft(impulse);
  ExpectNear(flat, arma::cx_vec(arma::vec(8, arma::fill::ones), arma::vec(8, arma::fill::zeros)), 1e-15);
  ExpectNear(qumo::ifft(flat), arma::cx_vec(impulse, arma::vec(8, arma::fill::zeros)), 1e-15);
}

}  // namespace
