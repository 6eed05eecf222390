/*
 * Stateless loops that decide which rows of a metric are written and summarise them. Selection
 * yields row numbers and blanking keeps the matrix shape, so the two can be combined in either
 * order.
 */
#include "metrics/metric_rows.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qumo {

arma::uvec ValidRows(const arma::umat& validityFlags) {
  std::vector<arma::uword> rows;
  rows.reserve(validityFlags.n_rows);
  for (arma::uword r = 0; r < validityFlags.n_rows; ++r) {
    bool valid = true;
    // Stops at the first flag that is not 0.
    for (arma::uword c = 0; c < validityFlags.n_cols && valid; ++c) {
      valid = validityFlags(r, c) == 0;
    }
    if (valid) {
      rows.push_back(r);
    }
  }
  return arma::uvec(rows);
}

arma::mat MaskedByTolerances(const arma::mat& values, double lowerTolerance, double upperTolerance) {
  arma::mat masked = values;
  for (arma::uword r = 0; r < masked.n_rows; ++r) {
    bool outside = false;
    for (arma::uword c = 0; c < masked.n_cols && !outside; ++c) {
      const double v = masked(r, c);
      // Both comparisons are false for NaN, so a missing value does not blank its row: with
      // tolerances 0 and 10, (5, 12) becomes NaN throughout but (5, NaN) stays.
      outside = v < lowerTolerance || v > upperTolerance;
    }
    if (outside) {
      masked.row(r).fill(arma::datum::nan);
    }
  }
  return masked;
}

arma::uword RowsWithNumbers(const arma::mat& values) {
  arma::uword rows = 0;
  for (arma::uword r = 0; r < values.n_rows; ++r) {
    const arma::rowvec row = values.row(r);
    rows += std::any_of(row.begin(), row.end(), [](double v) { return !std::isnan(v); }) ? 1 : 0;
  }
  return rows;
}

void NumberExtremes(const arma::mat& values, double& minimum, double& maximum) {
  minimum = arma::datum::nan;
  maximum = arma::datum::nan;
  for (const double v : values) {
    if (std::isnan(v)) {
      continue;
    }
    // The NaN test admits the first number; a comparison with the initial NaN would never succeed.
    if (std::isnan(minimum) || v < minimum) {
      minimum = v;
    }
    if (std::isnan(maximum) || v > maximum) {
      maximum = v;
    }
  }
}

}  // namespace qumo
