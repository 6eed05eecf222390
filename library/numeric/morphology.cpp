#include "numeric/morphology.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>

#include "foundation/armadillo_errors.h"
#include "numeric/statistics.h"

namespace qumo {
namespace {

// Running extremum over the windows lo = max(0, i - d + 1) ...
// hi = min(N - 1, i + w - d), with a monotonic queue of candidate indices so
// the cost does not grow with w. `Wins(a, b)` is true when a beats b; NaN is
// never queued, so it never wins, and a window without numbers gives `empty`.
template <typename Wins>
arma::vec RunningExtremum(const arma::vec& x, long w, long d, double empty, Wins wins) {
  const long n = static_cast<long>(x.n_elem);
  if (n == 0) return x;
  if (w < 1) armadillo_errors::SubvecOutOfBounds();  // an empty window is an empty sub-vector
  arma::vec y(x.n_elem);
  std::deque<long> candidates;
  long next = 0;  // next sample to enter the queue
  for (long i = 0; i < n; ++i) {
    const long lo = std::max(0L, i - d + 1);
    const long hi = std::min(n - 1, i + w - d);
    for (; next <= hi; ++next) {
      if (std::isnan(x[next])) continue;
      while (!candidates.empty() && !wins(x[candidates.back()], x[next])) candidates.pop_back();
      candidates.push_back(next);
    }
    while (!candidates.empty() && candidates.front() < lo) candidates.pop_front();
    y[i] = candidates.empty() ? empty : x[candidates.front()];
  }
  return y;
}

std::vector<int> FindStrictExtremaIndices(const arma::vec& x, double threshold,
                                          const std::function<bool(double, double)>& beyond) {
  // x(i) is bounds-checked: an empty signal, or a lone sample beyond the
  // threshold, has no neighbour to compare with and is refused there.
  std::vector<int> indices;
  const arma::uword n = x.n_elem;
  if (beyond(x(0), threshold) && beyond(x(0), x(1))) indices.push_back(0);
  for (arma::uword i = 1; i + 1 < n; ++i) {
    if (beyond(x(i), threshold) && beyond(x(i), x(i - 1)) && beyond(x(i), x(i + 1))) {
      indices.push_back(static_cast<int>(i));
    }
  }
  if (beyond(x(n - 1), threshold) && beyond(x(n - 1), x(n - 2))) indices.push_back(static_cast<int>(n - 1));
  return indices;
}

}  // namespace

arma::vec Dilate(arma::vec x, int w) {
  const long d = (static_cast<long>(w) + 2) / 2;  // ceil((w + 1)/2)
  return RunningExtremum(x, w, d, -std::numeric_limits<double>::infinity(), [](double a, double b) { return a > b; });
}

arma::vec Erode(arma::vec x, int w) {
  const long d = (static_cast<long>(w) + 1) / 2;  // floor((w + 1)/2)
  return RunningExtremum(x, w, d, std::numeric_limits<double>::infinity(), [](double a, double b) { return a < b; });
}

arma::vec MorphologicalOpen(arma::vec x, int w) { return Dilate(Erode(std::move(x), w), w); }

arma::vec MorphologicalClose(arma::vec x, int w) {
  if (x.is_empty()) return x;
  const arma::uword p = w > 1 ? static_cast<arma::uword>(w / 2) : 0;
  arma::vec padded(x.n_elem + 2 * p, arma::fill::zeros);
  padded.subvec(p, p + x.n_elem - 1) = x;
  const arma::vec closed = Erode(Dilate(std::move(padded), w), w);
  return closed.subvec(p, p + x.n_elem - 1);
}

arma::vec MovingFn(const arma::vec& x, int window, double (*fn)(const arma::vec&), bool omitNonFinite) {
  const long n = static_cast<long>(x.n_elem);
  arma::vec y(x.n_elem);
  y.fill(arma::datum::nan);
  if (n == 0) return y;
  if (window < 1) armadillo_errors::SubvecOutOfBounds();  // an empty window is an empty sub-vector
  const long before = window % 2 == 1 ? (window - 1) / 2 : window / 2;
  const long after = window % 2 == 1 ? before : window / 2 - 1;
  for (long i = 0; i < n; ++i) {
    const arma::uword lo = static_cast<arma::uword>(std::max(0L, i - before));
    const arma::uword hi = static_cast<arma::uword>(std::min(n - 1, i + after));
    arma::vec samples = x.subvec(lo, hi);
    if (omitNonFinite) samples = RemoveNan(samples);
    if (!samples.is_empty()) y[i] = fn(samples);
  }
  return y;
}

std::vector<int> FindMinimaIndices(const arma::vec& x, double threshold) {
  return FindStrictExtremaIndices(x, threshold, std::less<double>());
}

std::vector<int> FindMaximaIndices(const arma::vec& x, double threshold) {
  return FindStrictExtremaIndices(x, threshold, std::greater<double>());
}

}  // namespace qumo
