// Small signal helpers of the passive lumbar analyser: its 40 Hz low-pass and
// drift filter, the median statistics of its outlier filter, padding before
// filtering and the outlier filter itself.
#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/message.h"
#include "foundation/resources.h"
#include "numeric/iir_filter.h"
#include "numeric/morphology.h"
#include "passive/lumbar_passive.h"

namespace qumo {

namespace {

// Stateless helpers that other stages combine: WaveletChain applies RemoveDrift40Hz and then the
// filterCoefs taps, and ClassifyLR pads its signal with PadArray before filtering. Hampel slides
// Median and MedianAbsoluteDev along a signal and replaces samples far from their local median.
// Both statistics check their input first and sort a copy, so the caller's vector keeps its order.
constexpr int kLowpassTaps = 102;
// Scales a median absolute deviation to the standard deviation of normal data.
constexpr double kMadToStandardDeviation = 1.482602218505602;
constexpr double kOutlierDeviations = 3.0;

// The median of the values of `sorted` (ascending), even counts averaged.
double SortedMedian(const arma::vec& sorted) {
  // Needs at least one value, since n / 2 - 1 would wrap for n = 0. For {1, 2, 4, 9}, lo is 2 and
  // hi is 4, giving 4 + (2 - 4) * 0.5 = 3.
  const arma::uword n = sorted.n_elem;
  if (n % 2 == 1) {
    return sorted(n / 2);
  }
  const double lo = sorted(n / 2 - 1);
  const double hi = sorted(n / 2);
  return hi + (lo - hi) * 0.5;
}

void RequireMedianInput(const arma::vec& x, const std::string& origin) {
  AssertCondition(!x.is_empty() && !x.has_nan(), origin, INVALID_ARGUMENT,
                  x.is_empty() ? "The median of an empty vector is undefined."
                               : "The median of a vector holding NaN is undefined.");
}

}  // namespace

const arma::vec& LumbarPassive::filterCoefs() {
  // The table is loaded on the first call only. If loading throws, the static stays uninitialised
  // and the next call tries again.
  static const arma::vec taps = [] {
    const std::vector<double> values = resources::Numbers("lumbar_passive_lowpass.tsv");
    AssertCondition(values.size() == static_cast<std::size_t>(kLowpassTaps),
                    "static const arma::vec &qumo::LumbarPassive::filterCoefs()", INVALID_FILE,
                    "The lumbar low-pass table must hold 102 taps.");
    return arma::vec(values);
  }();
  return taps;
}

arma::vec LumbarPassive::RemoveDrift40Hz(const arma::vec& x) {
  // The numerator 1, -1 cancels a constant offset, and the pole at 0.9748 keeps faster changes.
  // Filtering forwards and backwards leaves no time shift.
  return filtfilt(arma::vec{1.0, -1.0}, arma::vec{1.0, -0.9748}, x);
}

double LumbarPassive::Median(const arma::vec& x) {
  RequireMedianInput(x, "static double qumo::LumbarPassive::Median(const arma::vec &x)");
  return SortedMedian(arma::sort(x));
}

double LumbarPassive::MedianAbsoluteDev(const arma::vec& x) {
  RequireMedianInput(x, "static double qumo::LumbarPassive::MedianAbsoluteDev(const arma::vec &x)");
  const double m = SortedMedian(arma::sort(x));
  // For {1, 2, 3, 4, 100} m is 3, the sorted deviations are 0, 1, 1, 2, 97 and the result is 1,
  // hardly touched by the 100.
  return SortedMedian(arma::sort(arma::abs(x - m)));
}

arma::vec LumbarPassive::PadArray(const arma::vec& x, int padLength, int padType) {
  const std::string origin = "arma::vec qumo::LumbarPassive::PadArray(const arma::vec &x, int padLength, int padType)";
  const arma::uword n = x.n_elem;
  AssertCondition(padLength >= 1 && n >= 1, origin, INVALID_ARGUMENT);
  // Odd reflection reads x(padLength), so the pad must be shorter than the signal. The wrapping
  // type takes indices modulo n and accepts longer pads.
  AssertCondition(padType == 0 || (padType == 1 && static_cast<arma::uword>(padLength) < n), origin, INVALID_ARGUMENT);
  const arma::uword p = static_cast<arma::uword>(padLength);
  arma::vec padded(n + 2 * p);
  padded.subvec(p, p + n - 1) = x;
  for (arma::uword t = 0; t < p; ++t) {
    // Type 0 continues the signal periodically: {1, 2, 3} padded by 2 becomes 2, 3, 1, 2, 3, 1, 2.
    // Type 1 mirrors it through each end value, giving -1, 0, 1, 2, 3, 4, 5.
    if (padType == 0) {
      padded(p - 1 - t) = x((n - 1 - t % n));
      padded(p + n + t) = x(t % n);
    } else {
      padded(t) = 2.0 * x(0) - x(p - t);
      padded(p + n + t) = 2.0 * x(n - 1) - x(n - 2 - t);
    }
  }
  return padded;
}

arma::vec LumbarPassive::Hampel(const arma::vec& x, int k) {
  const int window = 2 * k + 1;
  const arma::vec mad = MovingFn(x, window, &MedianAbsoluteDev, true);
  const arma::vec med = MovingFn(x, window, &Median, true);
  arma::vec filtered = x;
  for (arma::uword j = 0; j < x.n_elem; ++j) {
    // Comparisons with NaN are false: such samples are never outliers.
    if (std::abs(x(j) - med(j)) > kOutlierDeviations * kMadToStandardDeviation * mad(j)) {
      filtered(j) = med(j);
    }
  }
  return filtered;
}

}  // namespace qumo
