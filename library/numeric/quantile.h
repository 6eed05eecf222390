// Quantiles of a set of values by definition 5 of Hyndman and Fan (numpy's
// "hazen" method): with sorted values x(1) <= ... <= x(n) and
// k = floor(n p + 0.5), Q(p) = x(k) + (n p + 0.5 - k)(x(k+1) - x(k)); p below
// 0.5 / n gives the minimum and p above (n - 0.5) / n the maximum.
#pragma once

#include <armadillo>

namespace qumo {

// Throws INVALID_ARGUMENT for an empty set, a value that is NaN or a level p
// outside [0, 1].
double HyndmanFanQuantile(const arma::vec& values, double p);

}  // namespace qumo
