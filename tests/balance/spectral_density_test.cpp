/*
 * Checks two spectral estimators, one evaluated on a frequency grid and one on kernel widths,
 * against stored matrices and against identities such as the integral giving the variance. The
 * fixture loads its inputs from one text file anew for each test; signals holds a channel per
 * column and a row per entry of times. Bad arguments are expected to end in a thrown message with
 * an argument error code.
 */
#include "balance/spectral_density.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "foundation/message.h"
#include "support/expect_near.h"
#include "support/reference_matrices.h"
#include "support/thrown_message.h"

namespace {

class SpectralDensity : public ::testing::Test {
 protected:
  // Must stay the first member: the initialisers below read from it, and members are built in
  // declaration order.
  qumo::testing::ReferenceMatrices reference{"balance/reference/spectral_density.txt"};
  arma::vec times = reference["times"];
  arma::mat signals = reference["signals"];
  arma::vec frequencies = reference["frequencies"];
  arma::uvec kept = arma::conv_to<arma::uvec>::from(reference["kept"]);
};

TEST_F(SpectralDensity, LombMatchesScipyOnEvenAndGappedTimes) {
  qumo::testing::ExpectNearRelative(EstimateLombPowerSpectralDensity(times, signals, frequencies),
                                    reference["lomb_even"], 1e-9);
  qumo::testing::ExpectNearRelative(EstimateLombPowerSpectralDensity(times.elem(kept), signals.rows(kept), frequencies),
                                    reference["lomb_gaps"], 1e-9);
}

TEST_F(SpectralDensity, LombIntegratesToTheVarianceAndIgnoresATimeShift) {
  const arma::mat p = EstimateLombPowerSpectralDensity(times, signals, frequencies);
  // Sum times grid step is a rectangle-rule integral. It is compared with the variance divided by
  // n, not n - 1, so the tight tolerance also pins the normalisation.
  const double step = arma::mean(arma::diff(frequencies));
  const arma::mat centred = signals.each_row() - arma::mean(signals, 0);
  qumo::testing::ExpectNearRelative(arma::rowvec(arma::sum(p, 0) * step),
                                    arma::rowvec(arma::mean(arma::square(centred), 0)), 1e-12);
  // The looser tolerance allows for rounding: times near 1000 keep fewer fractional digits.
  qumo::testing::ExpectNearRelative(EstimateLombPowerSpectralDensity(times + 1000.0, signals, frequencies), p, 1e-7);
}

TEST_F(SpectralDensity, ConstantLombColumnIsNaNAndLeavesTheOthers) {
  arma::mat withConstant = signals;
  withConstant.col(1).fill(2.0);
  const arma::mat p = EstimateLombPowerSpectralDensity(times, withConstant, frequencies);
  EXPECT_TRUE(p.col(1).has_nan());
  qumo::testing::ExpectNearRelative(arma::vec(p.col(0)), arma::vec(reference["lomb_even"].col(0)), 1e-9);
}

TEST_F(SpectralDensity, KernelMatchesADirectEvaluation) {
  // Filters the stored row numbers by value, so early still indexes the full times and signals,
  // not positions within kept.
  const arma::uvec early = kept.elem(arma::find(kept < 300));
  qumo::testing::ExpectNearRelative(
      EstimateKernelPowerSpectralDensity(times.elem(early), signals.rows(early), reference["kernel_widths"]),
      reference["kernel"], 1e-9);
}

TEST_F(SpectralDensity, KernelOfANarrowWindowIsNTimesTheVariance) {
  // The expected row is the sum of squared deviations, which is what remains when each sample is
  // weighted only with itself.
  const arma::mat p = EstimateKernelPowerSpectralDensity(times, signals, arma::vec{1e-4});
  const arma::mat centred = signals.each_row() - arma::mean(signals, 0);
  qumo::testing::ExpectNearRelative(p, arma::mat(arma::sum(arma::square(centred), 0)), 1e-12);
  EXPECT_EQ(EstimateKernelPowerSpectralDensity(times, signals, arma::vec()).n_rows, 0u);
}

TEST_F(SpectralDensity, UnusableArgumentsAreRefusedBeforeAnyWork) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::function<void()> calls[] = {
      [&] { EstimateLombPowerSpectralDensity(times.head(10), signals, frequencies); },
      [&] { EstimateLombPowerSpectralDensity(times.head(1), signals.head_rows(1), frequencies); },
      [&] { EstimateLombPowerSpectralDensity(times, signals, arma::vec{0.5}); },
      [&] {
        EstimateLombPowerSpectralDensity(times, signals, arma::vec{0.0, 0.5});
      },
      [&] {
        EstimateLombPowerSpectralDensity(times, signals, arma::vec{-0.1, 0.5});
      },
      [&] {
        // NaN needs its own case because every ordered comparison with it is false, so a plain
        // "not above zero" test would miss it.
        EstimateLombPowerSpectralDensity(times, signals, arma::vec{nan, 0.5});
      },
      [&] { EstimateKernelPowerSpectralDensity(times.head(10), signals, arma::vec{1.0}); },
      [&] { EstimateKernelPowerSpectralDensity(times, signals, arma::vec{0.0}); },
      [&] { EstimateKernelPowerSpectralDensity(arma::reverse(times), signals, arma::vec{1.0}); },
  };
  int index = 0;
  for (const auto& call : calls) {
    SCOPED_TRACE(index++);
    EXPECT_EQ(qumo::testing::ThrownMessage(call).code, qumo::INVALID_ARGUMENT);
  }
}

}  // namespace
