/*
 * Computes a quantile by validating the input, sorting a copy and interpolating linearly between
 * two neighbouring sorted values.
 */
#include "numeric/quantile.h"

#include <cmath>

#include "foundation/message.h"

namespace qumo {

double HyndmanFanQuantile(const arma::vec& values, double p) {
  static const std::string kFunctionName = "qumo::HyndmanFanQuantile(const arma::vec &values, double p)";
  AssertCondition(!values.is_empty(), kFunctionName, INVALID_ARGUMENT, "No values to take a quantile of.");
  AssertCondition(!values.has_nan(), kFunctionName, INVALID_ARGUMENT, "A value to take a quantile of is NaN.");
  AssertCondition(p >= 0.0 && p <= 1.0, kFunctionName, INVALID_ARGUMENT, "The quantile level lies outside [0, 1].");
  const arma::vec x = arma::sort(values);
  const double n = static_cast<double>(x.n_elem);
  const double position = n * p + 0.5;  // 1-based
  if (position <= 1.0) {
    return x(0);
  }
  if (position >= n) {
    return x(x.n_elem - 1);
  }
  // Here 1 < position < n, so x(i + 1) exists. For 10, 20, 30, 40 and p = 0.4, position is 2.1, k
  // is 2, i is 1 and the result is 20 + 0.1 * 10 = 21.
  const double k = std::floor(position);
  const arma::uword i = static_cast<arma::uword>(k) - 1;
  return x(i) + (position - k) * (x(i + 1) - x(i));
}

}  // namespace qumo
