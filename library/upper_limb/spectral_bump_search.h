// The search for narrow bumps in one power spectrum: a peak that rises above
// the spectrum around it, widened bin by bin while both sides keep falling
// and the straight chord between its edges stays below the spectrum, up to a
// maximum width. Its power is what lies above that chord, measured on two
// spectra of the same window over the same bins, so a bump found in one
// signal also tells how much of it the other signal carries.
#pragma once

#include <armadillo>
#include <vector>

namespace qumo {

// One accepted bump: peak and edge bins of the searched spectrum.
struct SpectralBump {
  arma::uword peak = 0;
  arma::uword left = 0;      // left edge bin, at least 1
  arma::uword right = 0;     // right edge bin
  double width = 0.0;        // Hz; at least the maximum when widening stopped there
  double powerFirst = 0.0;   // df times the sum above the chord of `first`, same bins
  double powerSecond = 0.0;  // the same on `second`
};

struct BumpSearchLimits {
  arma::uword firstCandidate = 0;  // lowest candidate peak bin (bin 1 is never a peak)
  arma::uword lastCandidate = 0;   // highest candidate peak bin
  double widthMinimum = 0.8;       // Hz, narrower bumps are dropped
  double widthMaximum = 1.8;       // Hz, widening stops before reaching it
};

// The bumps of `searched` (one value per bin of `frequencies`, bin 0 at 0 Hz),
// in increasing peak order; every bin of a flat top is a peak of its own.
// `first` and `second` are the two spectra whose powers each bump carries
// (one of them is usually `searched`); `df` is the mean bin step in Hz. Bin 0
// is never part of a bump. Powers are NaN when a spectrum holds NaN over the
// bump; the caller decides what a non-finite or negative power means. All
// vectors must have the same length (INVALID_ARGUMENT otherwise).
std::vector<SpectralBump> SearchSpectralBumps(const arma::vec& searched, const arma::vec& first,
                                              const arma::vec& second, const arma::vec& frequencies, double df,
                                              const BumpSearchLimits& limits);

// How far a harmonic series on the fundamental bin k stands out of a
// spectrum: for h = 0 .. harmonics - 1 the value at bin (h + 1) k less the
// mean of the values at bins floor((h + 0.5) k) and floor((h + 1.5) k), and
// the median of those differences. The caller keeps (harmonics + 0.5) k
// inside the spectrum (Armadillo's index error otherwise).
double HarmonicContrast(const arma::vec& spectrum, arma::uword k, int harmonics);

}  // namespace qumo
