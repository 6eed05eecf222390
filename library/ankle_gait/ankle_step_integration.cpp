/*
 * Turns an acceleration series into velocity and position with running trapezoidal sums. The
 * forward and backward passes must both finish before the blend, and the position is summed from
 * the blend alone.
 */
#include "ankle_gait/ankle_step_integration.h"

namespace qumo {

AnkleStepIntegration IntegrateAnkleStep(const arma::mat& A, double sampleRate) {
  const double d = 2.0 * sampleRate;
  const arma::uword n = A.n_rows;
  AnkleStepIntegration result;
  arma::mat& F = result.forward;
  arma::mat& B = result.backward;
  arma::mat& V = result.velocity;
  arma::mat& P = result.position;
  F.set_size(n, A.n_cols);
  B.set_size(n, A.n_cols);
  V.set_size(n, A.n_cols);
  P.set_size(n, A.n_cols);
  // Without this return, n - 1 would wrap round to the largest unsigned value.
  if (n == 0) {
    return result;
  }
  F.row(0) = A.row(0) / d;
  for (arma::uword j = 1; j < n; ++j) {
    F.row(j) = F.row(j - 1) + (A.row(j) + A.row(j - 1)) / d;
  }
  B.row(n - 1) = A.row(n - 1) / d;
  for (arma::uword j = n - 1; j-- > 0;) {
    B.row(j) = B.row(j + 1) - (A.row(j + 1) + A.row(j)) / d;
  }
  // With n = 3 the first row has t = 1 and u = 3, giving (3 F + B) / 4, and the last gives (F + 3
  // B) / 4.
  for (arma::uword j = 0; j < n; ++j) {
    const double t = static_cast<double>(j + 1);
    const double u = static_cast<double>(n - j);
    V.row(j) = (F.row(j) / t + B.row(j) / u) / (1.0 / t + 1.0 / u);
  }
  P.row(0) = V.row(0) / d;
  for (arma::uword j = 1; j < n; ++j) {
    P.row(j) = P.row(j - 1) + (V.row(j) + V.row(j - 1)) / d;
  }
  return result;
}

}  // namespace qumo
