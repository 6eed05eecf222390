/*
 * Scores step templates against a signal, one axis at a time. PadAnkleSignal does the work that
 * depends on the signal alone, and AddAnkleTemplateError can then be called repeatedly on its
 * result. The scores are added to the caller's E and restingError, so the caller must initialise
 * both.
 */
#include "ankle_gait/ankle_template_error.h"

#include <cmath>
#include <string>
#include <utility>

#include "foundation/message.h"
#include "numeric/sliding_template_error.h"

namespace qumo {

PaddedAnkleSignal PadAnkleSignal(const arma::mat& X, arma::uword h) {
  PaddedAnkleSignal signal;
  signal.h = h;
  // Reserved: a growing vector copies its long columns into fresh memory.
  signal.axes.reserve(X.n_cols);
  signal.medians.reserve(X.n_cols);
  for (arma::uword c = 0; c < X.n_cols; ++c) {
    arma::vec padded(X.n_rows + 2 * h, arma::fill::zeros);
    // With N = 5 and h = 2 the padded column has 9 samples and the signal fills indices 2 to 6.
    padded.subvec(h, h + X.n_rows - 1) = X.col(c);
    signal.axes.push_back(std::move(padded));
    signal.medians.push_back(arma::median(X.col(c)));
  }
  return signal;
}

void AddAnkleTemplateError(const PaddedAnkleSignal& signal, const arma::mat& A, const arma::mat& S, arma::vec& E,
                           double& restingError) {
  static const std::string kFunctionName =
      "void qumo::AddAnkleTemplateError(const qumo::PaddedAnkleSignal &signal, const arma::mat &A, const arma::mat &S, "
      "arma::vec &E, double &restingError)";
  const arma::uword length = 2 * signal.h + 1;
  AssertCondition(
      A.n_rows == length && S.n_rows == length && A.n_cols == signal.axes.size() && S.n_cols == signal.axes.size(),
      kFunctionName, INVALID_ARGUMENT, "The template does not fit the signal's axes and padding.");
  // The padding leaves exactly one window per entry of E: 9 padded samples hold 5 windows of
  // length 5.
  AssertCondition(!signal.axes.empty() && E.n_elem + 2 * signal.h == signal.axes[0].n_elem, kFunctionName,
                  INVALID_ARGUMENT, "The error is not as long as the signal.");
  for (arma::uword c = 0; c < A.n_cols; ++c) {
    // Weights are reciprocal spreads, so a zero in S would make the error infinite or undefined.
    const arma::vec w = 1.0 / S.col(c);
    for (arma::uword k = 0; k < w.n_elem; ++k) {
      restingError += std::pow((signal.medians[c] - A(k, c)) * w(k), 2);
    }
    // The window that starts at padded row i is centred on segment sample i.
    E += SlidingTemplateError(signal.axes[c], A.col(c), w);
  }
}

}  // namespace qumo
