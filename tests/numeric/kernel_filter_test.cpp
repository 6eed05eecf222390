/*
 * Tests the design of smoothing kernels and their use as low-pass filters, with reference outputs
 * from a text file and lengths worked out by hand. The design tests go from sample rate and cutoff
 * to a half-width and from there to an odd number of taps, and Bandwidth runs that path backwards
 * from the finished weights. The FilterKernel tests then apply such kernels to vectors, matrices
 * and views, covering signal ends, missing samples and signals too short for the kernel. The last
 * tests cover the one-sided smoother and the removal of mean and drift, which builds on
 * FilterKernel.
 */
#include "numeric/kernel_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>

#include "support/expect_near.h"
#include "support/log_capture.h"
#include "support/reference_matrices.h"
#include "support/thrown_message.h"

namespace {

using qumo::testing::ExpectNear;

// "x" and, one column per case, its "filtered" outputs.
const qumo::testing::ReferenceMatrices& KernelFilterReference() {
  // Read once, on first use; the reference returned stays valid because the object lives until the
  // program ends.
  static const qumo::testing::ReferenceMatrices reference("numeric/reference/kernel_filter.txt");
  return reference;
}

// Half-width recovered from the end weights of a parabolic kernel:
// w_end / w_centre = 1 - (h / B)^2.
double Bandwidth(const arma::vec& kernel) {
  // Needs an odd length, so that a centre tap exists. For 29 taps h = 14, and an end weight of
  // about 0.0737 of the centre gives B = 14 / sqrt(0.9263), about 14.5465.
  const double half = (kernel.n_elem - 1) / 2.0;
  return half / std::sqrt(1.0 - kernel[0] / kernel[(kernel.n_elem - 1) / 2]);
}

// Rate and cutoff in Hz, length in taps.
struct KernelCase {
  double rate;
  double cutoff;
  arma::uword length;
};

TEST(KernelFilterDesign, KernelLengthsForKnownRatesAndCutoffs) {
  const KernelCase cases[] = {{128, 5, 29}, {128, 1, 149}, {100, 3, 39}, {128, 20, 7}, {128, 62, 3}};
  for (const KernelCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, cutoff " + std::to_string(c.cutoff));
    const arma::vec kernel = qumo::DesignLowpassKernelFilter(c.rate, c.cutoff);
    ASSERT_EQ(kernel.n_elem, c.length);
    EXPECT_NEAR(arma::accu(kernel), 1.0, 1e-14);
    EXPECT_TRUE(kernel.is_finite());
    // Symmetry about the centre tap is what keeps the filter from shifting a signal in time.
    EXPECT_LT(arma::abs(kernel - arma::flipud(kernel)).max(), 1e-16);
    EXPECT_EQ(kernel.index_max(), (c.length - 1) / 2);
    // The half-width lies strictly beyond the outermost tap, so even the end weights stay above
    // zero.
    EXPECT_GT(kernel.min(), 0.0);
    EXPECT_DOUBLE_EQ(qumo::GetKernelFilterDuration(c.rate, c.cutoff), c.length / c.rate);
  }
}

TEST(KernelFilterDesign, InterpolatesBandwidthLinearlyInCutoff) {
  // 5 Hz at 128 Hz lies between two table rows; the half-width is about 14.5465.
  EXPECT_NEAR(Bandwidth(qumo::DesignLowpassKernelFilter(128, 5)), 14.5465, 1e-4);
  // All 29 taps count, 29 / 128 s, not the 28 steps between the first and the last.
  EXPECT_DOUBLE_EQ(qumo::GetKernelFilterDuration(128, 5), 0.2265625);
}

TEST(KernelFilterDesign, TableCutoffGivesTableBandwidth) {
  // Rows 12 and 250 of the design table, met exactly with a unit sample rate.
  struct Row {
    double cutoff;
    double bandwidth;
  };
  for (const Row& row : {Row{0.00012267108, 3890.67028}, Row{0.00705985256, 83.6999195}}) {
    const arma::vec kernel = qumo::DesignLowpassKernelFilter(1.0, row.cutoff);
    // Taps reach the largest whole number strictly below the half-width: 83.6999 gives 83 on each
    // side and 167 in all. A whole-number half-width would lose the tap whose weight is zero.
    EXPECT_EQ(kernel.n_elem, 2 * static_cast<arma::uword>(std::ceil(row.bandwidth) - 1) + 1);
    // The tolerance is relative, since the two half-widths differ by a factor of more than 40.
    EXPECT_NEAR(Bandwidth(kernel), row.bandwidth, 1e-6 * row.bandwidth);
  }
}

TEST(KernelFilterDesign, RejectsCutoffsOutsideTheTable) {
  struct Bad {
    double rate;
    double cutoff;
    qumo::MessageCode code;
    std::string text;
  };
  const std::string tooClose =
      "Cutoff frequency too close to half of the sampling rate. A lowpass filter probably isn't necessary.";
  // What counts is cutoff over rate: 64 / 128 = 0.5 is too high and 0.0128 / 128 = 0.0001 too low.
  // At rate 0, 5 / 0 is infinite and is reported as too high, while 0 / 0 is not a number and gets
  // the assertion code. Messages show one decimal, so 0.0128 reads as 0.0.
  const Bad cases[] = {
      {128, 64, qumo::INVALID_ARGUMENT, tooClose},
      {128, 0.0128, qumo::INVALID_ARGUMENT,
       "Cutoff frequency (0.0) too low for sample rate (128.0). Try downsampling."},
      {100, -2, qumo::INVALID_ARGUMENT, "Cutoff frequency (-2.0) too low for sample rate (100.0). Try downsampling."},
      {0, 5, qumo::INVALID_ARGUMENT, tooClose},
      {0, 0, qumo::INVALID_OBJECT, "Assertion check failed."},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, cutoff " + std::to_string(c.cutoff));
    const qumo::Message m = qumo::testing::ThrownMessage([&] { qumo::DesignLowpassKernelFilter(c.rate, c.cutoff); });
    EXPECT_EQ(m.code, c.code);
    EXPECT_EQ(m.specificMessage, c.text);
    EXPECT_EQ(m.origination, "qumo::DesignLowpassKernelFilter(double sampleRate, double cutoffFrequency)");
    const qumo::Message d = qumo::testing::ThrownMessage([&] { qumo::GetKernelFilterDuration(c.rate, c.cutoff); });
    EXPECT_EQ(d.code, c.code);
  }
}

TEST(FilterKernel, MatchesIndependentImplementation) {
  // Case c is compared with column c of the reference, so the order must follow the file; the
  // check below catches only a different count.
  const double cases[][2] = {{128.0, 5.0}, {128.0, 1.0}, {100.0, 0.3}, {128.0, 62.0}, {50.0, 7.3}};
  const arma::mat& filtered = KernelFilterReference()["filtered"];
  ASSERT_EQ(filtered.n_cols, std::size(cases));
  const arma::vec x = KernelFilterReference()["x"];
  for (std::size_t c = 0; c < std::size(cases); ++c) {
    SCOPED_TRACE(c);
    const arma::vec y = qumo::FilterKernel(x, cases[c][0], cases[c][1]);
    ASSERT_EQ(y.n_elem, x.n_elem);
    EXPECT_TRUE(y.is_finite());
    ExpectNear(y, filtered.col(c), 1e-12);
  }
}

TEST(FilterKernel, ConstantStaysConstantUpToTheEdges) {
  // A kernel hanging over the end must not treat the samples beyond it as zeros, or the first and
  // last outputs would shrink to little more than half of -3.25.
  const arma::vec x(500, arma::fill::value(-3.25));
  for (double cutoff : {0.5, 5.0, 40.0}) {
    const arma::vec y = qumo::FilterKernel(x, 128, cutoff);
    EXPECT_TRUE(y.is_finite());
    EXPECT_LT(arma::abs(y - x).max(), 1e-12) << cutoff;
  }
}

TEST(FilterKernel, PassesLowAndRemovesHighFrequencies) {
  const double rate = 128;
  const arma::vec t = arma::regspace(0, 4095) / rate;
  const arma::vec slow = arma::sin(2 * M_PI * 0.2 * t);
  const arma::vec fast = arma::sin(2 * M_PI * 30.0 * t);
  const arma::vec y = qumo::FilterKernel(arma::vec(slow + fast), rate, 5.0);
  // Away from the ends, the slow wave comes back in phase and the fast one is gone.
  const arma::span inner(100, 3995);
  EXPECT_TRUE(y.is_finite());
  // The margin of 100 samples at each end is well beyond the 14 taps on either side of the
  // kernel's centre.
  EXPECT_LT(arma::abs(y(inner) - slow(inner)).max(), 0.01);
}

TEST(FilterKernel, MissingSampleSpoilsOnlyTheOutputsWithinTheKernel) {
  // 0.1 Hz at 128 Hz: 1561 taps, half-width 780.
  arma::vec x(40000, arma::fill::value(2.0));
  // Output i uses samples i - 780 to i + 780, so only outputs 24220 to 25780 may be lost. A
  // convolution done by Fourier transform would spread the NaN over its whole block unless it
  // treats such samples apart.
  x[25000] = arma::datum::nan;
  const arma::vec y = qumo::FilterKernel(x, 128, 0.1);
  const arma::uvec bad = arma::find_nonfinite(y);
  ASSERT_EQ(bad.n_elem, 1561u);
  EXPECT_EQ(bad.min(), 25000u - 780u);
  EXPECT_EQ(bad.max(), 25000u + 780u);
  const arma::uvec good = arma::find_finite(y);
  EXPECT_LT(arma::abs(y(good) - 2.0).max(), 1e-12);
}

TEST(FilterKernel, KernelLongerThanSignalFailsWithItsCode) {
  // 149 taps at 128 Hz with a 1 Hz cutoff.
  const arma::vec x(148, arma::fill::ones);
  const qumo::Message m = qumo::testing::ThrownMessage([&] { qumo::FilterKernel(x, 128, 1); });
  EXPECT_EQ(m.code, qumo::KERNEL_FILTER_CUTOFF_FREQUENCY_TOO_LOW);
  // Both durations print alike although the kernel is one sample longer: 149 / 128 = 1.164 and 148
  // / 128 = 1.156 both round to 1.16.
  EXPECT_EQ(m.specificMessage, "Filter duration (1.16 s) is longer than the signal duration (1.16 s).");
  EXPECT_EQ(m.origination, "qumo::FilterKernel(const arma::vec &x, double sampleRate, double cutoffFrequency)");
  EXPECT_EQ(qumo::testing::ThrownMessage([] { qumo::FilterKernel(arma::vec(), 128, 1); }).code,
            qumo::KERNEL_FILTER_CUTOFF_FREQUENCY_TOO_LOW);
}

TEST(FilterKernel, DesignFailuresAreLoggedButTooShortSignalsAreNot) {
  // Has to exist before the calls whose log output it checks. ThrownMessage catches the errors
  // here, and its result is not needed.
  qumo::testing::LogCapture log(8);
  qumo::testing::ThrownMessage([] { qumo::FilterKernel(arma::vec(10, arma::fill::ones), 128, 1); });
  // Checked before the second call, so that only the short signal's failure can have added text.
  EXPECT_FALSE(log.Contains("KERNEL_FILTER_CUTOFF_FREQUENCY_TOO_LOW"));
  qumo::testing::ThrownMessage([] { qumo::FilterKernel(arma::vec(10, arma::fill::ones), 128, 64); });
  EXPECT_TRUE(log.Contains("Cutoff frequency too close to half of the sampling rate."));
}

TEST(FilterKernel, KernelAsLongAsSignalIsRejected) {
  const arma::vec x(149, arma::fill::ones);
  const qumo::Message m = qumo::testing::ThrownMessage([&] { qumo::FilterKernel(x, 128, 1); });
  // Equal length has a code of its own: at 149 taps, up to 148 samples give the cutoff code, 149
  // give this one and 150 are filtered.
  EXPECT_EQ(m.code, qumo::INVALID_ARGUMENT);
  EXPECT_NE(m.specificMessage.find("as long as the signal"), std::string::npos);
  // One sample more is filtered.
  const arma::vec y = qumo::FilterKernel(arma::vec(150, arma::fill::ones), 128, 1);
  EXPECT_TRUE(y.is_finite());
  EXPECT_LT(arma::abs(y - 1.0).max(), 1e-12);
}

TEST(FilterKernel, MatrixFiltersEachColumnAlone) {
  const arma::vec x = KernelFilterReference()["x"];
  arma::mat X(x.n_elem, 3);
  X.col(0) = x;
  // Three different columns, so that a mixed-up or carried-over column would show.
  X.col(1) = arma::flipud(x);
  X.col(2).fill(2.0);
  const arma::mat Y = qumo::FilterKernel(X, 128.0, 5.0);
  ASSERT_EQ(Y.n_rows, X.n_rows);
  ASSERT_EQ(Y.n_cols, X.n_cols);
  for (arma::uword c = 0; c < X.n_cols; ++c) {
    EXPECT_TRUE(arma::approx_equal(Y.col(c), qumo::FilterKernel(arma::vec(X.col(c)), 128.0, 5.0), "absdiff", 0.0));
  }
  EXPECT_TRUE(Y.is_finite());
  ExpectNear(Y.col(0), KernelFilterReference()["filtered"].col(0), 1e-12);

  // No columns: nothing to design, nothing to fail.
  const arma::mat empty = qumo::FilterKernel(arma::mat(7, 0), 0.0, 0.0);
  EXPECT_EQ(empty.n_rows, 7u);
  EXPECT_EQ(empty.n_cols, 0u);
  // The first failing column ends the call.
  EXPECT_EQ(qumo::testing::ThrownMessage([] { qumo::FilterKernel(arma::mat(10, 2, arma::fill::ones), 128, 1); }).code,
            qumo::KERNEL_FILTER_CUTOFF_FREQUENCY_TOO_LOW);
}

// A block of rows and columns read in place, as a cached signal's view is,
// gives what its copy gives, to the bit.
TEST(FilterKernel, ViewFiltersLikeItsCopy) {
  const arma::vec x = KernelFilterReference()["x"];
  arma::mat wide(x.n_elem, 4);
  wide.col(0).fill(-1.0);
  wide.col(1) = x;
  wide.col(2) = arma::flipud(x);
  wide.col(3) = arma::square(x);
  // Drops seven rows above and three below, so consecutive view columns lie ten values further
  // apart in memory than the view is high. Code that reads the view as one unbroken block would
  // pick up wrong samples.
  const arma::subview<double> view = wide.submat(7, 1, x.n_elem - 4, 3);
  const arma::mat Y = qumo::FilterKernel(view, 128.0, 5.0);
  EXPECT_TRUE(arma::approx_equal(Y, qumo::FilterKernel(arma::mat(view), 128.0, 5.0), "absdiff", 0.0));
  arma::vec y(view.n_rows);
  // Column 1 of the view is column 2 of wide, starting at row 7. The caller provides an output
  // buffer of as many values as there are input samples.
  qumo::FilterKernelInto(view.colptr(1), view.n_rows, 128.0, 5.0, y.memptr());
  EXPECT_TRUE(arma::approx_equal(y, Y.col(1), "absdiff", 0.0));

  const arma::subview<double> shortView = wide.submat(0, 1, 9, 2);
  EXPECT_EQ(qumo::testing::ThrownMessage([&] { qumo::FilterKernel(shortView, 128, 1); }).code,
            qumo::KERNEL_FILTER_CUTOFF_FREQUENCY_TOO_LOW);
}

TEST(DesignKernelSmoother, QuarticKernelRisesToItsLastElement) {
  // 100 Hz for 0.1 s spans ten steps, hence 11 weights.
  const arma::vec w = qumo::DesignKernelSmoother(100, 0.1);
  ASSERT_EQ(w.n_elem, 11u);
  EXPECT_NEAR(arma::accu(w), 1.0, 1e-14);
  EXPECT_TRUE(arma::all(arma::diff(w) > 0));
  // t_i = (i - 11) / 13, w_i proportional to (1 - t_i^2)^2.
  const double first = std::pow(1.0 - std::pow(11.0 / 13.0, 2), 2);
  const double last = std::pow(1.0 - std::pow(1.0 / 13.0, 2), 2);
  // The ratio cancels the scaling to unit sum, leaving (48 / 169)^2 / (168 / 169)^2, about 0.0816.
  EXPECT_NEAR(w[0] / w[10], first / last, 1e-14);
}

TEST(DesignKernelSmoother, RejectsNonPositiveArguments) {
  struct Bad {
    double rate;
    double duration;
    qumo::MessageCode code;
  };
  // The last case is positive but covers only 1.5 samples, and it fails with a different code.
  const Bad cases[] = {{100, 0, qumo::INVALID_ARGUMENT},
                       {100, -1, qumo::INVALID_ARGUMENT},
                       {0, 1, qumo::INVALID_ARGUMENT},
                       {100, 0.015, qumo::INVALID_OBJECT}};
  for (const Bad& c : cases) {
    const qumo::Message m = qumo::testing::ThrownMessage([&] { qumo::DesignKernelSmoother(c.rate, c.duration); });
    EXPECT_EQ(m.code, c.code) << c.rate << " " << c.duration;
    EXPECT_EQ(m.origination, "arma::vec qumo::DesignKernelSmoother(double sampleRate, double duration)");
  }
}

TEST(RemoveMeanAndDrift, RemovesTheMeanAndOptionallyTheKernelLowPass) {
  arma::mat X(600, 2);
  for (arma::uword i = 0; i < X.n_rows; ++i) {
    // Offset, slow wave and ramp in one column, a faster wave in the other, so each needs its own
    // mean and drift.
    X(i, 0) = 3.0 + std::sin(0.05 * i) + 0.01 * i;
    X(i, 1) = -1.0 + std::cos(0.4 * i);
  }
  const arma::mat meanOnly = qumo::RemoveMeanAndDrift(X, 128.0, 0.5, false);
  ExpectNear(meanOnly, arma::mat(X.each_row() - arma::mean(X, 0)), 1e-12);
  const arma::mat highPassed = qumo::RemoveMeanAndDrift(X, 128.0, 0.5, true);
  // The low-pass runs on the data after the mean is removed, and its output is then subtracted.
  ExpectNear(highPassed, arma::mat(meanOnly - qumo::FilterKernel(meanOnly, 128.0, 0.5)), 1e-12);
  EXPECT_TRUE(qumo::RemoveMeanAndDrift(arma::mat(), 128.0, 0.5, true).is_empty());
}

}  // namespace
