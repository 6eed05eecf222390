// Calculus and signal routines on sampled signals (one sample per row):
// trapezoid integrals, differences and derivatives, phase unwrapping, the
// normalised sinc, kernel smoothing of scattered data and removal of a
// straight-line trend. Integrals and derivatives use unit sample spacing, so
// callers divide an integral by the sample rate or multiply a derivative by
// it; only IntegrateFB takes the rate itself. NaN is not treated specially:
// it propagates through the arithmetic. Too short inputs end in the matrix
// library's bounds error.
#pragma once

#include <armadillo>

namespace qumo {

// Trapezoid integral 0.5 * sum (x[i] + x[i+1]); needs at least 2 samples.
double Trapz(const arma::vec& x);

// Running trapezoid integral: n - 1 values, y[i] the integral up to sample
// i + 1 (no leading zero); needs at least 2 samples.
arma::vec CumTrapz(const arma::vec& x);

// x[i+1] - x[i], n - 1 values; needs at least 2 samples.
arma::vec Difference(const arma::vec& x);

// As above for indices; a decrease wraps modulo 2^64.
arma::uvec Difference(const arma::uvec& x);

// Derivative with one-sided differences at both ends and central differences
// 0.5 * (x[i+1] - x[i-1]) inside; n values; needs at least 3 samples.
arma::vec CentralDifference(const arma::vec& x);

// Integral of x (sample rate `rate` in Hz) that blends a forward integral,
// starting near zero at the first sample, with a backward integral, ending
// near zero at the last: y = (1 - w) B + w F. `weights` (n rows) gives w;
// when empty, w falls linearly from 1 at the first sample to 0 at the last.
arma::vec IntegrateFB(const arma::vec& x, double rate, const arma::vec& weights);

// Floored remainder x - floor(x / m) m per element: zero or of the sign of m;
// m = 0 gives NaN.
arma::vec Mod(const arma::vec& x, double m);

// Phase unwrapping: every step between neighbouring samples whose magnitude
// is at least `cutoff` is moved by a multiple of 2 pi into [-pi, pi] (a step
// of exactly +pi keeps its sign); needs at least 2 samples.
arma::vec Unwrap(const arma::vec& phase, double cutoff);

// Normalised sinc sin(pi x) / (pi x), exactly 1 where x is 0.
arma::vec Sinc(const arma::vec& x);

// Smooths the scattered data (xValues, yValues) with a biweight kernel of
// full width `kernelWidth` and evaluates it at xEvaluate; the result follows
// the order of xEvaluate. Points without data within the window are NaN, as
// is everything when xValues is empty or the lengths of xValues and yValues
// differ. A NaN in xValues or xEvaluate throws the sort's logic error.
arma::vec KernelSmooth(const arma::vec& xValues, const arma::vec& yValues, const arma::vec& xEvaluate,
                       double kernelWidth);

// The least-squares straight line through x, evaluated at every sample.
// The argument is only read.
arma::vec FitLine(arma::vec& x);

// x minus its least-squares straight line. The argument is only read.
arma::vec Detrend(arma::vec& x);

}  // namespace qumo
