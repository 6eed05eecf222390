/*
 * Moves coarse rate peaks onto less smoothed copies of the rate by single-sample climbs, and walks
 * ascending rate maxima and minima in step, so that each pair of opposite peaks brackets the
 * search for one angle extreme.
 */
#include "turning/rotation_extrema.h"

namespace qumo {
namespace {

bool MoreExtreme(double candidate, double current, bool up) { return up ? candidate > current : candidate < current; }

// Index of the first smallest (or, with `largest`, largest) value of x over
// [first, last].
unsigned int ExtremeBetween(const arma::vec& x, arma::uword first, arma::uword last, bool largest) {
  arma::uword best = first;
  for (arma::uword k = first + 1; k <= last; ++k) {
    if (largest ? x(k) > x(best) : x(k) < x(best)) {
      best = k;
    }
  }
  return static_cast<unsigned int>(best);
}

}  // namespace

arma::uword ClimbToPeak(const arma::vec& x, arma::uword start, bool up) {
  arma::uword p = start;
  while (p > 0 && MoreExtreme(x(p - 1), x(p), up)) {
    --p;
  }
  // With x = {1, 3, 2, 5} and start 2 the left climb ends at index 1, so the 5 on the right is not
  // tried.
  if (p == start) {
    while (p + 1 < x.n_elem && MoreExtreme(x(p + 1), x(p), up)) {
      ++p;
    }
  }
  return p;
}

arma::uvec RefinePeaks(const std::vector<unsigned int>& coarse, const arma::vec& nudgable, const arma::vec& raw,
                       bool up) {
  std::vector<arma::uword> refined;
  refined.reserve(coarse.size());
  for (const unsigned int p : coarse) {
    const arma::uword r = ClimbToPeak(raw, ClimbToPeak(nudgable, p, up), up);
    if (refined.empty() || refined.back() != r) {
      refined.push_back(r);
    }
  }
  return arma::uvec(refined);
}

bool WalkRotationExtrema(const arma::uvec& A, const arma::uvec& B, const arma::vec& angle,
                         std::vector<unsigned int>& angleMinima, std::vector<unsigned int>& angleMaxima) {
  angleMinima.clear();
  angleMaxima.clear();
  if (A.is_empty() || B.is_empty()) {
    return false;
  }
  arma::uword i = 0;
  arma::uword j = 0;
  bool minimumNext = !(A(0) < B(0));
  while (true) {
    if (minimumNext) {
      angleMinima.push_back(ExtremeBetween(angle, B(j), A(i), false));
      // Strictly past the rate maximum: a maximum and a minimum on one sample
      // would otherwise stop both advances and repeat forever.
      while (A(i) >= B(j)) {
        if (++j == B.n_elem) {
          return true;
        }
      }
    }
    // A(i) < B(j) holds here, from the start or after the advance above. With A = {10, 30} and B =
    // {20, 40} the searches cover samples 10 to 20, 20 to 30 and 30 to 40, giving two maxima and
    // one minimum.
    angleMaxima.push_back(ExtremeBetween(angle, A(i), B(j), true));
    // Further rate maxima up to this rate minimum are passed over: with A = {10, 12} and B = {20},
    // only 10 opens a search.
    while (A(i) <= B(j)) {
      if (++i == A.n_elem) {
        return true;
      }
    }
    minimumNext = true;
  }
}

}  // namespace qumo
