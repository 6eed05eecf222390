#include "upper_limb/spectral_bump_search.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/message.h"

namespace qumo {
namespace {

// The chord from P[x] to P[y] at bin x + m, as the bump's baseline: the end
// value is taken exactly rather than through the slope.
double Chord(const arma::vec& P, arma::uword x, arma::uword y, arma::uword m) {
  if (x + m == y) {
    return P[y];
  }
  return P[x] + static_cast<double>(m) * (P[y] - P[x]) / static_cast<double>(y - x);
}

// Whether P at every bin from x to y is at least the chord (a NaN is not).
bool ChordBelow(const arma::vec& P, arma::uword x, arma::uword y) {
  for (arma::uword m = 0; x + m <= y; ++m) {
    if (!(P[x + m] >= Chord(P, x, y, m))) {
      return false;
    }
  }
  return true;
}

// df times the sum of S above its own chord from `left` to `right`.
double PowerAboveChord(const arma::vec& S, arma::uword left, arma::uword right, double df) {
  double sum = 0.0;
  for (arma::uword m = 0; left + m <= right; ++m) {
    const double excess = S[left + m] - Chord(S, left, right, m);
    // NaN is kept, so that a damaged spectrum cannot pass as a power of 0.
    sum += excess < 0.0 ? 0.0 : excess;
  }
  return df * sum;
}

}  // namespace

std::vector<SpectralBump> SearchSpectralBumps(const arma::vec& P, const arma::vec& first, const arma::vec& second,
                                              const arma::vec& f, double df, const BumpSearchLimits& limits) {
  const arma::uword F = P.n_elem;
  AssertCondition(first.n_elem == F && second.n_elem == F && f.n_elem == F, "qumo::SearchSpectralBumps(...)",
                  INVALID_ARGUMENT, "The spectra and the frequencies must have the same length.");
  std::vector<SpectralBump> found;
  if (F < 3) {
    return found;
  }
  // Bin 1 would need a left neighbour beyond bin 0, which never joins a bump.
  const arma::uword begin = std::max<arma::uword>(limits.firstCandidate, 2);
  const arma::uword end = std::min<arma::uword>(limits.lastCandidate, F - 1);
  for (arma::uword a = begin; a <= end; ++a) {
    const arma::uword r0 = std::min(a + 1, F - 1);
    if (P[a - 1] > P[a] || P[r0] > P[a]) {
      continue;
    }
    // Edges step over a flat top to the first bin that differs.
    arma::uword L = 1;
    for (arma::uword j = a - 1; j >= 2; --j) {
      if (!(P[j] == P[a])) {
        L = j;
        break;
      }
    }
    arma::uword R = F - 1;
    for (arma::uword j = a + 1; j <= F - 2; ++j) {
      if (!(P[j] == P[a])) {
        R = j;
        break;
      }
    }
    double width = f[R] - f[L];
    const auto leftAllowed = [&](arma::uword l, arma::uword r) {
      return l > 1 && P[l - 1] < P[l] && ChordBelow(P, l - 1, r);
    };
    const auto rightAllowed = [&](arma::uword l, arma::uword r) {
      return r + 1 < F && P[r + 1] < P[r] && ChordBelow(P, l, r + 1);
    };
    while (leftAllowed(L, R) || rightAllowed(L, R)) {
      const arma::uword newL = leftAllowed(L, R) ? L - 1 : L;
      const arma::uword newR = rightAllowed(newL, R) ? R + 1 : R;
      width = f[newR] - f[newL];
      if (width >= limits.widthMaximum) {
        // The edges stay at the last span narrower than the maximum.
        break;
      }
      L = newL;
      R = newR;
    }
    if (width < limits.widthMinimum) {
      continue;
    }
    SpectralBump bump;
    bump.peak = a;
    bump.left = L;
    bump.right = R;
    bump.width = width;
    bump.powerFirst = PowerAboveChord(first, L, R, df);
    bump.powerSecond = PowerAboveChord(second, L, R, df);
    found.push_back(bump);
  }
  return found;
}

double HarmonicContrast(const arma::vec& spectrum, arma::uword k, int harmonics) {
  arma::vec differences(static_cast<arma::uword>(harmonics));
  for (int h = 0; h < harmonics; ++h) {
    const double harmonic = spectrum(static_cast<arma::uword>(h + 1) * k);
    const double above = spectrum(static_cast<arma::uword>(std::floor((h + 1.5) * static_cast<double>(k))));
    const double below = spectrum(static_cast<arma::uword>(std::floor((h + 0.5) * static_cast<double>(k))));
    differences[static_cast<arma::uword>(h)] = harmonic - 0.5 * (above + below);
  }
  return arma::median(differences);
}

}  // namespace qumo
