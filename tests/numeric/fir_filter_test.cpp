/*
 * Checks the filters that apply given taps to a signal, against reference columns, against
 * arma::conv and against one another. Three edge rules are told apart: the causal filters take
 * samples before the start as zero, the no-delay filter pads both ends with zeros, and SmoothFIR
 * divides each edge output by the sum of the taps that met data. FilterLowpass joins the two
 * halves of the library, designing taps and then applying them centred with that same edge rule.
 * Filters that are too long also differ: FilterFIR and FilterFIRNoDelay warn and return the input,
 * SmoothFIR throws, and FilterFFT still convolves. Tests on random data set their own seed, so
 * their order does not matter.
 */
#include "numeric/fir_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "numeric/fir_design.h"
#include "reference_files.h"
#include "support/expect_near.h"
#include "support/log_capture.h"
#include "support/thrown_message.h"

namespace {

using qumo::testing::ExpectNear;
using qumo::testing::FirReference;
// A column of the reference file.
// Centred convolution with each output divided by the sum of the taps that met
// data (for the edges) -- the definition the centred filter must reproduce.
arma::vec CentredRenormalised(const arma::vec& h, const arma::vec& x) {
  const arma::uword half = (h.n_elem - 1) / 2;
  const arma::vec full = arma::conv(x, h);
  // Convolving a signal of ones gives, for each output, the sum of the taps that lay over data.
  // With three taps of 1/3 the first output has met 2/3, and a constant 3 is restored as 2 /
  // (2/3).
  const arma::vec met = arma::conv(arma::vec(x.n_elem, arma::fill::ones), h);
  arma::vec y = full.subvec(half, half + x.n_elem - 1);
  const arma::vec w = met.subvec(half, half + x.n_elem - 1);
  for (arma::uword i = 0; i < x.n_elem; ++i) {
    // Only the outputs within half a filter of either end are divided, so taps whose sum is not 1
    // keep their gain in the interior. Writing i + half >= n_elem avoids n_elem - half, which
    // would wrap around for unsigned values if the signal were shorter than half.
    if (i < half || i + half >= x.n_elem) y[i] /= w[i];
  }
  return y;
}

TEST(FirFilter, CausalFilterMatchesScipyLfilter) {
  const arma::vec& x = FirReference("x");
  // 7 taps run the direct sums, 157 the FFT convolution.
  ExpectNear(qumo::FilterFIR(FirReference("b_short"), x), FirReference("filterfir_short"), 1e-12);
  ExpectNear(qumo::FilterFIR(FirReference("b_long"), x), FirReference("filterfir_long"), 1e-11);
}

TEST(FirFilter, CausalFilterSmallCases) {
  const arma::vec x{3, -1, 4, 1, 5};
  ExpectNear(qumo::FilterFIR(arma::vec{1.0}, x), x, 0.0);
  // A single tap at index 1 delays by one sample: the output starts with the zero assumed before
  // the signal, and the last input, 5, drops out.
  ExpectNear(qumo::FilterFIR(arma::vec{0.0, 1.0}, x), arma::vec{0, 3, -1, 4, 1}, 0.0);
  // Not longer than the filter: a warning and the input back.
  ExpectNear(qumo::FilterFIR(arma::vec(5, arma::fill::value(0.5)), x), x, 0.0);
  ExpectNear(qumo::FilterFIR(arma::vec(9, arma::fill::value(0.5)), x), x, 0.0);
  EXPECT_EQ(qumo::testing::ThrownMessage([&] { qumo::FilterFIR(arma::vec(), x); }).code, qumo::INVALID_ARGUMENT);
}

TEST(FirFilter, LongFilterOnLongSignalEqualsDirectSums) {
  arma::arma_rng::set_seed(11);
  const arma::vec x = arma::randn(20000);
  const arma::vec b = arma::randu(1201);
  // The full convolution has 20000 + 1201 - 1 = 21200 values, and its first 20000 are the causal
  // outputs.
  const arma::vec expected = arma::vec(arma::conv(x, b)).head(x.n_elem);
  ExpectNear(qumo::FilterFIR(b, x), expected, 1e-10);
  ExpectNear(qumo::FilterFFT(b, x), expected, 1e-10);
}

TEST(FirFilter, TooLongFiltersAreReportedOncePerCall) {
  qumo::testing::LogCapture log(4);
  const arma::vec x{1, 2, 3};
  qumo::FilterFIR(arma::vec(3, arma::fill::ones), x);
  EXPECT_EQ(log.Count("qumo::FilterFIR requires that the filter length be less than the signal length. "
                      "Returning with unfiltered signal."),
            1);
  // The matrix form filters column by column, so two columns produce two warnings from one call.
  qumo::FilterFIRNoDelay(arma::vec(3, arma::fill::ones), arma::mat(3, 2, arma::fill::ones));
  EXPECT_EQ(log.Count("qumo::FilterFIRNoDelay requires that the filter length be less than the signal length. "
                      "Returning with unfiltered signal."),
            2);
  qumo::FilterFIR(arma::vec(2, arma::fill::ones), x);
  // Two taps on three samples fit, so the count stays at 1. The space after FIR in the search text
  // keeps the FilterFIRNoDelay warnings out of it.
  EXPECT_EQ(log.Count("qumo::FilterFIR requires"), 1);
}

TEST(FirFilter, MissingSamplesReachOnlyTheOutputsTheirTapsReach) {
  arma::arma_rng::set_seed(5);
  arma::vec x = arma::randn(30000);
  // The taps are drawn from between 0 and 1, so an infinite sample stays infinite in the outputs
  // it reaches. Taps of mixed sign or zero could turn it into NaN and break the check below.
  const arma::vec b = arma::randu(700);
  x[12345] = arma::datum::nan;
  x[20000] = arma::datum::inf;
  arma::vec zeroed = x;
  zeroed[12345] = 0.0;
  zeroed[20000] = 0.0;
  const arma::vec clean = arma::vec(arma::conv(zeroed, b)).head(x.n_elem);
  for (const arma::vec& y : {qumo::FilterFIR(b, x), qumo::FilterFFT(b, x)}) {
    ASSERT_EQ(y.n_elem, x.n_elem);
    for (arma::uword i = 0; i < y.n_elem; ++i) {
      // With 700 taps the NaN reaches outputs 12345 to 13044 and the infinity 20000 to 20699, so
      // the two ranges do not overlap. A plain FFT would spread either value over its whole block,
      // which is why the outputs outside the ranges are compared too.
      const bool nanReach = i >= 12345 && i < 12345 + b.n_elem;
      const bool infReach = i >= 20000 && i < 20000 + b.n_elem;
      if (nanReach) {
        ASSERT_TRUE(std::isnan(y[i])) << i;
      } else if (infReach) {
        ASSERT_TRUE(std::isinf(y[i])) << i;
      } else {
        ASSERT_NEAR(y[i], clean[i], 1e-10) << i;
      }
    }
  }
}

TEST(FirFilter, SmoothFIRKeepsConstantsUpToTheEdges) {
  const arma::vec third(3, arma::fill::value(1.0 / 3.0));
  const arma::vec c(10, arma::fill::value(7.5));
  // At each end only two of the three taps meet data, giving 5.0, and dividing by their sum of 2/3
  // restores 7.5.
  ExpectNear(qumo::SmoothFIR(third, c), c, 1e-14);
}

TEST(FirFilter, SmoothFIRIsCentredWithRenormalisedEdges) {
  const arma::vec& x = FirReference("x");
  for (const char* name : {"h_sym", "b_long"}) {
    SCOPED_TRACE(name);
    // Symmetric positive taps: the edge sums neither cancel nor depend on direction.
    const arma::vec h = arma::abs(FirReference(name)) + arma::flipud(arma::abs(FirReference(name)));
    ExpectNear(qumo::SmoothFIR(h, x), CentredRenormalised(h, x), 1e-11);
  }
  // Two taps: no edge treatment, output c[i].
  ExpectNear(qumo::SmoothFIR(arma::vec{0.5, 0.5}, arma::vec{2, 4, 6}), arma::vec{1, 3, 5}, 0.0);
}

TEST(FirFilter, SmoothFIRRejectsFiltersThatDoNotFit) {
  const arma::vec x(5, arma::fill::ones);
  // A filter as long as the signal is already too long, so 5 taps on 5 samples are refused just
  // like 6 and 11.
  for (arma::uword taps : {5u, 6u, 11u}) {
    const qumo::Message m =
        qumo::testing::ThrownMessage([&] { qumo::SmoothFIR(arma::vec(taps, arma::fill::ones), x); });
    EXPECT_EQ(m.code, qumo::INVALID_ARGUMENT) << taps;
  }
  EXPECT_EQ(qumo::testing::ThrownMessage([] { qumo::SmoothFIR(arma::vec{1.0}, arma::vec()); }).code,
            qumo::INVALID_ARGUMENT);
  EXPECT_EQ(qumo::testing::ThrownMessage([&] { qumo::SmoothFIR(arma::vec(), x); }).code, qumo::INVALID_ARGUMENT);
  // A single tap is a gain, also on a single sample.
  ExpectNear(qumo::SmoothFIR(arma::vec{2.0}, arma::vec{3.0}), arma::vec{6.0}, 0.0);
}

// Kept outputs only, each summed directly: the centred filter's outputs at
// first, first + step, ... up to rounding, for filters short enough to be
// summed directly and long enough to go by FFT, odd and even, and taps that
// are not symmetric (the last outputs read them in the other direction).
TEST(FirFilter, EveryStepOfTheCentredFilterGivesItsOutputs) {
  arma::arma_rng::set_seed(3);
  const arma::vec x = arma::randn(400) + 2.0;
  for (arma::uword taps : {1u, 2u, 5u, 48u, 49u, 160u, 161u}) {
    // The offset of 0.2 keeps the taps positive, so the edge sums used as divisors stay well away
    // from zero.
    const arma::vec h = arma::randu(taps) + 0.2;
    const arma::vec all = qumo::SmoothFIR(h, x);
    for (arma::uword first : {0u, 1u, 3u}) {
      for (arma::uword step : {1u, 4u, 7u}) {
        SCOPED_TRACE(std::to_string(taps) + " taps, from " + std::to_string(first) + " by " + std::to_string(step));
        // The function writes one value for each of these indices, and the caller must provide the
        // room. From 3 by 7 over 400 samples the indices are 3, 10, ..., 395, which makes 57
        // values.
        const arma::uvec kept = arma::regspace<arma::uvec>(first, step, x.n_elem - 1);
        arma::vec y(kept.n_elem);
        qumo::SmoothFIREveryInto(h, x.memptr(), x.n_elem, first, step, y.memptr());
        // The tolerance grows with the sum of the taps, because the outputs and their rounding
        // errors do.
        ExpectNear(y, all.elem(kept), 1e-12 * arma::accu(h));
      }
    }
  }
  const arma::vec h(5, arma::fill::value(0.2));
  double y[4];
  // A step of 0 would never move past the first output, so it is refused. The call below breaks
  // the length rule instead, with 5 taps on 5 samples.
  EXPECT_EQ(qumo::testing::ThrownMessage([&] { qumo::SmoothFIREveryInto(h, x.memptr(), 10, 0, 0, y); }).code,
            qumo::INVALID_ARGUMENT);
  EXPECT_EQ(qumo::testing::ThrownMessage([&] { qumo::SmoothFIREveryInto(h, x.memptr(), 5, 0, 2, y); }).code,
            qumo::INVALID_ARGUMENT);
}

TEST(FirFilter, NoDelayFilterPadsWithZeros) {
  ExpectNear(qumo::FilterFIRNoDelay(FirReference("h_sym"), FirReference("x")), FirReference("nodelay_sym"), 1e-12);
  const arma::vec c(8, arma::fill::value(3.0));
  const arma::vec y = qumo::FilterFIRNoDelay(arma::vec(3, arma::fill::value(1.0 / 3.0)), c);
  // The end outputs are 2 because one of three taps falls on padding: 2/3 of 3. SmoothFIR would
  // return 3 there.
  ExpectNear(y, arma::vec{2, 3, 3, 3, 3, 3, 3, 2}, 1e-14);
}

TEST(FirFilter, NoDelayFilterLengthRules) {
  const arma::vec x{1, 2, 3, 4, 5};
  // An even number of taps has no middle one to centre on. Four taps are fewer than the five
  // samples, so the refusal cannot come from the length rule, which would return the input.
  const qumo::Message even =
      qumo::testing::ThrownMessage([&] { qumo::FilterFIRNoDelay(arma::vec(4, arma::fill::ones), x); });
  EXPECT_EQ(even.code, qumo::INVALID_ARGUMENT);
  EXPECT_EQ(even.origination, "arma::vec qumo::FilterFIRNoDelay(const arma::vec &h, const arma::vec &x)");
  ExpectNear(qumo::FilterFIRNoDelay(arma::vec(5, arma::fill::ones), x), x, 0.0);
  ExpectNear(qumo::FilterFIRNoDelay(arma::vec(7, arma::fill::ones), x), x, 0.0);
}

TEST(FirFilter, NoDelayMatrixFiltersEachColumn) {
  const arma::vec& x = FirReference("x");
  // The second column is twice the first, so its output must be doubled as well; any mixing of the
  // columns would break this.
  const arma::mat X = arma::join_rows(x, 2.0 * x);
  const arma::mat Y = qumo::FilterFIRNoDelay(FirReference("h_sym"), X);
  ASSERT_EQ(Y.n_cols, 2u);
  ExpectNear(Y.col(0), FirReference("nodelay_sym"), 1e-12);
  ExpectNear(Y.col(1), 2.0 * FirReference("nodelay_sym"), 1e-12);
  // Four taps would be refused as an even count, but without columns there is nothing to filter
  // and the call returns an empty result.
  EXPECT_EQ(qumo::FilterFIRNoDelay(arma::vec(4), arma::mat(5, 0)).n_cols, 0u);
}

TEST(FirFilter, LowpassUsesTheDesignedTapsCentred) {
  const arma::vec& x = FirReference("x");
  const arma::vec taps = FirReference("lowpass_128_3_1");
  ExpectNear(qumo::FilterLowpass(x, 128.0, 3.0, 1.0), CentredRenormalised(taps, x), 1e-12);
}

TEST(FirFilter, LowpassDefaultDurationAndZeroPhase) {
  const double rate = 100.0;
  const arma::vec t = arma::regspace(0, 999) / rate;
  const arma::vec slow = arma::sin(2 * M_PI * 0.3 * t);
  const arma::vec fast = 0.5 * arma::sin(2 * M_PI * 20.0 * t);
  const arma::vec x = slow + fast;
  // 1 Hz: duration min(5, 20) s, 501 taps; 10 Hz: 2 s, 201 taps.
  ExpectNear(qumo::FilterLowpass(x, rate, 1.0), qumo::FilterLowpass(x, rate, 1.0, 5.0), 0.0);
  // The default duration is the smaller of 5 s and 20 / cutoff, so 10 Hz gives 2 s and, at 100
  // samples per second, 201 taps.
  ExpectNear(qumo::FilterLowpass(x, rate, 10.0), qumo::FilterLowpass(x, rate, 10.0, 2.0), 0.0);
  EXPECT_EQ(qumo::DesignLowpass(rate, 1.0, 5.0).n_elem, 501u);
  EXPECT_EQ(qumo::DesignLowpass(rate, 10.0, 2.0).n_elem, 201u);
  const arma::vec y = qumo::FilterLowpass(x, rate, 5.0);
  // At 5 Hz the default is 20 / 5 = 4 s, or 401 taps reaching 200 samples to each side. Leaving
  // out 150 samples per end skips the outputs where the cut-off taps distort most.
  const arma::span inner(150, 849);
  EXPECT_TRUE(y.is_finite());
  // The bound also rules out a delay: shifting the 0.3 Hz sine by one sample alone would cause
  // errors of up to about 0.019.
  EXPECT_LT(arma::abs(y(inner) - slow(inner)).max(), 1e-3);
}

TEST(FirFilter, LowpassKeepsConstants) {
  // At 7 Hz the design has 285 taps, more than the four shortest signals have samples. These must
  // still come back unchanged instead of being refused the way SmoothFIR does.
  for (arma::uword n : {2u, 4u, 5u, 40u, 1000u}) {
    const arma::vec c(n, arma::fill::value(-4.0));
    ExpectNear(qumo::FilterLowpass(c, 100.0, 7.0), c, 1e-12);
    const arma::mat C = arma::join_rows(c, c + 1.0);
    const arma::mat Y = qumo::FilterLowpass(C, 100.0, 7.0);
    EXPECT_TRUE(Y.is_finite());
    EXPECT_LT(arma::abs(Y - C).max(), 1e-12) << n;
  }
}

// A block of rows filtered where it lies gives, bit for bit, what filtering
// each of its columns as a copied vector gives: through the FFT (3.5 Hz, long
// taps) and through the direct sums (60 Hz, 43 taps).
TEST(FirFilter, LowpassOfRowsReadInPlaceMatchesTheCopiedColumns) {
  const double rate = 128.0;
  const arma::vec t = arma::regspace(0, 2999) / rate;
  // The phase grows with t squared, so the frequency rises as 74 t Hz and passes the Nyquist limit
  // of 64 Hz after about 0.9 s. This gives both cutoffs a broad range of content to work on.
  const arma::vec wobble = arma::sin(2 * M_PI * 37.0 * t % t);
  const arma::mat X =
      arma::join_rows(arma::sin(2 * M_PI * 0.9 * t) + 0.3 * wobble, arma::cos(2 * M_PI * 7.0 * t), 0.2 * wobble - 1.0);
  for (double cutoff : {3.5, 60.0}) {
    for (const arma::span rows : {arma::span(0, 2999), arma::span(517, 2203)}) {
      SCOPED_TRACE(std::to_string(cutoff) + " Hz from row " + std::to_string(rows.a));
      // The view type is spelled out so that the filter reads the rows inside X. A plain matrix
      // here would copy them first and leave nothing to compare. For the second span each column
      // has 1687 rows but starts 3000 values after the previous one.
      const arma::subview<double> block = X.rows(rows.a, rows.b);
      const arma::mat filtered = qumo::FilterLowpass(block, rate, cutoff);
      const arma::mat copy = X.rows(rows.a, rows.b);
      ASSERT_EQ(filtered.n_rows, copy.n_rows);
      ASSERT_EQ(filtered.n_cols, 3u);
      for (arma::uword c = 0; c < 3; ++c) {
        ExpectNear(filtered.col(c), qumo::FilterLowpass(arma::vec(copy.col(c)), rate, cutoff), 0.0);
      }
      ExpectNear(qumo::FilterLowpass(copy, rate, cutoff), filtered, 0.0);
    }
  }
  EXPECT_EQ(qumo::DesignLowpass(rate, 60.0, 20.0 / 60.0).n_elem, 43u);
  // No rows: refused as an empty signal is; no columns: nothing to filter.
  EXPECT_EQ(qumo::testing::ThrownMessage([&] { qumo::FilterLowpass(X.head_rows(0), rate, 3.5); }).code,
            qumo::INVALID_ARGUMENT);
  EXPECT_EQ(qumo::FilterLowpass(X.head_cols(0), rate, 3.5).n_cols, 0u);
}

TEST(FirFilter, FilterFFTAgreesWithCausalFilter) {
  const arma::vec& x = FirReference("x");
  ExpectNear(qumo::FilterFFT(FirReference("b_short"), x), FirReference("filterfir_short"), 1e-12);
  ExpectNear(qumo::FilterFFT(FirReference("b_long"), x), FirReference("filterfir_long"), 1e-11);
  // Filters as long as or longer than the signal: truncated causal convolution.
  ExpectNear(qumo::FilterFFT(FirReference("b_longer_than_x"), x), FirReference("filterfft_longer"), 1e-11);
  // Cut to exactly the length of the signal, the case in which FilterFIR would hand back its input
  // while FilterFFT has to convolve.
  const arma::vec b = FirReference("b_longer_than_x").head(x.n_elem);
  ExpectNear(qumo::FilterFFT(b, x), arma::vec(arma::conv(x, b)).head(x.n_elem), 1e-11);
  ExpectNear(qumo::FilterFFT(arma::vec{2.0}, arma::vec{1.5}), arma::vec{3.0}, 1e-15);
  // An empty signal gives an empty result here, whereas SmoothFIR refuses it; an empty filter is
  // refused by both.
  EXPECT_EQ(qumo::FilterFFT(arma::vec{1.0, 2.0}, arma::vec()).n_elem, 0u);
  EXPECT_EQ(qumo::testing::ThrownMessage([&] { qumo::FilterFFT(arma::vec(), x); }).code, qumo::INVALID_ARGUMENT);
}

}  // namespace
