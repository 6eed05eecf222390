/*
 * Condenses a series into one row by choosing the valid rows once and applying the same row
 * numbers to the values, days and times of each column.
 */
#include "metrics/metric_spread.h"

#include "metrics/metric_rows.h"

namespace qumo {

std::optional<Metric> ValidRowsSpread(const Metric& series, Metric::Code code) {
  const arma::uvec rows = ValidRows(series.validityFlags);
  if (rows.n_elem <= 2) {
    return std::nullopt;
  }
  const arma::uword columns = series.values.n_cols;
  Metric spread{code, series.location};
  spread.values = arma::mat(1, columns, arma::fill::zeros);
  // Zero flags make the summary row itself valid for ValidRows.
  spread.validityFlags = arma::umat(1, columns, arma::fill::zeros);
  spread.epochDays = arma::mat(1, columns, arma::fill::zeros);
  spread.times = arma::mat(1, columns, arma::fill::zeros);
  for (arma::uword column = 0; column < columns; ++column) {
    const arma::vec values = series.values.col(column);
    const arma::vec epochDays = series.epochDays.col(column);
    const arma::vec times = series.times.col(column);
    // Values 2, 4 and 6 give 2. A NaN among the chosen rows carries through, as Armadillo does not
    // skip it.
    spread.values(0, column) = arma::stddev(arma::vec(values.elem(rows)));
    spread.epochDays(0, column) = arma::mean(arma::vec(epochDays.elem(rows)));
    spread.times(0, column) = arma::mean(arma::vec(times.elem(rows)));
  }
  return spread;
}

}  // namespace qumo
