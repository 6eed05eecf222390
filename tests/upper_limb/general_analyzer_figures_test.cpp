// The general movement analyser on sensors moved by known rotations and
// translations: per-segment features against their closed forms, in the
// segments that lie inside the movement.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "numeric/kernel_filter.h"
#include "recording/monitor_set.h"
#include "support/analyser_contract.h"
#include "support/motion_simulator_limb_movement.h"
#include "support/seeds.h"
#include "upper_limb/general_analyzer.h"
#include "upper_limb/kernel_response.h"

namespace qumo::testing {
namespace {

// Reducing 128 Hz by a factor of 6 gives about 21.33 Hz. Over 1024 points that makes bins 1/48 Hz
// apart, about 0.0208 Hz, and the one-sided spectrum has 1024 / 2 + 1 = 513 of them. The expected
// figures below rest on these numbers, so they must follow any change to the analyser's reduced
// rate or transform length.
constexpr double kFiguresRate = 128.0;
constexpr double kReducedRate = 128.0 / 6.0;
constexpr double kBinSpacing = kReducedRate / 1024.0;
constexpr double kBins = 513.0;
constexpr double kFiguresRotation = 1.0;      // rad/s
constexpr double kFiguresTranslation = 0.01;  // m

struct MovementCase {
  double rotationFrequency;
  double translationFrequency;
  std::uint64_t seed;
  bool noisy;
};

// Frequencies are written in hundredths of a hertz because a test name cannot hold a decimal
// point: 1.75 and 2.0 Hz with seed 1 and noise give "f175_fB200_seed1_noisy".
std::string MovementCaseName(const ::testing::TestParamInfo<MovementCase>& info) {
  const MovementCase& c = info.param;
  std::string name = "f" + std::to_string(static_cast<int>(c.rotationFrequency * 100)) + "_fB" +
                     std::to_string(static_cast<int>(c.translationFrequency * 100)) + "_seed" + std::to_string(c.seed) +
                     (c.noisy ? "_noisy" : "_clean");
  return name;
}

// Each pair of rotation and translation frequencies runs once clean with seed 1 and once noisy for
// each seed.
std::vector<MovementCase> MovementCases() {
  std::vector<MovementCase> cases;
  const double pairs[][2] = {{1.0, 1.5}, {1.75, 2.0}, {3.0, 3.0}};
  for (const auto& pair : pairs) {
    cases.push_back({pair[0], pair[1], 1, false});
    for (const std::uint64_t seed : Seeds(3)) cases.push_back({pair[0], pair[1], seed, true});
  }
  return cases;
}

// A peak can only be reported at a bin, so expected frequencies are rounded to one. With bins 1/48
// Hz apart, 1.75 Hz is bin 84 and stays 1.75.
double NearestBin(double f) { return std::round(f / kBinSpacing) * kBinSpacing; }

class GeneralAnalyzerFigures : public ::testing::TestWithParam<MovementCase> {};

TEST_P(GeneralAnalyzerFigures, SegmentsInsideTheMovementMatchTheClosedForms) {
  const MovementCase& c = GetParam();
  LimbMovementSettings settings;
  LimbMovement wrist;
  wrist.site = SensorSite::LeftWrist;
  wrist.rotationRate = kFiguresRotation;
  wrist.rotationFrequency = c.rotationFrequency;
  wrist.translation = kFiguresTranslation;
  wrist.translationFrequency = c.translationFrequency;
  settings.sensors = {wrist};
  ContractRun run;
  run.OpenSimulation(SimulateLimbMovement(settings, c.seed, c.noisy), false);
  GeneralAnalyzer analyser(*run.set);
  analyser.SetLocation(monitors::LeftWrist);
  analyser.Analyze();

  const double start = settings.stillBefore;
  const double end = settings.stillBefore + settings.motionDuration;
  // Only segments whose whole 6 s lie inside the movement are compared, since one that reaches
  // into the rest before or after holds less of the sine.
  const double half = 3.0;  // s, half a segment
  // Each drift removal spreads the edges of the movement by half its kernel.
  const double filterMargin = GetKernelFilterDuration(kFiguresRate, 0.5);
  // This is a sine's mean square, half its squared amplitude, divided by twice the bin spacing
  // times the number of bins, and then rooted. For 1 rad/s it is 1 / sqrt(4 * 513 / 48) = 1 /
  // sqrt(42.75), about 0.153.
  const double rotationRms = kFiguresRotation / std::sqrt(4.0 * kBinSpacing * kBins);
  // Removing drift subtracts the kernel's smoothed signal, which leaves one minus its response at
  // the movement's frequency. The factor enters the position figure squared because drift is
  // removed twice on the way from acceleration to position.
  const double response = 1.0 - KernelResponse(kFiguresRate, 0.5, c.translationFrequency);
  const double positionRms = kFiguresTranslation * response * response / std::sqrt(4.0 * kBinSpacing * kBins);
  int rotationSegments = 0;
  int positionSegments = 0;
  for (arma::uword w = 0; w < analyser.spectrogramTimes.n_elem; ++w) {
    const double centre = analyser.spectrogramTimes[w];
    SCOPED_TRACE("segment centred at " + std::to_string(centre) + " s");
    // The rotation rate needs no drift margin, so half a second at each end is enough: centres
    // from start + 3.5 s to end - 3.5 s qualify.
    if (centre - half >= start + 0.5 && centre + half <= end - 0.5) {
      ++rotationSegments;
      EXPECT_NEAR(analyser.rotationRateRMS[w], rotationRms, 0.01 * rotationRms);
      EXPECT_DOUBLE_EQ(analyser.rotationRatePeakFrequency[w], NearestBin(c.rotationFrequency));
      // At 1.75 Hz both portions must be at least 99 percent, which is possible only because the
      // low and middle ranges overlap there. The 3 Hz case below lies outside the low range.
      if (c.rotationFrequency == 1.75) {
        EXPECT_GE(100.0 * analyser.rotationRatePowerPortionLowRange[w], 99.0);
        EXPECT_GE(100.0 * analyser.rotationRatePowerPortionMidRange[w], 99.0);
      }
      if (c.rotationFrequency == 3.0) {
        EXPECT_LE(100.0 * analyser.rotationRatePowerPortionLowRange[w], 1.0);
      }
      if (c.rotationFrequency > 1.5) {
        EXPECT_GT(analyser.rotationRatePeakToSubharmonicRatio[w], 100.0);
      }
    }
    // Position segments keep a full filter duration from each end, so fewer of them qualify, and
    // their tolerance is 3 percent instead of 1.
    if (centre - half >= start + filterMargin && centre + half <= end - filterMargin) {
      ++positionSegments;
      EXPECT_NEAR(analyser.positionRMS[w], positionRms, 0.03 * positionRms);
      EXPECT_DOUBLE_EQ(analyser.positionPeakFrequency[w], NearestBin(c.translationFrequency));
    }
  }
  // Without these counts the test would pass even if no segment met the conditions above.
  EXPECT_GT(rotationSegments, 50);
  EXPECT_GT(positionSegments, 10);
  // Code 83 follows the position peak frequency in every segment.
  const Metric& activity = analyser.metrics.at(14);
  // The metric is fetched by its place in the list, so its code is confirmed before its values are
  // used.
  ASSERT_EQ(static_cast<int>(activity.code), 83);
  for (arma::uword w = 0; w < analyser.spectrogramTimes.n_elem; ++w) {
    const double peak = analyser.positionPeakFrequency[w];
    // Both limits are strict, and a NaN peak fails both comparisons and gives 0. A peak at 1.5 or
    // 2 Hz gives 100, one at 3 Hz gives 0.
    EXPECT_EQ(activity.values(w, 0), peak > 0.3 && peak < 2.5 ? 100.0 : 0.0);
  }
}

INSTANTIATE_TEST_SUITE_P(KnownMovements, GeneralAnalyzerFigures, ::testing::ValuesIn(MovementCases()),
                         MovementCaseName);

}  // namespace
}  // namespace qumo::testing
