/*
 * Checks the Blackman window, the size planning and the Blackman-Tukey power spectral density
 * estimator. PlanBlackmanTukey turns signal length, sample rate, window duration and requested
 * frequencies into a lag count and a transform size. PSDBlackmanTukey uses such sizes to window
 * the signal's autocorrelation and transform it, and keeps density and frequencies as members. It
 * also keeps its lag window and transforms between calls, so several tests run one object through
 * changing sizes and compare it with a fresh object or an independent computation.
 */
#include "numeric/spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "foundation/units.h"
#include "support/reference_matrices.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

using qumo::testing::ThrownMessage;

TEST(BlackmanWindowTest, ExactCoefficients) {
  const arma::vec w = BlackmanWindow(5);
  ASSERT_EQ(w.n_elem, 5u);
  // The window is (7938 - 9240 cos(a) + 1430 cos(2a)) / 18608. At the ends both cosines are 1,
  // leaving 128, so the ends are small but not zero. A quarter of the way in the cosines are 0 and
  // -1, leaving 7938 - 1430, and in the middle the three terms add up to 18608.
  const double end = 128.0 / 18608.0;
  const double quarter = (7938.0 - 1430.0) / 18608.0;
  EXPECT_NEAR(w[0], end, 1e-16);
  EXPECT_NEAR(w[0], 0.006879, 1e-6);
  EXPECT_NEAR(w[1], quarter, 1e-15);
  EXPECT_NEAR(w[1], 0.349742, 1e-6);
  EXPECT_DOUBLE_EQ(w[2], 1.0);
  EXPECT_NEAR(w[3], quarter, 1e-15);
  EXPECT_NEAR(w[4], end, 1e-16);

  const arma::vec even = BlackmanWindow(64);
  EXPECT_LE(arma::abs(even - arma::reverse(even)).max(), 1e-15);
  EXPECT_NEAR(even[0], end, 1e-16);
  EXPECT_EQ(BlackmanWindow(1).n_elem, 1u);
  EXPECT_EQ(BlackmanWindow(1)[0], 1.0);
  EXPECT_TRUE(BlackmanWindow(0).is_empty());
}

TEST(PsdBlackmanTukeyTest, MatchesDirectNumpyImplementation) {
  const qumo::testing::ReferenceMatrices reference("numeric/reference/spectrum_reference.txt");
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const std::string suffix = "_" + std::to_string(i);
    // Each settings vector holds, in this order, sample rate, window duration and number of
    // frequencies. The last is stored as a double and has to be cast for the call.
    const arma::vec settings = reference["settings" + suffix];
    ASSERT_EQ(settings.n_elem, 3u);
    const arma::vec expected = reference["density" + suffix];
    PSDBlackmanTukey psd;
    const arma::vec& density =
        psd.Estimate(reference["signal" + suffix], settings[0], settings[1], static_cast<int>(settings[2]));
    ASSERT_EQ(density.n_elem, expected.n_elem);
    EXPECT_LE(arma::abs(density - expected).max(), 1e-10 * arma::abs(expected).max());
    const arma::vec frequencies = reference["frequencies" + suffix];
    ASSERT_EQ(psd.frequencies.n_elem, frequencies.n_elem);
    EXPECT_LE(arma::abs(psd.frequencies - frequencies).max(), 1e-12);
    EXPECT_EQ(&density, &psd.density);
  }
}

TEST(PsdBlackmanTukeyTest, LagAndFrequencyCounts) {
  struct Case {
    arma::uword n;
    double sampleRate, duration;
    int nFrequencies;
    long lags, fftSize;
  };
  // The lag count starts from t = 2 * duration * rate, takes t + 1, raises it to an odd number of
  // at least 3 here, and is capped at 2N - 1. The transform is the power of two that holds both
  // the lags and 2 * (nFrequencies - 1): asking for 2048 frequencies needs 4094 points, so 4096
  // are used. The caller then receives 2049 frequencies, so the requested number is not
  // necessarily the number returned.
  const Case cases[] = {
      {1000, 128, 2, 513, 513, 1024},  {1000, 128, 2, 512, 513, 1024},
      {1000, 128, 2, 2048, 513, 4096}, {100, 128, 2, 129, 199, 256},  // a short signal limits the lags to 2N - 1
      {100, 128, 2, 1, 199, 256},      {100, 128, 2, 0, 199, 256},
      {50, 10, 0.25, 1, 7, 8},  // t = 5: an even t + 1 is raised to 7
      {50, 10, 0.3, 1, 7, 8},   // t = 6 already gives 7 lags
      {50, 10, 0.05, 3, 3, 4},  // t = 1: 2 lags raised to 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.n << " " << c.sampleRate << " " << c.duration << " " << c.nFrequencies);
    const BlackmanTukeyPlan plan = PlanBlackmanTukey(c.n, c.sampleRate, c.duration, c.nFrequencies);
    EXPECT_EQ(plan.lags, c.lags);
    EXPECT_EQ(plan.fftSize, c.fftSize);
    EXPECT_EQ(plan.nFrequencies, c.fftSize / 2 + 1);
    PSDBlackmanTukey psd;
    const arma::vec& density = psd.Estimate(arma::randn<arma::vec>(c.n), c.sampleRate, c.duration, c.nFrequencies);
    ASSERT_EQ(density.n_elem, static_cast<arma::uword>(c.fftSize / 2 + 1));
    EXPECT_EQ(psd.frequencies[0], 0.0);
    EXPECT_DOUBLE_EQ(psd.frequencies[psd.frequencies.n_elem - 1], c.sampleRate / 2);
    EXPECT_DOUBLE_EQ(psd.frequencies[1], c.sampleRate / c.fftSize);
    EXPECT_TRUE(arma::all(density >= 0.0));
  }
}

TEST(PsdBlackmanTukeyTest, EmptySignalFailsAndChangesNothing) {
  PSDBlackmanTukey psd(arma::randn<arma::vec>(200), 100.0, 0.5, 65);
  // This has to be a copy, because Estimate writes its result into the member. The empty signal
  // must be rejected before either result is touched.
  const arma::vec before = psd.density;
  ASSERT_EQ(before.n_elem, 65u);
  const Message message = ThrownMessage([&] { psd.Estimate(arma::vec(), 100.0, 0.5, 65); });
  EXPECT_EQ(message.code, INVALID_ARGUMENT);
  EXPECT_EQ(message.specificMessage, "Input signal is empty.");
  EXPECT_EQ(message.origination,
            "qumo::PSDBlackmanTukey::Estimate(const arma::vec &signal, double sampleRate, double windowDuration, "
            "int nFrequencies = 2048)");
  EXPECT_TRUE(arma::approx_equal(psd.density, before, "absdiff", 0.0));
}

TEST(PsdBlackmanTukeyTest, NoLagBeyondZeroIsRefused) {
  PSDBlackmanTukey psd;
  // One sample allows only 2 * 1 - 1 = 1 lag, and 2 * 0.002 * 100 = 0.4 rounds to no lag beyond
  // zero. A NaN or negative duration ends the same way. These cases throw std::out_of_range,
  // unlike the empty signal, which throws a Message.
  EXPECT_THROW(psd.Estimate(arma::vec{1.0}, 100.0, 1.0, 65), std::out_of_range);
  EXPECT_THROW(psd.Estimate(arma::randn<arma::vec>(100), 100.0, 0.002, 65), std::out_of_range);
  EXPECT_THROW(psd.Estimate(arma::randn<arma::vec>(100), 100.0, std::nan(""), 65), std::out_of_range);
  EXPECT_THROW(psd.Estimate(arma::randn<arma::vec>(100), 100.0, -1.0, 65), std::out_of_range);
  EXPECT_TRUE(psd.density.is_empty());
  EXPECT_TRUE(psd.frequencies.is_empty());
  // Only building the lag window fails; the sizes of such an estimate are
  // still known (a spectrogram plans with them before it estimates).
  const BlackmanTukeyPlan plan = PlanBlackmanTukey(100, 100.0, 0.002, 65);
  EXPECT_EQ(plan.lags, 1);
  EXPECT_EQ(plan.fftSize, 128);
  EXPECT_EQ(PlanBlackmanTukey(1, 100.0, 1.0, 1).fftSize, 1);
}

TEST(PsdBlackmanTukeyTest, ConstantSignalHasZeroDensity) {
  PSDBlackmanTukey psd;
  // The mean is removed before the autocorrelation, so nothing but rounding error is left of a
  // constant signal.
  const arma::vec& density = psd.Estimate(arma::vec(300, arma::fill::value(4.5)), 50.0, 1.0, 129);
  ASSERT_EQ(density.n_elem, 129u);
  EXPECT_LE(arma::abs(density).max(), 1e-12);
}

// Summed over all nfft bins of the two-sided spectrum, density * fs / nfft is
// the variance with divisor N.
TEST(PsdBlackmanTukeyTest, TotalPowerIsVariance) {
  for (const double duration : {0.3, 1.0, 4.0, 100.0}) {
    SCOPED_TRACE(duration);
    const arma::vec x = arma::cumsum(arma::randn<arma::vec>(700)) + 3.0;
    PSDBlackmanTukey psd;
    const arma::vec& d = psd.Estimate(x, 64.0, duration, 300);
    const arma::uword k = d.n_elem;
    const double nfft = 2.0 * (k - 1);
    // The density covers only the non-negative frequencies. Interior bins stand for two bins of
    // the full spectrum and are doubled, while the first and last, at zero and half the sample
    // rate, occur once. The sum over a full transform depends only on the value at lag 0, where
    // the lag window is 1, so the result must not depend on the duration.
    const double twoSided = d[0] + 2.0 * arma::accu(d.subvec(1, k - 2)) + d[k - 1];
    EXPECT_NEAR(twoSided * 64.0 / nfft, arma::var(x, 1), 1e-10 * arma::var(x, 1));
  }
}

TEST(PsdBlackmanTukeyTest, SinusoidPeakBinAndPower) {
  const double sampleRate = 100.0;
  const double amplitude = 2.0;
  const double frequency = 12.5;  // bin 256 of a 2048-point transform
  const arma::vec t = arma::regspace(0.0, 1999.0) / sampleRate;
  const arma::vec x = amplitude * arma::sin(2.0 * kPi * frequency * t) + 0.7;
  PSDBlackmanTukey psd;
  const arma::vec& d = psd.Estimate(x, sampleRate, 2.0, 1025);
  ASSERT_EQ(d.n_elem, 1025u);
  EXPECT_EQ(d.index_max(), 256u);
  EXPECT_DOUBLE_EQ(psd.frequencies[256], frequency);
  // Both sides of the spectrum together hold the power A^2/2 of the sinusoid,
  // all of it within the main lobe of the lag window.
  const double binWidth = sampleRate / 2048.0;
  // The sum takes 40 bins on either side of the peak, about 1.95 Hz each way, and doubles it for
  // the negative frequencies. With an amplitude of 2 the expected power is 2^2 / 2 = 2. The offset
  // of 0.7 adds nothing because the mean is removed.
  const double peakPower = 2.0 * arma::accu(d.subvec(256 - 40, 256 + 40)) * binWidth;
  EXPECT_NEAR(peakPower, amplitude * amplitude / 2.0, 0.01);
}

TEST(PsdBlackmanTukeyTest, RepeatedCallsReuseTheLagWindow) {
  const arma::vec a = arma::randn<arma::vec>(400);
  const arma::vec b = arma::randn<arma::vec>(600);
  PSDBlackmanTukey psd;
  // Storing the result in a vec copies it. Binding a reference instead would compare the member
  // with itself after the second call, and the test could not fail.
  const arma::vec first = psd.Estimate(a, 128.0, 1.0, 257);
  const arma::vec second = psd.Estimate(a, 128.0, 1.0, 257);
  EXPECT_TRUE(arma::approx_equal(first, second, "absdiff", 0.0));
  // Another length, same number of lags: same as a fresh estimator.
  const arma::vec reused = psd.Estimate(b, 128.0, 1.0, 257);
  EXPECT_TRUE(arma::approx_equal(reused, PSDBlackmanTukey(b, 128.0, 1.0, 257).density, "absdiff", 0.0));
  // Another number of lags replaces the window.
  const arma::vec shorter = psd.Estimate(b, 128.0, 0.5, 257);
  EXPECT_TRUE(arma::approx_equal(shorter, PSDBlackmanTukey(b, 128.0, 0.5, 257).density, "absdiff", 0.0));
  // Guards the previous check: 1.0 s gives 257 lags and 0.5 s gives 129, so equal densities here
  // would mean that the old window was still in use.
  EXPECT_FALSE(arma::approx_equal(shorter, reused, "absdiff", 1e-12));
}

// The density as arma's own transforms give it: the estimator's kept
// transforms must reproduce these sums to the last bit.
arma::vec DensityByArmaTransforms(const arma::vec& signal, double sampleRate, double windowDuration, int nFrequencies) {
  auto powerOfTwo = [](double size) { return static_cast<arma::uword>(std::pow(2.0, std::ceil(std::log2(size)))); };
  auto autocorrelation = [](const arma::vec& v, arma::uword size) {
    // Multiplying the spectrum by its conjugate and transforming back gives a circular
    // autocorrelation. It equals the ordinary one only if size is at least twice the length less
    // one, so that the zero padding keeps the ends from wrapping round; both calls below choose
    // such a size.
    const arma::cx_vec spectrum = arma::fft(v, size);
    return arma::vec(arma::real(arma::ifft(arma::cx_vec(spectrum % arma::conj(spectrum)))));
  };
  auto mirror = [](const arma::vec& oneSided, arma::uword m) {
    arma::vec twoSided(2 * m - 1);
    // Lag 0 lands in the middle, at index m - 1, and is written twice with the same value. For m =
    // 3 the values a, b, c become c, b, a, b, c.
    for (arma::uword k = 0; k < m; ++k) twoSided[m - 1 - k] = twoSided[m - 1 + k] = oneSided[k];
    return twoSided;
  };
  const arma::uword n = signal.n_elem;
  const BlackmanTukeyPlan plan = PlanBlackmanTukey(n, sampleRate, windowDuration, nFrequencies);
  const arma::uword lags = static_cast<arma::uword>(plan.lags);
  // The lag count is odd, so m one-sided values mirror back to exactly 2m - 1 = lags: 7 lags give
  // m = 4. The cap of 2N - 1 lags keeps m within the signal length, so the mirror does not read
  // past the computed autocorrelation.
  const arma::uword m = (lags + 1) / 2;
  arma::vec c = autocorrelation(BlackmanWindow(static_cast<int>(m)), powerOfTwo(static_cast<double>(lags)));
  c /= c[0];
  const arma::vec x = signal - arma::mean(signal);
  const arma::vec r = autocorrelation(x, powerOfTwo(2.0 * n - 1.0)) / static_cast<double>(n);
  const arma::cx_vec transform =
      arma::fft(arma::vec(mirror(r, m) % mirror(c, m)), static_cast<arma::uword>(plan.fftSize));
  // Lag 0 sits at index m - 1 and not at 0, which only turns the phase of the transform. Taking
  // the magnitude removes that phase, so the lags need no reordering first.
  return arma::abs(transform.head(static_cast<arma::uword>(plan.nFrequencies))) / sampleRate;
}

TEST(PsdBlackmanTukeyTest, KeptTransformsGiveArmaTransformsToTheBit) {
  arma::arma_rng::set_seed(11);
  PSDBlackmanTukey psd;
  // Lengths that change every transform size and back again, and one that
  // is not a power of two anywhere.
  const struct {
    arma::uword n;
    double windowDuration;
    int nFrequencies;
  } cases[] = {{128, 3.5, 512}, {128, 3.5, 512}, {300, 1.0, 257}, {37, 0.2, 20}, {128, 3.5, 512}, {2, 1.0, 4}};
  // One estimator goes through the whole table, so the order matters: the second row reuses what
  // the first one built, and the fifth returns to those sizes after two others. The last row, with
  // 2 samples, is capped at 3 lags.
  for (const auto& one : cases) {
    const arma::vec signal = arma::randn<arma::vec>(one.n) + 0.3;
    const arma::vec expected = DensityByArmaTransforms(signal, 32.0, one.windowDuration, one.nFrequencies);
    EXPECT_TRUE(
        arma::approx_equal(psd.Estimate(signal, 32.0, one.windowDuration, one.nFrequencies), expected, "absdiff", 0.0))
        << one.n;
    // A copy builds its own transforms.
    PSDBlackmanTukey copy = psd;
    EXPECT_TRUE(
        arma::approx_equal(copy.Estimate(signal, 32.0, one.windowDuration, one.nFrequencies), expected, "absdiff", 0.0))
        << one.n;
  }
}

}  // namespace
}  // namespace qumo
