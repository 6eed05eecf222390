// Row selection and summaries shared by the metric writers: which rows of a
// metric count as valid (every validity flag of the row is 0), the blanking of
// values outside the tolerances, and the count and extremes of what is
// written.
#pragma once

#include <armadillo>

namespace qumo {

// Indices, ascending, of the rows whose flags are all 0.
arma::uvec ValidRows(const arma::umat& validityFlags);

// A copy of `values` in which every row with an element strictly outside
// [lowerTolerance, upperTolerance] is NaN throughout. A NaN tolerance masks
// nothing on its side.
arma::mat MaskedByTolerances(const arma::mat& values, double lowerTolerance, double upperTolerance);

// Rows with at least one number; a blanked row has none.
arma::uword RowsWithNumbers(const arma::mat& values);

// Smallest and largest non-NaN element; NaN when there is none.
void NumberExtremes(const arma::mat& values, double& minimum, double& maximum);

}  // namespace qumo
