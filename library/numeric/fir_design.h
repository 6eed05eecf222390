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
// -1 to 1. A window of one value is 1; N < 1 throws INVALID_ARGUMENT. Beyond
// beta of about 714, I0 leaves the double range: std::overflow_error.
arma::vec KaiserWindow(int N, double beta);

// Windowed-sinc low-pass with `cutoffFrequency` (Hz) at `sampleRate` (Hz):
// an odd number of taps covering about `duration` seconds (duration times
// rate truncated, plus one when even), exact Blackman window, unit sum.
// A negative or non-finite length throws INVALID_ARGUMENT.
arma::vec DesignLowpass(double sampleRate, double cutoffFrequency, double duration);

// Window-method design of `N` taps over the pass bands (passBands[2j],
// passBands[2j + 1]), tapered by windowFunction(N) and scaled to unit response
// at 0 Hz when the first band starts there, else at Nyquist when it ends
// there, else at the centre of the first band. Throws INVALID_ARGUMENT for an
// odd or empty list of band edges, N < 1, or a window of another length.
arma::vec WindowFIR(int N, const arma::vec& passBands, arma::vec (*windowFunction)(int));

// Weighted least-squares linear-phase design of an odd number `N` of
// symmetric taps. Band j runs from frequencyRanges[2j] to
// frequencyRanges[2j + 1] (which must start at 0, end at 1 and never
// decrease), with a desired amplitude going linearly from desired[2j] to
// desired[2j + 1] and weight weight[j] (an empty weight weighs every band 1).
// Transitions between bands are ignored. Throws INVALID_ARGUMENT for bad
// sizes, edges or N; UNKNOWN_ERROR for decreasing edges.
arma::vec LeastSquaresFIR(int N, const arma::vec& frequencyRanges, const arma::vec& desired, const arma::vec& weight);

}  // namespace qumo
