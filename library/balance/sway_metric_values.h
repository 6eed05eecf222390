// The values of one sway metric row set: a value that is not finite is kept
// for the details file but flagged invalid (1), so the output never carries
// it as a measurement.
#pragma once

#include <armadillo>
#include <cmath>

#include "metrics/metric.h"

namespace qumo {

inline void SetSwayMetricValues(Metric& metric, const arma::vec& values) {
  metric.values = values;
  metric.validityFlags.zeros(values.n_elem, 1);
  for (arma::uword i = 0; i < values.n_elem; ++i) {
    if (!std::isfinite(values(i))) {
      metric.validityFlags(i, 0) = 1;
    }
  }
}

}  // namespace qumo
