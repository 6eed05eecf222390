/*
 * Checks SavitzkyGolay, SmoothGaussian and HilbertEnvelope against stored reference vectors,
 * results known in closed form, and arguments they must refuse. A test that looks at intermediate
 * results passes a scratch file handle and a group prefix, lets the routine write its datasets
 * there, and only then reopens the file to read them back. Tests that need just the returned
 * vector pass a null handle instead. Refusals arrive as a thrown Message, whose code and, in
 * places, origination text are compared.
 */
#include "numeric/smoothing.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/reference_matrices.h"
#include "support/scratch_file.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

using qumo::testing::DataSetDims;
using qumo::testing::DataSetDoubles;
using qumo::testing::ExpectNear;
using qumo::testing::ScratchFile;
using qumo::testing::ThrownMessage;

// Compared as exact text with what the thrown message reports. It lists three parameters although
// the tests call SavitzkyGolay with five, so it must follow the reported string and not the call
// signature.
const char* const kSavitzkyGolayOrigination =
    "arma::vec SavitzkyGolay(const arma::vec &x, double order, double length)";
const char* const kEnvelopeOrigination =
    "arma::vec qumo::HilbertEnvelope(arma::vec &x, int smoothWindow, int duration, std::shared_ptr<H5::H5File> "
    "detailsFile, std::string detailsPrefix)";

arma::vec AsVec(const std::vector<double>& values) { return arma::vec(values); }

// The index i ties each order and length pair to its stored vectors, so reordering the table
// without the reference file compares unrelated data. The pair {0, 1} is the smallest frame, a
// single sample. The tolerance grows with the largest expected value, so it is relative for large
// signals and absolute near zero.
TEST(SavitzkyGolayTest, MatchesScipyInterpolationMode) {
  const qumo::testing::ReferenceMatrices reference("numeric/reference/smoothing_reference.txt");
  struct Case {
    int order, length;
  };
  const Case cases[] = {{2, 5}, {3, 11}, {0, 7}, {4, 9}, {1, 3}, {0, 1}, {5, 21}};
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(::testing::Message() << "order " << cases[i].order << " length " << cases[i].length);
    const arma::vec x = reference["savgol_x_" + std::to_string(i)];
    const arma::vec expected = reference["savgol_y_" + std::to_string(i)];
    ExpectNear(SavitzkyGolay(x, cases[i].order, cases[i].length, nullptr, "/sg"), expected,
               1e-10 * (1.0 + arma::abs(expected).max()));
  }
}

// A least-squares fit of order 2 returns a quadratic unchanged, so the input is its own expected
// output, including the samples near the ends that have no centred frame. With n = 5 the frame of
// 5 covers the whole signal and only sample 2 is centred, which leaves four of the five values to
// the end handling.
TEST(SavitzkyGolayTest, ReproducesQuadraticsAtTheEnds) {
  for (const arma::uword n : {5u, 6u, 40u}) {
    SCOPED_TRACE(n);
    const arma::vec t = arma::regspace(0.0, static_cast<double>(n) - 1.0);
    const arma::vec x = 3.0 - 0.5 * t + 0.25 * arma::square(t);
    ExpectNear(SavitzkyGolay(x, 2, 5, nullptr, ""), x, 1e-10);
  }
}

TEST(SavitzkyGolayTest, WritesItsIntermediateResults) {
  ScratchFile details;
  const arma::vec x = arma::cumsum(arma::randn<arma::vec>(30));
  const arma::vec y = SavitzkyGolay(x, 2, 7, details.handle(), "/Smoothing/SG");
  const H5::H5File file = details.Reopen();
  EXPECT_EQ(DataSetDims(file, "/Smoothing/SG/V"), (std::vector<hsize_t>{7, 3}));
  EXPECT_EQ(DataSetDims(file, "/Smoothing/SG/Q"), (std::vector<hsize_t>{7, 3}));
  EXPECT_EQ(DataSetDims(file, "/Smoothing/SG/R"), (std::vector<hsize_t>{3, 3}));
  EXPECT_EQ(DataSetDims(file, "/Smoothing/SG/B"), (std::vector<hsize_t>{7, 7}));
  EXPECT_EQ(DataSetDims(file, "/Smoothing/SG/yCenter"), (std::vector<hsize_t>{30}));
  // Row-major: row i is 1, i - 3, (i - 3)^2.
  const std::vector<double> v = DataSetDoubles(file, "/Smoothing/SG/V");
  ASSERT_EQ(v.size(), 21u);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(v[3 * i], 1.0);
    EXPECT_EQ(v[3 * i + 1], i - 3.0);
    EXPECT_EQ(v[3 * i + 2], (i - 3.0) * (i - 3.0));
  }
  // The causal output lags the centred fit by three samples.
  const arma::vec yCenter = AsVec(DataSetDoubles(file, "/Smoothing/SG/yCenter"));
  // A frame of 7 is first complete at index 6 and is centred on index 3, hence yCenter[6..29]
  // against y[3..26], 24 values each. The first and last three values of y are left out because
  // they have no centred frame.
  ExpectNear(yCenter.subvec(6, 29), y.subvec(3, 26), 1e-12);
  ExpectNear(AsVec(DataSetDoubles(file, "/Smoothing/SG/y")), y, 0.0);
}

// In table order: an even length, a negative length, an order equal to the length, an order above
// it, a negative order, and a signal of 6 samples for a frame of 7. The reopened file must have no
// members at its root, so the arguments have to be checked before the first group or dataset is
// created.
TEST(SavitzkyGolayTest, InvalidFramesFailBeforeWriting) {
  struct Case {
    int order, length;
    arma::uword n;
  };
  const Case cases[] = {{2, 6, 20}, {2, -3, 20}, {5, 5, 20}, {7, 5, 20}, {-1, 5, 20}, {2, 7, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.order << " " << c.length << " " << c.n);
    ScratchFile details;
    const Message message =
        ThrownMessage([&] { SavitzkyGolay(arma::randn<arma::vec>(c.n), c.order, c.length, details.handle(), "/sg"); });
    EXPECT_EQ(message.code, INVALID_ARGUMENT);
    EXPECT_EQ(message.origination, kSavitzkyGolayOrigination);
    const H5::H5File file = details.Reopen();
    EXPECT_TRUE(qumo::testing::GroupMembers(file, "/").empty());
  }
}

TEST(SmoothGaussianTest, MatchesDirectWeightedSums) {
  const qumo::testing::ReferenceMatrices reference("numeric/reference/smoothing_reference.txt");
  const int windows[] = {5, 9, 10, 11, 25, 10, 12};
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(windows[i]);
    const arma::vec x = reference["gauss_x_" + std::to_string(i)];
    const arma::vec expected = reference["gauss_y_" + std::to_string(i)];
    ExpectNear(SmoothGaussian(x, windows[i], nullptr, ""), expected, 1e-12 * (1.0 + arma::abs(expected).max()));
  }
}

// An even window has no middle sample, so the peak sits at t = 5, index 4, with four weights
// before it and five after. The divisor 8 is 2 * 2^2, a spread of 2 samples. Before the division
// by the sum, t = 1 weighs exp(-2) = 0.135 and t = 10 only exp(-25/8) = 0.044, so the kernel is
// deliberately not symmetric here.
TEST(SmoothGaussianTest, KernelOfTenSamples) {
  ScratchFile details;
  SmoothGaussian(arma::randn<arma::vec>(40), 10, details.handle(), "/g");
  const arma::vec h = AsVec(DataSetDoubles(details.Reopen(), "/g/h"));
  ASSERT_EQ(h.n_elem, 10u);
  arma::vec expected(10);
  for (int t = 1; t <= 10; ++t) expected[t - 1] = std::exp(-(t - 5.0) * (t - 5.0) / 8.0);
  expected /= arma::accu(expected);
  ExpectNear(h, expected, 1e-15);
  EXPECT_EQ(h.index_max(), 4u);
}

TEST(SmoothGaussianTest, OddKernelIsSymmetric) {
  ScratchFile details;
  SmoothGaussian(arma::randn<arma::vec>(40), 11, details.handle(), "/g");
  const arma::vec h = AsVec(DataSetDoubles(details.Reopen(), "/g/h"));
  ASSERT_EQ(h.n_elem, 11u);
  ExpectNear(h, arma::reverse(h), 1e-17);
}

// Weights that merely sum to 1 over a full window are not enough: near the ends part of the window
// has no samples, and counting those as zero would pull the result towards 0. With n = 3 each of
// these windows is longer than the signal, so no output has a full window.
TEST(SmoothGaussianTest, ConstantStaysConstant) {
  for (int w : {5, 6, 10, 11, 25}) {
    for (arma::uword n : {3u, 10u, 100u}) {
      SCOPED_TRACE(::testing::Message() << w << " " << n);
      const arma::vec x(n, arma::fill::value(-2.5));
      ExpectNear(SmoothGaussian(x, w, nullptr, ""), x, 1e-13);
    }
  }
}

// Together with the windows of 5 used above, this fixes the limit: 4 is refused and 5 is accepted.
TEST(SmoothGaussianTest, WindowWithoutSpreadIsRefused) {
  for (int w : {4, 1, 0, -3}) {
    const Message message = ThrownMessage([&] { SmoothGaussian(arma::randn<arma::vec>(20), w, nullptr, ""); });
    EXPECT_EQ(message.code, INVALID_ARGUMENT) << w;
  }
}

TEST(HilbertEnvelopeTest, MatchesNumpyImplementation) {
  const qumo::testing::ReferenceMatrices reference("numeric/reference/smoothing_reference.txt");
  struct Case {
    int smooth, duration;
    bool padded;
  };
  // Lengths 300, 1000, 1001, 1024, 1025 (padded to 2048), 2048 and 6 (padded
  // to 8): transforms of any length and of even and odd powers of two.
  const Case cases[] = {{8, 10, false}, {16, 25, true}, {16, 25, true}, {4, 6, true},
                        {16, 25, true}, {8, 10, false}, {2, 2, true}};
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    // Both settings of the last argument are held to the same reference vectors, so the switch may
    // change how the transforms are run but not the numbers beyond the tolerances below.
    for (bool wrappers : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "case " << i << " wrappers " << wrappers);
      const std::string suffix = "_" + std::to_string(i);
      const arma::vec x = reference["envelope_x" + suffix];
      ScratchFile details;
      const arma::vec r =
          HilbertEnvelope(x, cases[i].smooth, cases[i].duration, details.handle(), "/e", cases[i].padded, wrappers);
      ExpectNear(r, reference["envelope_result" + suffix], 0.0);
      // The result is longer than the signal by the smoothing window less one: 300 samples with a
      // window of 8 give 307. The result itself is compared with tolerance 0, while the
      // intermediate buffers may differ by 1e-12.
      EXPECT_EQ(r.n_elem, x.n_elem + cases[i].smooth - 1);
      const H5::H5File file = details.Reopen();
      for (const char* name :
           {"envelope", "smoothedEnvelope", "noiseBuffer", "noiseThresholdBuffer", "thresholdBuffer"}) {
        SCOPED_TRACE(name);
        ExpectNear(AsVec(DataSetDoubles(file, std::string("/e/") + name)),
                   reference[std::string("envelope_") + name + suffix], 1e-12);
      }
      // The padded copy is written only when padding is requested. H5Lexists returns a positive
      // value for a link that exists, hence the comparison with 0.
      if (cases[i].padded) {
        ExpectNear(AsVec(DataSetDoubles(file, "/e/x")), x, 0.0);
        ExpectNear(AsVec(DataSetDoubles(file, "/e/xPad")), reference["envelope_xPad" + suffix], 0.0);
      } else {
        EXPECT_FALSE(H5Lexists(file.getId(), "/e/xPad", H5P_DEFAULT) > 0);
      }
    }
  }
}

TEST(HilbertEnvelopeTest, CircularPadding) {
  // x continued by its own beginning and preceded by its own end.
  for (const arma::uword n : {1000u, 1001u}) {
    SCOPED_TRACE(n);
    // A ramp makes each sample value unique, so a pad sample taken from the wrong index shows up.
    // Length 1000 needs 24 extra samples, 12 from each end. Length 1001 needs 23: 12 from the
    // start, 10 from the end, and one at index 1013 that averages x[12] = 13 and x[989] = 990 to
    // 501.5.
    const arma::vec x = arma::regspace(1.0, static_cast<double>(n));
    ScratchFile details;
    HilbertEnvelope(x, 5, 10, details.handle(), "/e", true, false);
    const arma::vec p = AsVec(DataSetDoubles(details.Reopen(), "/e/xPad"));
    ASSERT_EQ(p.n_elem, 1024u);
    ExpectNear(p.head(n), x, 0.0);
    if (n == 1000) {
      ExpectNear(p.subvec(1000, 1011), x.subvec(0, 11), 0.0);
      ExpectNear(p.subvec(1012, 1023), x.subvec(988, 999), 0.0);
    } else {
      ExpectNear(p.subvec(1001, 1012), x.subvec(0, 11), 0.0);
      EXPECT_EQ(p[1013], (x[12] + x[989]) / 2.0);
      ExpectNear(p.subvec(1014, 1023), x.subvec(991, 1000), 0.0);
    }
  }
}

TEST(HilbertEnvelopeTest, EnvelopeOfASinusoidIsItsAmplitude) {
  const arma::vec t = arma::regspace(0.0, 511.0);
  // Sixteen whole cycles fit in 512 samples, so the sinusoid falls on a single transform bin and
  // nothing leaks into others. That is what makes the envelope flat at 1.5 right up to both ends.
  const arma::vec x = 1.5 * arma::cos(2.0 * 3.14159265358979323846 * 16.0 * t / 512.0 + 0.3);
  ScratchFile details;
  HilbertEnvelope(x, 3, 5, details.handle(), "/e", false, true);
  ExpectNear(AsVec(DataSetDoubles(details.Reopen(), "/e/envelope")), arma::vec(512, arma::fill::value(1.5)), 1e-12);
}

TEST(HilbertEnvelopeTest, PowerOfTwoLengthNeedsNoPadding) {
  const arma::vec x = arma::randn<arma::vec>(1024);
  const arma::vec padded = HilbertEnvelope(x, 9, 20, nullptr, "", true, false);
  const arma::vec unpadded = HilbertEnvelope(x, 9, 20, nullptr, "", false, false);
  ExpectNear(padded, unpadded, 0.0);
}

TEST(HilbertEnvelopeTest, RefusedInputs) {
  struct Case {
    const char* what;
    arma::uword n;
    int smooth, duration;
    bool padded;
  };
  // Duration and smoothing window must both stay below the signal length, and the window must be
  // positive. The minimum of 7 applies to the transform length, not the signal: 3 samples padded
  // to 4 are refused, while the 6 samples padded to 8 in the reference test are accepted. The 1023
  // case would need just one pad sample.
  const Case cases[] = {
      {"empty", 0, 1, 0, false},
      {"duration N", 50, 5, 50, false},
      {"negative duration", 50, 5, -1, false},
      {"window N", 50, 50, 5, false},
      {"negative window", 50, -2, 5, false},
      {"zero window", 50, 0, 5, false},
      {"transform below 7", 6, 2, 2, false},
      {"one below a power of two", 1023, 5, 10, true},
      {"padded to 4", 3, 1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Message message = ThrownMessage(
        [&] { HilbertEnvelope(arma::randn<arma::vec>(c.n), c.smooth, c.duration, nullptr, "", c.padded, false); });
    EXPECT_EQ(message.code, INVALID_ARGUMENT);
    EXPECT_EQ(message.origination, kEnvelopeOrigination);
  }
  // Seven samples are enough without padding.
  EXPECT_EQ(HilbertEnvelope(arma::randn<arma::vec>(7), 2, 2, nullptr, "", false, false).n_elem, 8u);
}

}  // namespace
}  // namespace qumo
