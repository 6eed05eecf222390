/*
 * Walks the signal once, one run of equal samples at a time, and keeps the middle of each run
 * lying below its neighbours.
 */
#include "turning/turn_minima.h"

namespace qumo {

std::vector<unsigned> FindMinimaOrStillRuns(const arma::vec& x) {
  std::vector<unsigned> minima;
  const arma::uword n = x.n_elem;
  arma::uword first = 0;
  while (first < n) {
    arma::uword last = first;
    while (last + 1 < n && x(last + 1) == x(first)) ++last;
    const bool lowerThanBefore = first == 0 || x(first - 1) > x(first);
    const bool lowerThanAfter = last == n - 1 || x(last + 1) > x(last);
    // A constant signal passes both end tests, so it is excluded here.
    const bool wholeSignal = first == 0 && last == n - 1;
    if (lowerThanBefore && lowerThanAfter && !wholeSignal) {
      // Integer division rounds down: samples 4 to 7 give 5.
      minima.push_back(static_cast<unsigned>((first + last) / 2));
    }
    first = last + 1;
  }
  return minima;
}

}  // namespace qumo
