// The bump search in one spectrum against an independent numpy
// re-implementation (reference/make_spectral_bumps.py), on random smooth
// spectra and on the edge cases: a wide cap stopped short of 1.8 Hz, a
// peak too narrow, a flat top, a peak at the bottom of the grid.
#include "upper_limb/spectral_bump_search.h"

#include <gtest/gtest.h>

#include <armadillo>
#include <string>
#include <vector>

#include "support/expect_near.h"
#include "support/reference_matrices.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

// Runs the bump search on stored spectra and compares the outcome with stored results, then checks
// single rules on stored cases and on spectra built in place. SearchCase turns a case name into
// the search's arguments, and AsRows turns the bumps into a matrix that can be compared with the
// table under the same case prefix. The reference file is read once, at first use, and shared by
// the tests after that.
const testing::ReferenceMatrices& BumpReference() {
  static const testing::ReferenceMatrices reference{"upper_limb/reference/spectral_bumps.txt"};
  return reference;
}

// The limits table holds, in order, the lowest and highest bin of the search, the bin width in Hz,
// and the least and greatest bump width in Hz. All are stored as doubles, so the two bin numbers
// are cast back. Bin k lies at k times the bin width.
std::vector<SpectralBump> SearchCase(const std::string& name) {
  const testing::ReferenceMatrices& r = BumpReference();
  const arma::vec searched = r[name + "_searched"];
  const arma::vec limits = r[name + "_limits"];
  const arma::vec f = arma::regspace<arma::vec>(0.0, searched.n_elem - 1.0) * limits[2];
  return SearchSpectralBumps(
      searched, arma::vec(r[name + "_first"]), arma::vec(r[name + "_second"]), f, limits[2],
      {static_cast<arma::uword>(limits[0]), static_cast<arma::uword>(limits[1]), limits[3], limits[4]});
}

// The column order must stay that of the reference tables, since the comparison goes by position.
arma::mat AsRows(const std::vector<SpectralBump>& bumps) {
  arma::mat rows(bumps.size(), 6);
  for (arma::uword b = 0; b < bumps.size(); ++b) {
    rows.row(b) = arma::rowvec{static_cast<double>(bumps[b].peak),
                               static_cast<double>(bumps[b].left),
                               static_cast<double>(bumps[b].right),
                               bumps[b].width,
                               bumps[b].powerFirst,
                               bumps[b].powerSecond};
  }
  return rows;
}

class SpectralBumpReference : public ::testing::TestWithParam<std::string> {};

TEST_P(SpectralBumpReference, FindsTheSameBumpsAsTheReference) {
  const arma::mat expected = BumpReference()[GetParam() + "_bumps"];
  const arma::mat actual = AsRows(SearchCase(GetParam()));
  ASSERT_EQ(actual.n_rows, expected.n_rows);
  if (!expected.is_empty()) {
    testing::ExpectNear(actual, expected, 1e-12);
  }
}

INSTANTIATE_TEST_SUITE_P(Spectra, SpectralBumpReference,
                         ::testing::Values("random00", "random01", "random02", "random03", "random04", "random05",
                                           "random06", "random07", "random08", "random09", "random10", "random11",
                                           "wide_cap", "narrow", "flat_top", "near_zero"));

TEST(SpectralBumpSearch, AWideCapStopsAtTheLastSpanNarrowerThanTheMaximum) {
  const std::vector<SpectralBump> bumps = SearchCase("wide_cap");
  ASSERT_EQ(bumps.size(), 1u);
  // At 32 bins per Hz, 1.8 Hz is 57.6 bins. The edges therefore lie at most 57 bins apart, 1.78125
  // Hz, while the reported width is the one that reached the maximum.
  EXPECT_GE(bumps[0].width, 1.8);
  // Edges one bin narrower than the width that stopped the widening.
  EXPECT_LT((bumps[0].right - bumps[0].left) / 32.0, 1.8);
}

TEST(SpectralBumpSearch, AFlatTopGivesOneBumpPerBinWithTheSameEdgesAndPowers) {
  const std::vector<SpectralBump> bumps = SearchCase("flat_top");
  ASSERT_EQ(bumps.size(), 3u);
  for (arma::uword b = 0; b < 3; ++b) {
    // The three equal bins 95, 96 and 97 each count as a peak, and their identical bumps are not
    // merged.
    EXPECT_EQ(bumps[b].peak, 95 + b);
    EXPECT_EQ(bumps[b].left, bumps[0].left);
    EXPECT_EQ(bumps[b].right, bumps[0].right);
    EXPECT_EQ(bumps[b].powerFirst, bumps[0].powerFirst);
    // The second spectrum is twice the first over the same bins.
    EXPECT_NEAR(bumps[b].powerSecond, 2.0 * bumps[b].powerFirst, 1e-12);
  }
}

TEST(SpectralBumpSearch, APeakNarrowerThanTheMinimumGivesNoBump) { EXPECT_TRUE(SearchCase("narrow").empty()); }

TEST(SpectralBumpSearch, BinOneIsNoPeakAndBinZeroNeverJoinsABump) {
  // A spectrum falling from bin 1 upwards: bin 1 would be the only peak.
  const arma::vec falling = arma::linspace<arma::vec>(1.0, 0.0, 100);
  arma::vec p = falling;
  // Lowering bin 0 makes bin 1, at about 0.99, higher than both its neighbours. The lower limit
  // passed below is 1, and still no bump may come out.
  p[0] = 0.0;
  const arma::vec f = arma::regspace<arma::vec>(0.0, 99.0) / 32.0;
  EXPECT_TRUE(SearchSpectralBumps(p, p, p, f, 1.0 / 32.0, {1, 98, 0.8, 1.8}).empty());
  const std::vector<SpectralBump> low = SearchCase("near_zero");
  ASSERT_EQ(low.size(), 1u);
  EXPECT_EQ(low[0].left, 1u);
}

TEST(SpectralBumpSearch, ANaNSpectrumGivesANaNPowerAndSpectraOfOtherLengthsAreRefused) {
  const arma::vec f = arma::regspace<arma::vec>(0.0, 199.0) / 32.0;
  arma::vec p = arma::exp(-0.5 * arma::square((f - 3.0) / 0.4));
  arma::vec other = p;
  // Bin 96 is 3 Hz, the top of the curve, so the value lies inside the bump. The searched spectrum
  // stays finite, so the bump is still found and the second power alone is checked for the spoiled
  // value.
  other[96] = arma::datum::nan;
  const std::vector<SpectralBump> bumps = SearchSpectralBumps(p, p, other, f, 1.0 / 32.0, {2, 198, 0.8, 1.8});
  ASSERT_EQ(bumps.size(), 1u);
  EXPECT_TRUE(std::isnan(bumps[0].powerSecond));
  EXPECT_EQ(testing::ThrownMessage([&] {
              SearchSpectralBumps(p, p, arma::vec(p.head(10)), f, 1.0 / 32.0, {2, 198, 0.8, 1.8});
            }).code,
            INVALID_ARGUMENT);
}

}  // namespace
}  // namespace qumo
