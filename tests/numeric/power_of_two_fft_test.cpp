// The fast convolution's radix-2 FFT against the defining sum, evaluated
// directly in long double: every length from 1 to 1024 runs both the paired
// (two stages per pass) and the single last stage.
#include "numeric/power_of_two_fft.h"

#include <gtest/gtest.h>

#include <armadillo>
#include <cmath>
#include <complex>
#include <vector>

#include "support/expect_near.h"

namespace qumo {
namespace {

arma::cx_vec Dft(const arma::cx_vec& x, bool inverse) {
  const std::size_t n = x.n_elem;
  const long double pi = std::acos(-1.0L);
  const long double sign = inverse ? 1.0L : -1.0L;
  arma::cx_vec X(n);
  for (std::size_t k = 0; k < n; ++k) {
    long double re = 0.0L;
    long double im = 0.0L;
    for (std::size_t j = 0; j < n; ++j) {
      // j k reduced modulo n keeps the angle small and exact.
      const long double angle = sign * 2.0L * pi * static_cast<long double>((j * k) % n) / n;
      const long double c = std::cos(angle);
      const long double s = std::sin(angle);
      re += x[j].real() * c - x[j].imag() * s;
      im += x[j].real() * s + x[j].imag() * c;
    }
    X[k] = {static_cast<double>(re), static_cast<double>(im)};
  }
  return X;
}

arma::cx_vec Transformed(const arma::cx_vec& x, bool inverse) {
  std::vector<double> data(2 * x.n_elem);
  for (std::size_t i = 0; i < x.n_elem; ++i) {
    data[2 * i] = x[i].real();
    data[2 * i + 1] = x[i].imag();
  }
  internal::PowerOfTwoFFT(x.n_elem).Run(data.data(), inverse);
  arma::cx_vec X(x.n_elem);
  for (std::size_t i = 0; i < x.n_elem; ++i) {
    X[i] = {data[2 * i], data[2 * i + 1]};
  }
  return X;
}

TEST(PowerOfTwoFFT, BothDirectionsMatchTheDefiningSum) {
  arma::arma_rng::set_seed(11);
  for (std::size_t n = 1; n <= 1024; n *= 2) {
    SCOPED_TRACE(n);
    const arma::cx_vec x(arma::randu<arma::vec>(n) - 0.5, arma::randu<arma::vec>(n) - 0.5);
    testing::ExpectNear(Transformed(x, false), Dft(x, false), 1e-11);
    testing::ExpectNear(Transformed(x, true), Dft(x, true), 1e-11);
    // Forward then inverse, unscaled: n times the input.
    testing::ExpectNear(Transformed(Transformed(x, false), true), arma::cx_vec(x * static_cast<double>(n)), 1e-10);
  }
}

// A kept transform serves every later request for its length on the thread
// and transforms as one built afresh does, to the bit; a length above the
// kept ones is built afresh each time.
TEST(PowerOfTwoFFT, SharedTransformIsKeptPerLengthAndMatchesAFreshOne) {
  arma::arma_rng::set_seed(12);
  for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{64}, std::size_t{4096}}) {
    SCOPED_TRACE(n);
    const auto shared = internal::PowerOfTwoFFT::Shared(n);
    EXPECT_EQ(internal::PowerOfTwoFFT::Shared(n).get(), shared.get());
    const arma::vec x = arma::randu<arma::vec>(2 * n) - 0.5;
    std::vector<double> fromShared(x.begin(), x.end());
    std::vector<double> fromFresh(x.begin(), x.end());
    shared->Run(fromShared.data(), false);
    internal::PowerOfTwoFFT(n).Run(fromFresh.data(), false);
    EXPECT_EQ(fromShared, fromFresh);
  }
  const std::size_t large = 2 * internal::PowerOfTwoFFT::kLargestKept;
  EXPECT_NE(internal::PowerOfTwoFFT::Shared(large).get(), internal::PowerOfTwoFFT::Shared(large).get());
}

}  // namespace
}  // namespace qumo
