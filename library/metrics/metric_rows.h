// Row selection shared by the metric writers: which rows of a metric count as
// valid (every validity flag of the row is 0).
#pragma once

#include <armadillo>

namespace qumo {

// Indices, ascending, of the rows whose flags are all 0.
arma::uvec ValidRows(const arma::umat& validityFlags);

}  // namespace qumo
