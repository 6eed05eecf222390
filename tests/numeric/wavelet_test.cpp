#include "numeric/wavelet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "support/reference_matrices.h"

namespace qumo {
namespace {

double Psi(double x) { return 1.031429144958822 * (1.0 - 2.0 * x * x) * std::exp(-x * x); }

TEST(WaveletTest, DefaultGrid) {
  const arma::mat wavelet = Gauss2Wavelet();
  ASSERT_EQ(wavelet.n_rows, 1024u);
  ASSERT_EQ(wavelet.n_cols, 2u);
  const arma::vec grid = wavelet.col(1);
  EXPECT_EQ(grid[0], -5.0);
  EXPECT_EQ(grid[1023], 5.0);
  EXPECT_NEAR(grid[511], -5.0 / 1023.0, 1e-15);
  EXPECT_NEAR(grid[512], 5.0 / 1023.0, 1e-15);
  EXPECT_NEAR(arma::mean(arma::diff(grid)), 10.0 / 1023.0, 1e-15);
  // No grid point at 0, so the peak C is never reached.
  EXPECT_EQ(wavelet.col(0).index_max(), 511u);
  EXPECT_NEAR(wavelet(511, 0), 1.0313552, 1e-7);
  EXPECT_DOUBLE_EQ(wavelet(512, 0), wavelet(511, 0));
  EXPECT_NEAR(wavelet(0, 0), -7.019e-10, 1e-13);
  EXPECT_NEAR(wavelet(1023, 0), -7.019e-10, 1e-13);
}

TEST(WaveletTest, WaveletValues) {
  const double root = 1.0 / std::sqrt(2.0);
  const arma::vec x = {0.0, root, -root, 1.0, 2.0, -3.0};
  const arma::mat wavelet = Gauss2Wavelet(x);
  ASSERT_EQ(wavelet.n_rows, x.n_elem);
  EXPECT_EQ(wavelet(0, 0), 1.031429144958822);
  EXPECT_NEAR(wavelet(1, 0), 0.0, 1e-15);
  EXPECT_NEAR(wavelet(2, 0), 0.0, 1e-15);
  for (arma::uword i = 3; i < x.n_elem; ++i) {
    EXPECT_LT(wavelet(i, 0), 0.0);
    EXPECT_DOUBLE_EQ(wavelet(i, 0), Psi(x[i]));
  }
  for (arma::uword i = 0; i < x.n_elem; ++i) EXPECT_EQ(wavelet(i, 1), x[i]);
}

TEST(WaveletTest, UnitEnergy) {
  const arma::vec x = arma::linspace(-12.0, 12.0, 200001);
  const arma::vec psi = Gauss2Wavelet(x).col(0);
  EXPECT_NEAR(arma::as_scalar(arma::trapz(x, arma::square(psi))), 1.0, 1e-12);
}

TEST(WaveletTest, MatchesPywtConvolutionMethod) {
  const qumo::testing::ReferenceMatrices reference("numeric/reference/wavelet_reference.txt");
  const arma::vec signal = reference["signal"];
  const arma::vec scales = reference["scales"];
  const arma::mat wavelet = Gauss2Wavelet();
  ASSERT_GT(scales.n_elem, 0u);
  for (arma::uword i = 0; i < scales.n_elem; ++i) {
    SCOPED_TRACE(scales[i]);
    const arma::vec expected = reference["cwt_" + std::to_string(i)];
    const arma::vec actual = cwt(signal, wavelet.col(0), wavelet.col(1), scales[i]);
    ASSERT_EQ(actual.n_elem, signal.n_elem);
    EXPECT_LE(arma::abs(actual - expected).max(), 1e-11 * (1.0 + arma::abs(expected).max()));
  }
}

TEST(WaveletTest, ConstantSignalIsZeroAwayFromTheEnds) {
  const arma::mat wavelet = Gauss2Wavelet();
  const arma::vec x(400, arma::fill::value(3.0));
  for (double scale : {0.2, 1.0, 4.0, 10.0}) {
    SCOPED_TRACE(scale);
    const arma::vec c = cwt(x, wavelet.col(0), wavelet.col(1), scale);
    ASSERT_EQ(c.n_elem, x.n_elem);
    const arma::uword k = static_cast<arma::uword>(std::floor(10.0 * scale)) + 1;
    const arma::uword margin = k / 2 + 1;
    // The integrated wavelet returns to about 0 at the grid end, so the
    // interior response to a constant is tiny.
    EXPECT_LT(arma::abs(c.subvec(margin, x.n_elem - 1 - margin)).max(), 1e-8);
    // Near the ends the convolution runs past the signal; with a kernel of
    // a few samples that only meets the integrated wavelet near its zeros.
    if (scale >= 1.0) {
      EXPECT_GT(arma::abs(c.head(margin)).max(), 0.1);
      EXPECT_GT(arma::abs(c.tail(margin)).max(), 0.1);
    }
  }
}

TEST(WaveletTest, OutputLengthForEveryKernelOfTwoOrMore) {
  const arma::mat wavelet = Gauss2Wavelet();
  const arma::vec x = arma::randu<arma::vec>(50);
  for (double scale : {0.1, 0.15, 0.3, 0.77, 1.0, 2.05, 4.99, 7.3}) {
    EXPECT_EQ(cwt(x, wavelet.col(0), wavelet.col(1), scale).n_elem, x.n_elem) << scale;
  }
}

TEST(WaveletTest, Failures) {
  const arma::mat wavelet = Gauss2Wavelet();
  const arma::vec x = arma::randu<arma::vec>(50);
  // A grid of one point has no step.
  EXPECT_THROW(cwt(x, arma::vec{1.0}, arma::vec{0.0}, 1.0), std::logic_error);
  // A one-sample kernel.
  EXPECT_THROW(cwt(x, wavelet.col(0), wavelet.col(1), 0.05), std::out_of_range);
  // Kernel indices beyond the sampled wavelet.
  EXPECT_THROW(cwt(x, wavelet.col(0).head(500), wavelet.col(1), 1.0), std::out_of_range);
  // No finite kernel length, and a grid whose first step is 0.
  EXPECT_THROW(cwt(x, wavelet.col(0), wavelet.col(1), std::nan("")), std::out_of_range);
  EXPECT_THROW(cwt(x, arma::vec{0.0, 1.0, 2.0}, arma::vec{0.0, 0.0, 5.0}, 1.0), std::out_of_range);
}

}  // namespace
}  // namespace qumo
