/*
 * Adds the margin to the percentile, then clamps with two comparisons, both false for NaN, which
 * passes through.
 */
#include "balance/disruption_threshold.h"

#include "numeric/statistics.h"

namespace qumo {

double DisruptionThreshold(const arma::vec& magnitudes, double percentile, double margin, double low, double high) {
  const double t = Percentile(magnitudes, percentile) + margin;
  if (t < low) {
    return low;
  }
  if (t > high) {
    return high;
  }
  return t;
}

}  // namespace qumo
