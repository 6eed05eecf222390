// Per-segment spectrogram features against the numpy reference and the edge
// cases of the peak ratios.
#include "upper_limb/spectrogram_features.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/message.h"
#include "support/expect_near.h"
#include "support/reference_matrices.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

// Checks the reduction of a power density matrix, with one row per frequency and one column per
// segment, to one value per segment and feature. The first test compares with stored results; the
// others use small matrices whose outcome can be worked out by hand. The two bands are shared by
// the tests and overlap from 1 to 2.5 Hz, so their power portions need not add up to 1.
const FrequencyBand kFeatureLowBand{0.1, 2.5};
const FrequencyBand kFeatureMidBand{1.0, 15.0};

TEST(SpectrogramFeatures, MatchTheNumpyReference) {
  const testing::ReferenceMatrices reference("upper_limb/reference/spectrogram_features.txt");
  const SpectrogramFeatures features =
      ReduceSpectrogram(reference["density"], reference["frequencies"], kFeatureLowBand, kFeatureMidBand);
  const std::pair<const char*, const arma::vec*> fields[] = {
      {"rms", &features.rms},
      {"rmsLowRange", &features.rmsLowRange},
      {"powerPortionLowRange", &features.powerPortionLowRange},
      {"rmsMidRange", &features.rmsMidRange},
      {"powerPortionMidRange", &features.powerPortionMidRange},
      {"peakFrequency", &features.peakFrequency},
      {"peakToSubharmonicRatio", &features.peakToSubharmonicRatio},
      {"peakToAverageRatio", &features.peakToAverageRatio}};
  for (const auto& [name, field] : fields) {
    SCOPED_TRACE(name);
    testing::ExpectNear(arma::mat(*field), reference[name], 1e-12);
  }
}

// A flat spectrum of 1 with a peak of 16 in one bin: the ratios compare the
// peak with the subharmonic bin and with bin 0.
struct PeakCase {
  const char* name;
  arma::uword peak;
  double subharmonicRatio;
  double averageRatio;
};

TEST(SpectrogramFeatures, PeakRatiosAtTheEdgesOfTheGrid) {
  const arma::uword nF = 9;
  const arma::vec f = arma::regspace<arma::vec>(0.0, 8.0) * 0.5;
  // The peak holds 16 times the power of the other bins, yet the ratio is 4, so the ratios are of
  // square roots. The subharmonic bin is the peak's index plus half of it, rounded down: 4 + 2 =
  // 6. For the last bin that gives 8 + 4 = 12, off the grid, so bin 8 is used and the peak is
  // compared with itself.
  const PeakCase cases[] = {
      {"bin 0: both ratios compare the peak with itself", 0, 1.0, 1.0},
      {"bin 1: the subharmonic bin is 1 + 0", 1, 1.0, 4.0},
      {"bin 4: the subharmonic bin is 6", 4, 4.0, 4.0},
      {"last bin: the subharmonic bin is capped at the last", nF - 1, 1.0, 4.0},
  };
  for (const PeakCase& c : cases) {
    SCOPED_TRACE(c.name);
    arma::mat density = arma::ones<arma::mat>(nF, 1);
    density(c.peak, 0) = 16.0;
    const SpectrogramFeatures features = ReduceSpectrogram(density, f, kFeatureLowBand, kFeatureMidBand);
    EXPECT_DOUBLE_EQ(features.peakFrequency[0], f[c.peak]);
    EXPECT_DOUBLE_EQ(features.peakToSubharmonicRatio[0], c.subharmonicRatio);
    EXPECT_DOUBLE_EQ(features.peakToAverageRatio[0], c.averageRatio);
    // Eight bins of 1 and one of 16 give sqrt(24 / 9), about 1.633, wherever the peak lies.
    EXPECT_DOUBLE_EQ(features.rms[0], std::sqrt((nF - 1 + 16.0) / nF));
  }
}

TEST(SpectrogramFeatures, BandRmsIsDividedByTheCountOfAllBins) {
  // Bins at 0, 0.5, ..., 4 Hz: the low band holds 0.5 to 2.5 Hz (5 bins), the
  // mid band 1 to 4 Hz (7 bins).
  const arma::vec f = arma::regspace<arma::vec>(0.0, 8.0) * 0.5;
  const arma::mat density = arma::ones<arma::mat>(9, 2);
  const SpectrogramFeatures features = ReduceSpectrogram(density, f, kFeatureLowBand, kFeatureMidBand);
  for (arma::uword w = 0; w < 2; ++w) {
    // Dividing by the 5 bins of the band would give 1; dividing by all 9 gives sqrt(5 / 9), about
    // 0.745.
    EXPECT_DOUBLE_EQ(features.rmsLowRange[w], std::sqrt(5.0 / 9.0));
    EXPECT_DOUBLE_EQ(features.powerPortionLowRange[w], 5.0 / 9.0);
    EXPECT_DOUBLE_EQ(features.rmsMidRange[w], std::sqrt(7.0 / 9.0));
    EXPECT_DOUBLE_EQ(features.powerPortionMidRange[w], 7.0 / 9.0);
  }
}

TEST(SpectrogramFeatures, ZeroPowerGivesNotANumberInsteadOfAFailure) {
  const arma::vec f = arma::regspace<arma::vec>(0.0, 4.0);
  const SpectrogramFeatures features =
      ReduceSpectrogram(arma::zeros<arma::mat>(5, 1), f, kFeatureLowBand, kFeatureMidBand);
  EXPECT_EQ(features.rms[0], 0.0);
  // With no power the portion is 0 / 0. Not-a-number is unequal even to itself, so EXPECT_EQ could
  // not check it.
  EXPECT_TRUE(std::isnan(features.powerPortionLowRange[0]));
  EXPECT_TRUE(std::isnan(features.peakToAverageRatio[0]));
}

TEST(SpectrogramFeatures, FrequenciesMustMatchTheRows) {
  EXPECT_EQ(testing::ThrownMessage([] {
              ReduceSpectrogram(arma::ones<arma::mat>(5, 1), arma::zeros<arma::vec>(4), kFeatureLowBand,
                                kFeatureMidBand);
            }).code,
            INVALID_ARGUMENT);
}

}  // namespace
}  // namespace qumo
