// Tap design of finite impulse response filters: the symmetric Hamming and
// Kaiser windows, a windowed-sinc low-pass given in hertz and seconds, a
// window-method design over pass bands, and a weighted least-squares
// linear-phase design. Frequencies given to WindowFIR and LeastSquaresFIR are
// fractions of the Nyquist frequency (1 is half the sample rate).
#pragma once

#include <armadillo>

namespace qumo {

// Symmetric Hamming window 0.54 - 0.46 cos(2 pi k / (N - 1)). A window of one
// value is 1; N < 1 throws INVALID_ARGUMENT.
arma::vec HammingWindow(int N);

// Symmetric Kaiser window I0(beta sqrt(1 - g^2)) / I0(beta), g running from
// -1 to 1. A window of one value is 1; N < 1 throws INVALID_ARGUMENT.
arma::vec KaiserWindow(int N, double beta);

// Windowed-sinc low-pass with `cutoffFrequency` (Hz) at `sampleRate` (Hz):
// an odd number of taps covering about `duration` seconds (duration times
// rate truncated, plus one when even), exact Blackman window, unit sum.
// A negative or non-finite length throws INVALID_ARGUMENT.
arma::vec DesignLowpass(double sampleRate, double cutoffFrequency, double duration);

}  // namespace qumo
