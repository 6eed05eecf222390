#include "metrics/metric_rows.h"

#include <vector>

namespace qumo {

arma::uvec ValidRows(const arma::umat& validityFlags) {
  std::vector<arma::uword> rows;
  rows.reserve(validityFlags.n_rows);
  for (arma::uword r = 0; r < validityFlags.n_rows; ++r) {
    bool valid = true;
    for (arma::uword c = 0; c < validityFlags.n_cols && valid; ++c) {
      valid = validityFlags(r, c) == 0;
    }
    if (valid) {
      rows.push_back(r);
    }
  }
  return arma::uvec(rows);
}

}  // namespace qumo
