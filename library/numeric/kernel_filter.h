// The kernel low-pass filter, the general-purpose zero-phase smoother: a
// parabolic kernel whose half-width is read from a built-in design table for
// the requested cutoff, applied centred on every sample with the ends
// renormalised to the part of the kernel that meets data. Also a quartic
// smoothing kernel of a given duration.
#pragma once

#include <armadillo>

namespace qumo {

// Normalised parabolic kernel (odd length, unit sum, symmetric) for a cutoff
// in Hz at a sample rate in Hz. Throws INVALID_ARGUMENT when the cutoff is at
// most 1e-4 of the sample rate or at least 0.49 of it.
arma::vec DesignLowpassKernelFilter(double sampleRate, double cutoffFrequency);

// Length in seconds of the kernel DesignLowpassKernelFilter designs for these
// arguments; fails as the design fails.
double GetKernelFilterDuration(double sampleRate, double cutoffFrequency);

// x low-pass filtered with the kernel for that rate and cutoff, one output per
// sample. Throws KERNEL_FILTER_CUTOFF_FREQUENCY_TOO_LOW when the kernel is
// longer than x, INVALID_ARGUMENT when it is exactly as long.
arma::vec FilterKernel(const arma::vec& x, double sampleRate, double cutoffFrequency);

// The same on the n samples at x, written to the n samples at y, which must
// not overlap them: for filtering a column in place of its storage.
void FilterKernelInto(const double* x, arma::uword n, double sampleRate, double cutoffFrequency, double* y);

// Every column of X filtered alone as above, read in place (a cached
// signal's view as well as a matrix).
arma::mat FilterKernel(const arma::mat& X, double sampleRate, double cutoffFrequency);
arma::mat FilterKernel(const arma::subview<double>& X, double sampleRate, double cutoffFrequency);

// Every column of X without its mean and, with `highPass`, then without its
// own low-pass at cutoffFrequency (a zero-phase high-pass, the drift removal
// between integration steps); without `highPass` nothing can fail.
arma::mat RemoveMeanAndDrift(const arma::mat& X, double sampleRate, double cutoffFrequency, bool highPass);

// Normalised quartic kernel of 2 d + 1 weights, d the integer part of
// duration * sampleRate / 2; its weights rise from the first to the last.
arma::vec DesignKernelSmoother(double sampleRate, double duration);

}  // namespace qumo
