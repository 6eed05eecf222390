/*
 * Cuts a signal into overlapping or adjoining windows by index and turns chosen indices back into
 * a flag per sample. Extraction and marking both place windows through WindowStart, so an index
 * means the same samples in each. Window 0 starts one hop before the signal; extraction fills such
 * outside parts with zeros, while marking clips them.
 */
#include "passive/gait_windows.h"

#include <algorithm>
#include <cmath>

namespace qumo {

namespace {

constexpr arma::uword kPostureBlock = 100;  // samples at each end of a window

// The first sample of window i (may lie before the signal).
long WindowStart(arma::uword i) { return static_cast<long>(kGaitWindowHop * i) - static_cast<long>(kGaitWindowHop); }

}  // namespace

// Rounds up, so one sample beyond a whole number of hops adds a window, and an empty signal has
// none.
arma::uword GaitWindowCount(arma::uword samples) { return (samples + kGaitWindowHop - 1) / kGaitWindowHop; }

arma::vec GaitWindow(const arma::vec& x, arma::uword i) {
  arma::vec window(kGaitWindowLength, arma::fill::zeros);
  const long first = WindowStart(i);
  const long size = static_cast<long>(x.n_elem);
  const long from = std::max(first, 0L);
  const long to = std::min(first + static_cast<long>(kGaitWindowLength), size);
  // A window wholly outside the signal skips the copy and stays all zeros.
  if (to > from) {
    window.subvec(static_cast<arma::uword>(from - first), static_cast<arma::uword>(to - 1 - first)) =
        x.subvec(static_cast<arma::uword>(from), static_cast<arma::uword>(to - 1));
  }
  return window;
}

arma::uvec MarkGaitWindows(const std::vector<arma::uword>& windows, const arma::vec& vertical,
                           double postureTolerance) {
  const long n = static_cast<long>(vertical.n_elem);
  arma::uvec walking(vertical.n_elem, arma::fill::zeros);
  for (const arma::uword i : windows) {
    const long first = std::max(WindowStart(i), 0L);
    const long last = std::min(WindowStart(i) + static_cast<long>(kGaitWindowLength) - 1, n - 1);
    if (last < first) continue;
    const arma::uword start = static_cast<arma::uword>(first);
    const arma::uword end = static_cast<arma::uword>(last);
    // Windows clipped by either end of the signal are marked without the posture comparison.
    if (end - start + 1 == kGaitWindowLength) {
      const double m1 = arma::mean(vertical.subvec(start, start + kPostureBlock - 1));
      const double m2 = arma::mean(vertical.subvec(end - kPostureBlock + 1, end));
      // Written as a negation so that a NaN mean also rejects the window.
      if (!(std::abs(m1 - m2) < postureTolerance)) continue;
    }
    // Flags are only ever set, so a rejected window leaves samples marked by another one
    // untouched.
    walking.subvec(start, end).fill(1);
  }
  return walking;
}

}  // namespace qumo
