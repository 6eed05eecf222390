#include "ankle_gait/ankle_template_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "numeric/window_statistics.h"
#include "support/motion_simulator_scenarios.h"
#include "support/sensor_noise.h"
#include "support/thrown_message.h"

namespace {

// The sums as the definition reads: every offset of every axis, the signal
// zero outside its rows.
arma::vec DirectAnkleTemplateError(const arma::mat& X, const arma::mat& A, const arma::mat& S, int h) {
  const int N = static_cast<int>(X.n_rows);
  arma::vec E(X.n_rows, arma::fill::zeros);
  for (int i = 0; i < N; ++i) {
    for (int d = -h; d <= h; ++d) {
      for (arma::uword c = 0; c < X.n_cols; ++c) {
        const double x = (i + d >= 0 && i + d < N) ? X(i + d, c) : 0.0;
        const double r = (x - A(d + h, c)) / S(d + h, c);
        E(i) += r * r;
      }
    }
  }
  return E;
}

// The largest sum of squared weighted magnitudes, sum (x^2 + a^2) / s^2 over a
// window: the scale of the rounding of the correlations.
double RoundingScale(const arma::mat& X, const arma::mat& A, const arma::mat& S, int h) {
  return DirectAnkleTemplateError(arma::abs(X), -arma::abs(A), S, h).max();
}

// The error of a template learned from the windows at `steps` (population
// spread, raised to a floor), against the direct sums, at every sample
// including the h samples at either end whose windows reach into the zeros.
void ExpectDirectSums(const arma::mat& X, const std::vector<long long>& steps, int h) {
  std::vector<long long> starts;
  for (long long s : steps) starts.push_back(s - h);
  const qumo::WindowStatistics template_ =
      qumo::MeanAndSpreadOfWindows(X, starts, static_cast<arma::uword>(2 * h + 1), qumo::SpreadDivisor::kWindows);
  const arma::mat S = arma::clamp(template_.spread, 0.05, arma::datum::inf);
  arma::vec E(X.n_rows, arma::fill::zeros);
  double resting = 0.0;
  qumo::AddAnkleTemplateError(qumo::PadAnkleSignal(X, static_cast<arma::uword>(h)), template_.mean, S, E, resting);

  const arma::vec direct = DirectAnkleTemplateError(X, template_.mean, S, h);
  const double tolerance = 1e-12 * RoundingScale(X, template_.mean, S, h);
  ASSERT_EQ(E.n_elem, X.n_rows);
  EXPECT_LE(arma::abs(E - direct).max(), tolerance);
  // The windows that reach past either end, checked on their own.
  EXPECT_LE(arma::abs(E.head(h) - direct.head(h)).max(), tolerance);
  EXPECT_LE(arma::abs(E.tail(h) - direct.tail(h)).max(), tolerance);

  const arma::rowvec medians = arma::median(X, 0);
  const arma::mat rest = arma::repmat(medians, 2 * h + 1, 1);
  EXPECT_NEAR(resting, arma::accu(arma::square((rest - template_.mean) / S)), 1e-12 * std::abs(resting));
}

TEST(AnkleTemplateError, EqualsTheDirectSumsOnRandomSignals) {
  arma::arma_rng::set_seed(3);
  const int h = 64;
  const arma::mat X = 9.81 + 3.0 * arma::randn(2000, 3);
  ExpectDirectSums(X, {64, 300, 555, 810, 1200, 1935}, h);
}

// A whole simulated walk: named for the normal build only.
TEST(AnkleTemplateError, SimulatedWalkAgainstTruthOfTheDirectSums) {
  qumo::testing::WalkingSettings walking;
  walking.stridesPerPass = 6;
  walking.quietStanding = 2.0;
  qumo::testing::SimulationSettings settings;
  settings.errors = qumo::testing::WalkNoise();
  const qumo::testing::SimulatedRecording walk =
      qumo::testing::Simulate(qumo::testing::AnkleWalkingScenario(walking), settings);
  for (const qumo::testing::SimulatedSensor& sensor : walk.sensors) {
    if (sensor.site != qumo::testing::SensorSite::LeftAnkle) continue;
    const int h = static_cast<int>(0.5 * sensor.sampleRate);
    const long long n = static_cast<long long>(sensor.accelerometer.n_rows);
    // Windows every 1.1 s through the walk, the first and the last at the
    // segment's ends.
    std::vector<long long> steps;
    for (long long s = h; s + h < n; s += static_cast<long long>(1.1 * sensor.sampleRate)) steps.push_back(s);
    steps.push_back(n - 1 - h);
    for (const arma::mat* X : {&sensor.accelerometer, &sensor.gyroscope}) {
      ExpectDirectSums(*X, steps, h);
    }
  }
}

TEST(AnkleTemplateError, RefusesTemplatesThatDoNotFit) {
  const arma::mat X(100, 3, arma::fill::ones);
  const qumo::PaddedAnkleSignal signal = qumo::PadAnkleSignal(X, 4);
  const arma::mat fits(9, 3, arma::fill::ones);
  double resting = 0.0;
  const auto code = [&](const arma::mat& A, const arma::mat& S, arma::uword n) {
    arma::vec E(n, arma::fill::zeros);
    return qumo::testing::ThrownMessage([&] { qumo::AddAnkleTemplateError(signal, A, S, E, resting); }).code;
  };
  EXPECT_EQ(code(arma::mat(7, 3, arma::fill::ones), fits, 100), qumo::INVALID_ARGUMENT);
  EXPECT_EQ(code(fits, arma::mat(9, 2, arma::fill::ones), 100), qumo::INVALID_ARGUMENT);
  EXPECT_EQ(code(fits, fits, 99), qumo::INVALID_ARGUMENT);
}

}  // namespace
