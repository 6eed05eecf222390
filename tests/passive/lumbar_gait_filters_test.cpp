// The responses of the passive lumbar gait filters at 128 Hz against scipy
// (reference/make_lumbar_gait_filters.py): the left/right band-pass sections
// by sosfreqz, the stride-length high-passes by freqz, on a grid and at their
// half-power points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <string>

#include "passive/lumbar_passive.h"
#include "support/expect_near.h"
#include "support/reference_matrices.h"

namespace qumo {
namespace {

constexpr double kGaitFilterRate = 128.0;   // Hz
constexpr double kGaitFilterGainDb = 1e-9;  // dB, against scipy on the grid
// Deep in the stop band, below this gain, the polynomials are sums of terms
// near 5 that cancel to 1e-12 near their fourfold zero at 0 Hz: any
// evaluation, scipy's too, keeps only a few digits there.
constexpr double kGaitFilterStopBandDb = -40.0;
constexpr double kGaitFilterStopBandGainDb = 0.01;
constexpr double kGaitFilterCrossing = 1e-6;  // Hz, half-power points against scipy's
constexpr double kGaitFilterNominal = 1e-3;   // of the design frequency
const double kHalfPowerDb = -10.0 * std::log10(2.0);

std::complex<double> GaitFilterDelay(double hz) {
  return std::polar(1.0, -2.0 * arma::datum::pi * hz / kGaitFilterRate);
}

double SectionsGainDb(const arma::mat& sections, double hz) {
  const std::complex<double> z = GaitFilterDelay(hz);
  std::complex<double> h = 1.0;
  for (arma::uword r = 0; r < sections.n_rows; ++r) {
    h *= (sections(r, 0) + sections(r, 1) * z + sections(r, 2) * z * z) /
         (sections(r, 3) + sections(r, 4) * z + sections(r, 5) * z * z);
  }
  return 20.0 * std::log10(std::abs(h));
}

double TransferGainDb(const LumbarPassive::TransferFunction& filter, double hz) {
  const std::complex<double> z = GaitFilterDelay(hz);
  std::complex<double> b = 0.0, a = 0.0, power = 1.0;
  for (arma::uword i = 0; i < std::max(filter.b.n_elem, filter.a.n_elem); ++i, power *= z) {
    if (i < filter.b.n_elem) b += filter.b(i) * power;
    if (i < filter.a.n_elem) a += filter.a(i) * power;
  }
  return 20.0 * std::log10(std::abs(b / a));
}

// Where the gain crosses -3 dB between `low` and `high` (bisection; the gain
// is monotonic there).
double HalfPowerPoint(const std::function<double(double)>& gainDb, double low, double high) {
  const bool rising = gainDb(low) < gainDb(high);
  for (int i = 0; i < 200; ++i) {
    const double middle = 0.5 * (low + high);
    if ((gainDb(middle) < kHalfPowerDb) == rising) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return 0.5 * (low + high);
}

TEST(LumbarGaitFilters, ResponsesMatchScipy) {
  const testing::ReferenceMatrices reference("passive/reference/lumbar_gait_filters.txt");
  const arma::vec grid = reference["frequencies"];
  const auto bandPass = [](double hz) { return SectionsGainDb(LumbarPassive::LeftRightSections(), hz); };
  const auto acceleration = [](double hz) { return TransferGainDb(LumbarPassive::StrideAccelerationHighpass(), hz); };
  const auto velocity = [](double hz) { return TransferGainDb(LumbarPassive::StrideVelocityHighpass(), hz); };
  struct Filter {
    const char* name;
    std::function<double(double)> gainDb;
    double bound;  // dB, against scipy on the grid
  };
  for (const Filter& filter : {Filter{"bandPass", bandPass, 1e-9}, Filter{"accelerationHighpass", acceleration, 1e-4},
                               Filter{"velocityHighpass", velocity, 1e-7}}) {
    SCOPED_TRACE(filter.name);
    const arma::vec expected = reference[std::string(filter.name) + "Db"];
    ASSERT_EQ(expected.n_elem, grid.n_elem);
    for (arma::uword i = 0; i < grid.n_elem; ++i) {
      const double bound = expected(i) < kGaitFilterStopBandDb ? kGaitFilterStopBandGainDb : filter.bound;
      EXPECT_NEAR(filter.gainDb(grid(i)), expected(i), bound) << grid(i) << " Hz";
    }
  }

  const arma::vec bandEdges = reference["bandPassHalfPower"];
  const arma::vec found = {HalfPowerPoint(bandPass, 0.2, 1.0), HalfPowerPoint(bandPass, 1.0, 5.0)};
  testing::ExpectNear(found, bandEdges, kGaitFilterCrossing);
  testing::ExpectNearRelative(found, arma::vec{0.5, 2.0}, kGaitFilterNominal);
  // Both high-passes are named after 1 Hz; the acceleration's is at 0.1 Hz.
  const double accelerationEdge = HalfPowerPoint(acceleration, 0.01, 1.0);
  testing::ExpectNear(accelerationEdge, reference["accelerationHighpassHalfPower"](0), kGaitFilterCrossing);
  testing::ExpectNearRelative(accelerationEdge, 0.1, kGaitFilterNominal);
  const double velocityEdge = HalfPowerPoint(velocity, 0.1, 5.0);
  testing::ExpectNear(velocityEdge, reference["velocityHighpassHalfPower"](0), kGaitFilterCrossing);
  testing::ExpectNearRelative(velocityEdge, 1.0, kGaitFilterNominal);
}

}  // namespace
}  // namespace qumo
