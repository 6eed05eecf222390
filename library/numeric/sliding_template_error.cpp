#include "numeric/sliding_template_error.h"

#include <string>

#include "foundation/message.h"
#include "numeric/fir_filter.h"

namespace qumo {

arma::vec SlidingTemplateError(const arma::vec& x, const arma::vec& p, const arma::vec& w) {
  static const std::string kFunctionName =
      "arma::vec qumo::SlidingTemplateError(const arma::vec &x, const arma::vec &p, const arma::vec &w)";
  AssertCondition(!p.is_empty(), kFunctionName, INVALID_ARGUMENT, "The template is empty.");
  AssertCondition(w.n_elem == p.n_elem, kFunctionName, INVALID_ARGUMENT,
                  "The weights are not as many as the template's values.");
  AssertCondition(x.n_elem >= p.n_elem, kFunctionName, INVALID_ARGUMENT, "The signal is shorter than the template.");
  const arma::uword L = p.n_elem;
  const arma::vec w2 = arma::square(w);
  if (x.n_elem == L) {
    // A filter as long as the signal is left unfiltered by FilterFIR: the one
    // window is summed directly.
    return arma::vec{arma::dot(w2, arma::square(x - p))};
  }
  // sum_k w_k^2 (x - p_k)^2 = sum_k w_k^2 x^2 - 2 sum_k w_k^2 p_k x + sum_k (w_k p_k)^2:
  // two causal filterings with the reversed weights, whose outputs from the
  // L-th on are the windows' sums, and a constant.
  const arma::vec w2Reversed = arma::reverse(w2);
  const arma::vec squares = FilterFIR(w2Reversed, arma::square(x));
  const arma::vec products = FilterFIR(w2Reversed % arma::reverse(p), x);
  const double constant = arma::accu(arma::square(w % p));
  arma::vec e = squares.subvec(L - 1, x.n_elem - 1) - 2.0 * products.subvec(L - 1, x.n_elem - 1) + constant;
  // Identical windows have identical direct sums, but the transform's rounding
  // depends on the position: on a constant stretch of the signal (a sensor at
  // rest, quantised samples) every window gets the first one's value, so that
  // the error is exactly flat there and no rounding makes minima of it.
  arma::uword run = 1;  // samples in the constant stretch that ends at i
  for (arma::uword i = 1; i < x.n_elem; ++i) {
    run = x[i] == x[i - 1] ? run + 1 : 1;
    if (run > L) {
      // Windows i - L and i - L + 1 both lie in the stretch.
      e[i - L + 1] = e[i - L];
    }
  }
  return e;
}

}  // namespace qumo
