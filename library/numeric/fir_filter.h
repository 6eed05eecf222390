// Finite impulse response filtering of sampled signals: the causal filter,
// two centred (zero-phase) forms that differ in how they treat the ends of
// the record, the windowed-sinc low-pass built on the centred form, and an
// overlap-add FFT form of the causal filter. Every output has the length of
// its input; matrices are filtered column by column.
#pragma once

#include <armadillo>

namespace qumo {

// Causal filter with zero initial state: y[i] = sum b[t] x[i - t]. When x is
// not longer than b, a warning is logged and x is returned unfiltered. Long
// filters are applied by FFT convolution; the values are the direct sums up
// to rounding.
arma::vec FilterFIR(const arma::vec& b, const arma::vec& x);

// Centred filter: the output is advanced by (L - 1) / 2 samples, and each of
// the first and last (L - 1) / 2 outputs is divided by the sum of the taps
// that met data, so unit-sum taps keep a constant unchanged up to the edges.
// Throws INVALID_ARGUMENT for an empty signal, for no taps, and for a filter
// of more than one tap that is not shorter than the signal.
arma::vec SmoothFIR(const arma::vec& h, const arma::vec& x);
// The same on the n samples at x, written to the n samples at y, which must
// not overlap them: for filtering a column in place of its storage.
void SmoothFIRInto(const arma::vec& h, const double* x, arma::uword n, double* y);
// Only the outputs first, first + step, first + 2 step, ... (those below n)
// of SmoothFIRInto, written one after another to y; each is summed directly
// from the taps that meet data, so a decimation pays only for the samples it
// keeps. They are SmoothFIRInto's outputs up to rounding: it convolves long
// filters by FFT. A step of 0 throws INVALID_ARGUMENT.
void SmoothFIREveryInto(const arma::vec& h, const double* x, arma::uword n, arma::uword first, arma::uword step,
                        double* y);

// Centred filter with the signal taken as zero outside the record. `h` must
// have an odd number of taps (INVALID_ARGUMENT otherwise); a filter not
// shorter than the signal logs a warning and returns x.
arma::vec FilterFIRNoDelay(const arma::vec& h, const arma::vec& x);
arma::mat FilterFIRNoDelay(const arma::vec& h, const arma::mat& X);

// Windowed-sinc low-pass (the taps of DesignLowpass) applied with SmoothFIR.
// Rates and cutoff in Hz, duration of the filter in seconds.
arma::vec FilterLowpass(const arma::vec& x, double sampleRate, double cutoffFrequency, double duration);
// As above with duration = min(half the record, 20 periods of the cutoff).
arma::vec FilterLowpass(const arma::vec& x, double sampleRate, double cutoffFrequency);
arma::mat FilterLowpass(const arma::mat& X, double sampleRate, double cutoffFrequency);
// The same on a block of rows read in place (a cached signal's view, say):
// each column goes straight from its storage into the result's column.
arma::mat FilterLowpass(const arma::subview<double>& X, double sampleRate, double cutoffFrequency);
// The outputs first, first + step, ... of FilterLowpass (default duration)
// of the n samples at x, through SmoothFIREveryInto.
arma::vec FilterLowpassEvery(const double* x, arma::uword n, double sampleRate, double cutoffFrequency,
                             arma::uword first, arma::uword step);

// The dot product of the count values at a and b in four interleaved partial
// sums, added as (s0 + s1) + (s2 + s3): the additions of a long product do not
// wait on one another.
double DotProduct(const double* a, const double* b, long long count);

// The causal filter computed by overlap-add FFT convolution, also for filters
// as long as or longer than the signal. Throws INVALID_ARGUMENT without taps.
arma::vec FilterFFT(const arma::vec& b, const arma::vec& x);

}  // namespace qumo
