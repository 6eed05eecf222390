/*
 * Checks the resampling routines in three ways: against reference columns computed elsewhere,
 * against small cases worked out by hand, and against each other, where two routes must agree. The
 * reference columns come from one file through a shared helper, while the other signals are built
 * inside the tests. Where a routine reads a matrix view in place, the same samples copied out must
 * give identical values, so those comparisons use a tolerance of zero. Refused arguments are
 * checked by the code of the message thrown and, for some calls, by the function signature it
 * carries.
 */
#include "numeric/resample.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "hdf/hdf_file.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/reference_matrices.h"
#include "support/temp_directory.h"
#include "support/thrown_message.h"

namespace {

using qumo::testing::ExpectNear;
using qumo::testing::ThrownMessage;

// A column of the reference file.
arma::vec ResampleReference(const std::string& name) {
  // Loaded at the first request and then shared by the tests here; the column itself is returned
  // by value.
  static const qumo::testing::ReferenceMatrices reference("numeric/reference/resample.txt");
  return reference[name];
}

using qumo::testing::kNaN;

TEST(Resampling, LinearInterpolateWalksForwardOnly) {
  const arma::vec positions{0, 1, 2};
  const arma::vec values{0, 10, 20};
  // The query -0.5 lies before the table and gives NaN without ending the walk, as 0 and 0.5 still
  // get 0 and 5. The last position, 2, counts as inside. After 2.5 has run past the end, 1 gets
  // NaN although the table covers it, so queries must ascend.
  ExpectNear(qumo::LinearInterpolate(values, positions, arma::vec{-0.5, 0, 0.5, 2, 2.5, 1}),
             arma::vec{kNaN, 0, 5, 20, kNaN, kNaN}, 0.0);
  // A NaN query ends the walk.
  ExpectNear(qumo::LinearInterpolate(values, positions, arma::vec{0.25, kNaN, 1.5}), arma::vec{2.5, kNaN, kNaN}, 0.0);
  // Uneven spacing.
  ExpectNear(qumo::LinearInterpolate(arma::vec{1, 3, 7}, arma::vec{0, 0.5, 2.5}, arma::vec{0.25, 1.5, 2.5}),
             arma::vec{2, 5, 7}, 0.0);
}

// One point makes no interval, so even a query exactly on its position gives NaN, as does an empty
// table. Unequal lengths, here three values for two positions, throw instead.
TEST(Resampling, LinearInterpolateDegenerateTables) {
  ExpectNear(qumo::LinearInterpolate(arma::vec{4}, arma::vec{0}, arma::vec{0, 1}), arma::vec{kNaN, kNaN}, 0.0);
  ExpectNear(qumo::LinearInterpolate(arma::vec(), arma::vec(), arma::vec{0}), arma::vec{kNaN}, 0.0);
  EXPECT_EQ(ThrownMessage([] {
              qumo::LinearInterpolate(arma::vec{1, 2, 3}, arma::vec{0, 1}, arma::vec{0.5});
            }).code,
            qumo::INVALID_ARGUMENT);
}

TEST(Resampling, LinearResamplingMatchesNumpyInterp) {
  // The helper returns a temporary; binding it to a const reference keeps it alive until the test
  // ends.
  const arma::vec& x = ResampleReference("x");
  ExpectNear(qumo::ResampleLinear(x, 100, 40), ResampleReference("linear_100_40"), 1e-13);
  ExpectNear(qumo::ResampleLinear(x, 40, 120), ResampleReference("linear_40_120"), 1e-13);
  ExpectNear(qumo::ResampleLinear(x, 128, 30), ResampleReference("linear_128_30"), 1e-13);
}

// Eleven samples span ten steps. Halving the rate reads at every second index, giving 10 / 2 + 1 =
// 6 values; doubling reads at half steps, giving 10 / 0.5 + 1 = 21 values that rise by 1.5. The
// last sample is reached both times.
TEST(Resampling, LinearResamplingHalvesAndDoubles) {
  const arma::vec x = arma::regspace(0, 10) * 3.0;
  ExpectNear(qumo::ResampleLinear(x, 100, 50), arma::vec{0, 6, 12, 18, 24, 30}, 1e-12);
  const arma::vec doubled = qumo::ResampleLinear(x, 100, 200);
  ExpectNear(doubled, arma::regspace(0, 20) * 1.5, 1e-12);
  EXPECT_EQ(ThrownMessage([] { qumo::ResampleLinear(arma::vec(), 100, 50); }).code, qumo::INVALID_ARGUMENT);
  EXPECT_EQ(ThrownMessage([&] { qumo::ResampleLinear(x, 100, 0); }).code, qumo::INVALID_ARGUMENT);
  EXPECT_EQ(ThrownMessage([&] { qumo::ResampleLinear(x, -100, 50); }).code, qumo::INVALID_ARGUMENT);
}

TEST(Resampling, ZeroStuffingMatchesReimplementation) {
  const arma::vec& x = ResampleReference("x");
  struct Case {
    int u;
    int d;
    arma::uword length;
  };
  // The 300 samples of x give 300 * u / d outputs without remainder, for instance 300 * 2 / 3 =
  // 200.
  for (const Case& c : {Case{2, 3, 200}, Case{1, 4, 75}, Case{3, 1, 900}, Case{5, 2, 750}}) {
    SCOPED_TRACE(std::to_string(c.u) + "/" + std::to_string(c.d));
    const arma::vec y = qumo::Resample(x, c.u, c.d);
    EXPECT_EQ(y.n_elem, c.length);
    ExpectNear(y, ResampleReference("stuff_" + std::to_string(c.u) + "_" + std::to_string(c.d)), 1e-10);
  }
}

TEST(Resampling, ZeroStuffingLengthsAndChecks) {
  const arma::vec x = arma::linspace(0, 1, 100);
  // With a remainder the length depends on where the kept samples start: 200 stuffed samples kept
  // at 1, 4, ..., 199 make 67.
  EXPECT_EQ(qumo::Resample(x, 2, 3).n_elem, 67u);
  EXPECT_EQ(qumo::Resample(x, 1, 4).n_elem, 25u);
  EXPECT_EQ(qumo::Resample(x, 3, 1).n_elem, 300u);
  // Equal factors must return the signal untouched, hence no tolerance.
  ExpectNear(qumo::Resample(x, 3, 3), x, 0.0);
  // The thrown message carries the full signature, so changing the parameters of Resample means
  // changing this text too.
  const std::string origination = "arma::vec qumo::Resample(const arma::vec &x, int iUpsample, int iDownsample)";
  const qumo::Message up = ThrownMessage([&] { qumo::Resample(x, 0, 2); });
  EXPECT_EQ(up.code, qumo::INVALID_ARGUMENT);
  EXPECT_EQ(up.origination, origination);
  EXPECT_EQ(ThrownMessage([&] { qumo::Resample(x, 2, -1); }).code, qumo::INVALID_ARGUMENT);
  // One sample cannot give an output at index 1 of a down-sampling by 4.
  const qumo::Message shortSignal = ThrownMessage([] { qumo::Resample(arma::vec{1.0}, 1, 4); });
  // A signal that is too short is reported as INVALID_OBJECT, while an empty one below is
  // INVALID_ARGUMENT.
  EXPECT_EQ(shortSignal.code, qumo::INVALID_OBJECT);
  EXPECT_EQ(shortSignal.origination, origination);
  EXPECT_EQ(ThrownMessage([] { qumo::Resample(arma::vec(), 2, 1); }).code, qumo::INVALID_ARGUMENT);
}

TEST(Resampling, ZeroStuffingMatrixResamplesEachColumn) {
  const arma::vec& x = ResampleReference("x");
  // The second column is the negated first, so mixing up the columns or carrying samples from one
  // into the other would show.
  const arma::mat X = arma::join_rows(x, -x);
  const arma::mat Y = qumo::Resample(X, 2, 3);
  ASSERT_EQ(Y.n_rows, 200u);
  ASSERT_EQ(Y.n_cols, 2u);
  ExpectNear(Y.col(0), ResampleReference("stuff_2_3"), 1e-10);
  ExpectNear(Y.col(1), -ResampleReference("stuff_2_3"), 1e-10);
}

TEST(Resampling, ZeroStuffingOfAMatrixColumnEqualsThatOfItsCopy) {
  arma::mat x(700, 3);
  for (arma::uword i = 0; i < x.n_rows; ++i) {
    for (arma::uword c = 0; c < 3; ++c) x(i, c) = std::sin(0.013 * (c + 1) * i) + 0.001 * i;
  }
  // The view starts at row 40 and holds 620 of the 700 rows, so code that ignored the view's
  // offset or length would read other samples than the copy holds.
  const arma::subview<double> rows = x.rows(40, 659);
  for (const auto& factors : {std::pair<int, int>{1, 4}, {3, 2}, {2, 1}, {5, 5}}) {
    for (arma::uword c = 0; c < 3; ++c) {
      EXPECT_TRUE(arma::approx_equal(qumo::Resample(rows.col(c), factors.first, factors.second),
                                     qumo::Resample(arma::vec(rows.col(c)), factors.first, factors.second), "absdiff",
                                     0.0))
          << factors.first << "/" << factors.second << " column " << c;
    }
  }
}

// The low-pass at the kept samples only, read in place from a matrix column:
// scipy's strided convolution with renormalised edges, and Resample's values
// (which convolve the whole signal by FFT) up to rounding.
TEST(Resampling, DecimationMatchesScipyUpfirdn) {
  const arma::vec& x = ResampleReference("long_x");
  // Rows of a larger matrix, as a recording's segment is read.
  arma::mat X(x.n_elem + 10, 2, arma::fill::value(50.0));
  // Seven rows of 50 stay above the segment and three below, so a read beyond its ends shifts the
  // edge outputs visibly. Column 0 holds -x, so reading the wrong column flips the sign.
  X.submat(7, 0, x.n_elem + 6, 0) = -x;
  X.submat(7, 1, x.n_elem + 6, 1) = x;
  const arma::subview<double> segment = X.rows(7, x.n_elem + 6);
  for (int d : {2, 3, 4, 5}) {
    SCOPED_TRACE(d);
    const arma::vec y = qumo::Decimate(segment.col(1), d);
    ExpectNear(y, ResampleReference("decimate_" + std::to_string(d)), 1e-12);
    ExpectNear(y, qumo::Resample(x, 1, d), 1e-12);
  }
  // A record shorter than the default filter: the filter spans half of it.
  const arma::vec& shortX = ResampleReference("x");
  // Decimate takes a matrix column view, so the vector is first copied into a one-column matrix.
  const arma::mat shortColumn(shortX);
  ExpectNear(qumo::Decimate(shortColumn.col(0), 4), ResampleReference("decimate_short_4"), 1e-12);
}

TEST(Resampling, DecimationChecksLikeResampling) {
  const arma::mat x = arma::linspace(0, 1, 100);
  // Samples 1, 5, ..., 97 are kept, which makes 25.
  EXPECT_EQ(qumo::Decimate(x.col(0), 4).n_elem, 25u);
  EXPECT_EQ(qumo::Decimate(x.col(0), 3).n_elem, 33u);  // samples 1, 4, ..., 97
  ExpectNear(qumo::Decimate(x.col(0), 1), x.col(0), 0.0);
  const std::string origination = "arma::vec qumo::Decimate(const arma::subview_col<double> &x, int iDownsample)";
  const qumo::Message zero = ThrownMessage([&] { qumo::Decimate(x.col(0), 0); });
  EXPECT_EQ(zero.code, qumo::INVALID_ARGUMENT);
  EXPECT_EQ(zero.origination, origination);
  const arma::mat empty(0, 1);
  EXPECT_EQ(ThrownMessage([&] { qumo::Decimate(empty.col(0), 2); }).code, qumo::INVALID_ARGUMENT);
  // One sample cannot give an output at index 1 of a down-sampling by 4.
  const arma::mat one(1, 1, arma::fill::ones);
  const qumo::Message shortSignal = ThrownMessage([&] { qumo::Decimate(one.col(0), 4); });
  EXPECT_EQ(shortSignal.code, qumo::INVALID_OBJECT);
  EXPECT_EQ(shortSignal.origination, origination);
  // Down-sampling by 2 starts at index 0, unlike by 3 or 4, which start at 1, so a single sample
  // is enough here.
  ExpectNear(qumo::Decimate(one.col(0), 2), arma::vec{1.0}, 0.0);
}

TEST(Resampling, PolyphaseMatchesScipyResamplePoly) {
  const arma::vec& x = ResampleReference("x");
  // Covers factors with a common divisor (4/2 is 2/1, 30/128 is 15/64, 128/100 is 32/25), pure up-
  // and down-sampling, and 2/3, which cannot be reduced.
  const int cases[][2] = {{4, 2}, {3, 1}, {1, 3}, {30, 128}, {128, 100}, {2, 3}};
  for (const auto& c : cases) {
    const std::string name = std::to_string(c[0]) + "_" + std::to_string(c[1]);
    SCOPED_TRACE(name);
    const arma::mat y = qumo::ResamplePolyphase(arma::mat(x), c[0], c[1], nullptr, "/resample");
    ASSERT_EQ(y.n_cols, 1u);
    ExpectNear(y.col(0), ResampleReference("poly_" + name), 1e-10);
  }
}

TEST(Resampling, PolyphaseKeepsConstantsAtTheEdges) {
  // Factors (4, 2): u = 2, d = 1, 41 taps, 21 per phase; 20 samples suffice.
  const arma::mat c(20, 2, arma::fill::value(3.5));
  const arma::mat y = qumo::ResamplePolyphase(c, 4, 2, nullptr, "/r");
  ASSERT_EQ(y.n_rows, 40u);
  ASSERT_EQ(y.n_cols, 2u);
  // Checked separately because max() below passes over NaN.
  EXPECT_TRUE(y.is_finite());
  // Allows a deviation of 0.0035 from 3.5 at every output, the first and last rows included, where
  // the filter reaches past the signal.
  EXPECT_LT(arma::abs(y - 3.5).max(), 3.5 * 1e-3);
  // One row fewer than the 20 that suffice must be refused.
  const qumo::Message tooShort =
      ThrownMessage([] { qumo::ResamplePolyphase(arma::mat(19, 1, arma::fill::ones), 4, 2, nullptr, "/r"); });
  EXPECT_EQ(tooShort.code, qumo::INVALID_ARGUMENT);
}

TEST(Resampling, PolyphaseRejectsBadFactorsAndEmptySignals) {
  const arma::mat x(50, 1, arma::fill::ones);
  EXPECT_EQ(ThrownMessage([&] { qumo::ResamplePolyphase(x, 0, 2, nullptr, "/r"); }).code, qumo::INVALID_ARGUMENT);
  EXPECT_EQ(ThrownMessage([&] { qumo::ResamplePolyphase(x, 3, -2, nullptr, "/r"); }).code, qumo::INVALID_ARGUMENT);
  EXPECT_EQ(ThrownMessage([] { qumo::ResamplePolyphase(arma::mat(0, 1), 3, 2, nullptr, "/r"); }).code,
            qumo::INVALID_ARGUMENT);
}

// The resampling makes its grids as it goes; they must be the very grids of
// interpolating at arma::linspace over arma::regspace.
TEST(Resampling, LinearResamplingEqualsInterpolationOnTheHeldGrids) {
  arma::vec x(1001);
  for (arma::uword i = 0; i < x.n_elem; ++i) x(i) = std::sin(0.05 * i) + 0.001 * i;
  const double rates[][2] = {{128.0, 40.0}, {100.0, 40.0}, {40.0, 128.0}, {102.4, 128.0}, {128.0, 128.0}};
  for (const auto& rate : rates) {
    SCOPED_TRACE(std::to_string(rate[0]) + " Hz to " + std::to_string(rate[1]) + " Hz");
    const double r = rate[0] / rate[1];
    // Number of outputs whose position does not pass the last sample. From 128 to 40 Hz, r is 3.2
    // and 1000 / 3.2 + 1 = 313.5 gives 313 outputs, the last at 312 * 3.2 = 998.4, inside the
    // final index 1000.
    const double m = std::floor((x.n_elem - 1.0) / r + 1.0);
    const arma::vec expected = qumo::LinearInterpolate(x, arma::regspace(0.0, x.n_elem - 1.0),
                                                       arma::linspace(0.0, (m - 1.0) * r, static_cast<arma::uword>(m)));
    // With zero tolerance, even a different order of rounding in the grid positions would fail.
    EXPECT_TRUE(arma::approx_equal(qumo::ResampleLinear(x, rate[0], rate[1]), expected, "absdiff", 0.0));
  }
  // A single sample is a one-point table, so its only output is NaN rather than the sample or an
  // exception.
  EXPECT_TRUE(qumo::ResampleLinear(arma::vec{2.0}, 128.0, 40.0).has_nan());
}

// Read in place, a signal must resample to exactly what its copy gives.
TEST(Resampling, PolyphaseOfAViewEqualsThatOfItsCopy) {
  arma::mat x(700, 3);
  for (arma::uword i = 0; i < x.n_rows; ++i) {
    for (arma::uword c = 0; c < 3; ++c) x(i, c) = std::sin(0.013 * (c + 1) * i) + 0.1 * c;
  }
  // One net decrease in rate, one increase, and equal factors, which return the input.
  const int factors[][2] = {{25, 32}, {5, 4}, {3, 3}};
  for (const auto& f : factors) {
    SCOPED_TRACE(std::to_string(f[0]) + "/" + std::to_string(f[1]));
    const arma::subview<double> rows = x.rows(40, 659);
    EXPECT_TRUE(arma::approx_equal(qumo::ResamplePolyphase(rows, f[0], f[1]),
                                   qumo::ResamplePolyphase(arma::mat(rows), f[0], f[1], nullptr, ""), "absdiff", 0.0));
    // A single column view is passed as well as the block of three columns.
    EXPECT_TRUE(arma::approx_equal(qumo::ResamplePolyphase(rows.col(2), f[0], f[1]),
                                   qumo::ResamplePolyphase(arma::mat(rows.col(2)), f[0], f[1], nullptr, ""), "absdiff",
                                   0.0));
  }
}

TEST(Resampling, PolyphaseWritesItsIntermediatesOnlyWithAFile) {
  qumo::testing::TempDirectory folder;
  const std::string path = folder.File("details.h5");
  const arma::vec& x = ResampleReference("x");
  const arma::mat X = arma::join_rows(x, 2.0 * x);
  arma::mat y;
  {
    // The inner scope releases this handle before the file is opened again for reading; y is
    // declared outside so that it can be compared with what was written.
    std::shared_ptr<H5::H5File> file = qumo::hdf::H5OpenFile(path, H5F_ACC_TRUNC);
    // Equal factors: the input back, nothing written.
    const arma::mat same = qumo::ResamplePolyphase(X, 5, 5, file, "/Same");
    EXPECT_TRUE(arma::approx_equal(same, X, "absdiff", 0.0));
    y = qumo::ResamplePolyphase(X, 4, 2, file, "/Intermediate/Resample");
  }
  const H5::H5File file = qumo::testing::OpenForReading(path);
  // A lone "Intermediate" group shows that the call with equal factors left no "/Same" behind.
  EXPECT_EQ(qumo::testing::GroupMembers(file, "/"), std::vector<std::string>{"Intermediate"});
  const std::string prefix = "/Intermediate/Resample";
  // The 41 taps are padded to 42, a multiple of the reduced up factor 2, so that they fill the 21
  // by 2 table H evenly; npad records the one added zero.
  EXPECT_EQ(qumo::testing::DataSetDims(file, prefix + "/h"), std::vector<hsize_t>{42});
  EXPECT_EQ(qumo::testing::DataSetDims(file, prefix + "/H"), (std::vector<hsize_t>{21, 2}));
  // 300 samples at 4/2 give 600 rows, one column per signal.
  EXPECT_EQ(qumo::testing::DataSetDims(file, prefix + "/y"), (std::vector<hsize_t>{600, 2}));
  EXPECT_EQ(qumo::testing::DataSetDims(file, prefix + "/x"), (std::vector<hsize_t>{300, 2}));
  EXPECT_EQ(qumo::testing::AttributeDouble(file, prefix, "npad"), 1.0);
  // Taps: the design times the reduced up factor, then one zero of padding.
  const std::vector<double> h = qumo::testing::DataSetDoubles(file, prefix + "/h");
  ExpectNear(arma::vec(std::vector<double>(h.begin(), h.begin() + 41)), 2.0 * ResampleReference("poly_taps_4_2"),
             1e-12);
  EXPECT_EQ(h[41], 0.0);
  // Row-major output: row 0 holds both columns of output 0.
  const std::vector<double> written = qumo::testing::DataSetDoubles(file, prefix + "/y");
  EXPECT_DOUBLE_EQ(written[0], y(0, 0));
  EXPECT_DOUBLE_EQ(written[1], y(0, 1));
  // Output 599 of column 1 sits at 2 * 599 + 1 = 1199, the last of the 1200 values. Armadillo
  // stores by column, so a plain memory dump of y would put other values at these places.
  EXPECT_DOUBLE_EQ(written[2 * 599 + 1], y(599, 1));
}

}  // namespace
