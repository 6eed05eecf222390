// The spread of a per-stride metric series as one summary row, taken over
// the rows that are valid in every column (the rows that reach the output
// file), for analysers that report the variability of a gait measure.
#pragma once

#include <optional>

#include "metrics/metric.h"

namespace qumo {

// A metric of `code` at the series' location with one row and the series'
// columns: per column the sample standard deviation (divisor count - 1) of
// the values over the valid rows, and the mean epoch day and mean time of
// those rows; its flags are 0. With two valid rows or fewer the spread is not
// estimated and the result is empty.
std::optional<Metric> ValidRowsSpread(const Metric& series, Metric::Code code);

}  // namespace qumo
