/*
 * Turns a sampled signal into indices by comparing values, with no state kept between calls.
 * Excursions beyond a threshold go through a small tracker that is fed one sample at a time and
 * closed at the end, while strict extrema come from a stateless scan of direct neighbours. Both
 * multiply by a sign of +1 or -1, so a single rule finds maxima and minima. The public functions
 * mostly wrap these helpers, and the two lookups in an ascending column share one bisection.
 */
#include "numeric/peaks.h"

#include <algorithm>
#include <limits>

#include "foundation/armadillo_errors.h"
#include "foundation/log.h"

namespace qumo {
namespace {

// Follows excursions on one side of the threshold and keeps the index of the
// most extreme sample of each; `sign` +1 follows maxima, -1 minima (the
// samples and the threshold are mirrored, so one rule serves both).
class RunTracker {
 public:
  RunTracker(double threshold, double sign) : threshold_(threshold), sign_(sign) {}

  // Samples must arrive in index order. With threshold 1 and sign -1, the samples 0, -2, -3, 0
  // become 0, 2, 3, 0: a run opens at index 1, its extreme moves to index 2, and the last sample
  // closes it and stores 2.
  void Visit(arma::uword i, double sample) {
    const double a = sign_ * sample;
    if (inside_) {
      // A sample equal to the threshold neither opens nor closes a run, so 2, 1, 3 with threshold
      // 1 is one run with its extreme at the 3.
      if (a < threshold_) {
        found_.push_back(static_cast<unsigned int>(index_));
        inside_ = false;
      } else if (a > extreme_) {
        index_ = i;
        extreme_ = a;
      }
    } else if (a > threshold_) {
      inside_ = true;
      index_ = i;
      extreme_ = a;
    }
  }

  // Call this after the last Visit: a run is otherwise stored only when a later sample falls back
  // below the threshold.
  arma::uvec Finish() {
    if (inside_) {
      found_.push_back(static_cast<unsigned int>(index_));
      inside_ = false;
    }
    arma::uvec indices(found_.size());
    std::copy(found_.begin(), found_.end(), indices.begin());
    return indices;
  }

 private:
  double threshold_;
  double sign_;
  bool inside_ = false;
  // index_ and extreme_ have meaning only while inside_ is true; opening a run overwrites both.
  arma::uword index_ = 0;
  double extreme_ = 0.0;
  std::vector<unsigned int> found_;
};

// Strict local extrema beyond the threshold, ends included; `sign` +1 for
// maxima, -1 for minima.
std::vector<unsigned int> StrictExtrema(const arma::vec& x, double threshold, double sign) {
  std::vector<unsigned int> found;
  const arma::uword n = x.n_rows;
  // A lone sample would count as both first and last and so pass both neighbour tests below; this
  // return keeps it from being reported.
  if (n < 2) {
    return found;
  }
  const auto beyond = [sign](double a, double b) { return sign * a > sign * b; };
  for (arma::uword i = 0; i < n; ++i) {
    // The end tests come first so that short-circuiting skips x(i - 1) at i = 0, where the
    // unsigned index would wrap.
    const bool overLeft = i == 0 || beyond(x(i), x(i - 1));
    const bool overRight = i == n - 1 || beyond(x(i), x(i + 1));
    if (overLeft && overRight && beyond(x(i), threshold)) {
      found.push_back(static_cast<unsigned int>(i));
    }
  }
  return found;
}

// The position of `value` in the ascending column: an end index outside its
// range, else the element equal to it or its neighbour before or after, found
// by bisection. An empty column fails on its first element.
unsigned int Locate(const arma::vec& v, double value, bool before) {
  const arma::uword last = v.n_rows - 1;
  if (value < v(0)) {
    return 0;
  }
  if (value > v(last)) {
    return static_cast<unsigned int>(last);
  }
  // The loop keeps v(lo) <= value <= v(hi) until the two are adjacent. For 1, 3, 5, 7 and value 4,
  // lo and hi go from 0, 3 to 1, 3 and then 1, 2, so the answer is 1 for before and 2 for after.
  arma::uword lo = 0;
  arma::uword hi = last;
  while (hi - lo > 1) {
    const arma::uword mid = (lo + hi) / 2;
    if (value > v(mid)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  if (before) {
    return static_cast<unsigned int>(v(hi) == value ? hi : lo);
  }
  // lo only moves to elements below the value, so equality here can occur only at index 0.
  return static_cast<unsigned int>(v(lo) == value ? lo : hi);
}

}  // namespace

void DetectExtrema(const arma::vec& signal, double threshold, arma::uvec& minima, arma::uvec& maxima) {
  RunTracker minimaTracker(threshold, -1.0);
  RunTracker maximaTracker(threshold, 1.0);
  for (arma::uword i = 0; i < signal.n_rows; ++i) {
    minimaTracker.Visit(i, signal(i));
    maximaTracker.Visit(i, signal(i));
  }
  minima = minimaTracker.Finish();
  maxima = maximaTracker.Finish();
}

arma::uvec DetectPeaks(const arma::vec& signal, double threshold, int halfWidth) {
  std::vector<arma::uword> peaks;
  const long long n = static_cast<long long>(signal.n_rows);
  // Signed indices let i - halfWidth go below zero before it is clamped. Stopping one short of the
  // end keeps the right-hand window from starting past the last sample.
  for (long long i = 0; i + 1 < n; ++i) {
    const double x = signal(i);
    // Written as a negation so that a NaN sample is skipped too.
    if (!(x > threshold)) {
      continue;
    }
    bool peak = arma::all(x > signal.subvec(i + 1, std::min(n - 1, i + halfWidth)));
    if (i > 0) {
      peak = peak && arma::all(x > signal.subvec(std::max(0LL, i - halfWidth), i - 1));
    }
    if (peak) {
      peaks.push_back(static_cast<arma::uword>(i));
    }
  }
  return arma::uvec(peaks);
}

std::vector<unsigned int> FindMinima(const arma::vec& signal, double threshold) {
  return StrictExtrema(signal, threshold, -1.0);
}

std::vector<unsigned int> FindMaxima(const arma::vec& signal, double threshold) {
  return StrictExtrema(signal, threshold, 1.0);
}

arma::uvec DetectMaxima(const arma::vec& signal, double threshold) {
  // StrictExtrema returns an empty list for an empty signal, so the error has to be raised here.
  if (signal.is_empty()) {
    armadillo_errors::IndexOutOfBounds();
  }
  const std::vector<unsigned int> found = StrictExtrema(signal, threshold, 1.0);
  arma::uvec maxima(found.size());
  std::copy(found.begin(), found.end(), maxima.begin());
  QUMO_LOG_DEBUG << "Found " << maxima.n_rows << " maxima above " << threshold << " out of " << signal.n_rows
                 << " samples";
  return maxima;
}

arma::uvec DetectMaxima(const arma::vec& signal) {
  if (signal.is_empty()) {
    armadillo_errors::NoElements("Mat::min");
  }
  // Samples 3, -4, 2 give the threshold -5, which all of them exceed. If every sample is NaN this
  // stays infinite and nothing is found.
  double smallest = std::numeric_limits<double>::infinity();
  for (const double v : signal) {
    if (v < smallest) {  // false for NaN
      smallest = v;
    }
  }
  return DetectMaxima(signal, smallest - 1.0);
}

arma::vec FindZeroCrossings(arma::vec& signal) {
  std::vector<double> crossings;
  for (arma::uword j = 1; j < signal.n_rows; ++j) {
    const double before = signal(j - 1);
    const double after = signal(j);
    // The second test reports a stretch of zeros once, where it ends: 1, 0, 0, -1 gives 3. It
    // ignores the sign before the zeros, so 1, 0, 1 gives 2.
    if (before * after < 0.0 || (before == 0.0 && after != 0.0)) {
      crossings.push_back(static_cast<double>(j));
    }
  }
  return arma::vec(crossings);
}

std::vector<std::pair<int, int> > GetSegments(const arma::uvec& flags) {
  std::vector<std::pair<int, int> > segments;
  bool open = false;
  int first = 0;
  for (arma::uword i = 0; i < flags.n_rows; ++i) {
    const bool set = flags(i) != 0;
    // Flags 0, 1, 1, 0, 1 give (1, 2) when the clear flag at 3 closes the first run, and (4, 4)
    // from the check after the loop.
    if (set && !open) {
      open = true;
      first = static_cast<int>(i);
    } else if (!set && open) {
      open = false;
      segments.emplace_back(first, static_cast<int>(i) - 1);
    }
  }
  if (open) {
    segments.emplace_back(first, static_cast<int>(flags.n_rows) - 1);
  }
  return segments;
}

arma::vec ExtractSegments(const arma::vec& signal, const std::vector<std::pair<int, int> >& segments) {
  // Stays empty for an empty list; overlapping segments repeat their shared samples.
  arma::vec samples;
  for (const auto& [first, last] : segments) {
    // Negative indices become huge unsigned ones and fail the bounds check.
    samples = arma::join_cols(samples, signal.subvec(static_cast<arma::uword>(first), static_cast<arma::uword>(last)));
  }
  return samples;
}

unsigned int FindElementOrBefore(const arma::vec& ascending, double value) { return Locate(ascending, value, true); }

unsigned int FindElementOrAfter(const arma::vec& ascending, double value) { return Locate(ascending, value, false); }

}  // namespace qumo
