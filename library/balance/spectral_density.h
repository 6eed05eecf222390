// Power spectral density estimators for signals whose samples need not be
// evenly spaced in time, so that gaps left by rejected samples need no
// interpolation. Both take the times of the samples (one per signal row) and
// a signal matrix (one signal per column) and return a matrix with one row per
// frequency or width and one column per signal. They sit at global scope, as
// the library has always exported them.
#pragma once

#include <armadillo>

// Lomb-Scargle periodogram of every column at `frequencies` (Hz when times
// are in seconds), each column centred on its mean, scaled so that the
// rectangle-rule integral of each spectrum over the grid (the sum times the
// mean grid step) equals the population variance of that column. A constant
// column gives NaN (zero over zero); the other columns are unaffected.
// Throws INVALID_ARGUMENT, before any work, when the row counts differ, there
// are fewer than two samples or two frequencies, or a frequency is not
// positive and finite.
arma::mat EstimateLombPowerSpectralDensity(arma::vec times, arma::mat signals, arma::vec frequencies);

// For each full window width (in the unit of the times), the energy
// sum_k y_k^2 of every column after smoothing it, centred on its mean, with a
// quartic (biweight) kernel over the samples strictly within half a width of
// each sample. Throws INVALID_ARGUMENT when the row counts differ, a width is
// not positive and finite, or the times decrease somewhere.
arma::mat EstimateKernelPowerSpectralDensity(arma::vec times, arma::mat signals, arma::vec widths);
