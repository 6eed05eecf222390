// The postural-adjustment analyser's fixed low-pass table against scipy:
// the embedded coefficients are the ones the reference script analysed, each
// is a rounded fourth-order Butterworth design for 128 Hz whose single pass
// falls to -3 dB at its cut-off, and the library's recursive filter has
// scipy's gain at that frequency.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/resources.h"
#include "numeric/iir_filter.h"
#include "support/expect_near.h"
#include "support/reference_matrices.h"

namespace qumo {
namespace {

struct LowpassCase {
  std::string name;
  double cutoff;  // Hz
  std::size_t column;
};

TEST(ApaLowpassTable, MatchesTheScipyResponse) {
  const testing::ReferenceMatrices reference("balance/reference/apa_lowpass.txt");
  const std::vector<double> table = resources::Numbers("apa_lowpass.tsv");
  ASSERT_EQ(table.size(), 20u);
  const double fs = 128.0;
  for (const LowpassCase& c : {LowpassCase{"3Hz", 3.0, 0}, LowpassCase{"3p5Hz", 3.5, 2}}) {
    SCOPED_TRACE(c.name);
    arma::vec b(5), a(5);
    for (arma::uword k = 0; k < 5; ++k) {
      b(k) = table[4 * k + c.column];
      a(k) = table[4 * k + c.column + 1];
    }
    testing::ExpectNear(b, arma::vec(reference["b_" + c.name]), 0.0);
    testing::ExpectNear(a, arma::vec(reference["a_" + c.name]), 0.0);
    // Rounding moved the table only slightly from the exact design.
    testing::ExpectNearRelative(b, arma::vec(reference["butter_b_" + c.name]), 1e-8);
    testing::ExpectNearRelative(a, arma::vec(reference["butter_a_" + c.name]), 1e-8);
    testing::ExpectNear(reference["dc_gain_" + c.name](0), 1.0, 2e-5);
    const double corner = reference["minus3db_" + c.name](0);
    testing::ExpectNear(corner, c.cutoff, 0.001);

    // A long sine at the corner: one pass keeps 1/sqrt(2) of it, the
    // zero-phase pair half, once the start-up has died away.
    const arma::vec t = arma::regspace(0.0, 1.0 / fs, 60.0);
    const arma::vec sine = arma::sin(2.0 * arma::datum::pi * corner * t);
    const arma::span middle(t.n_elem / 3, 2 * t.n_elem / 3);
    testing::ExpectNear(arma::abs(filt(b, a, sine)(middle)).max(), 1.0 / std::sqrt(2.0), 2e-3);
    testing::ExpectNear(arma::abs(filtfilt(b, a, sine)(middle)).max(), 0.5, 2e-3);
    // A constant passes with the table's DC gain squared.
    const arma::vec level = filtfilt(b, a, arma::vec(arma::ones<arma::vec>(1000)));
    testing::ExpectNear(level(500), std::pow(reference["dc_gain_" + c.name](0), 2.0), 1e-9);
  }
}

}  // namespace
}  // namespace qumo
