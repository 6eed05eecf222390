// The sliding detrended root mean square: the one- and two-value windows,
// a line (no deviation), and long streams of large offset against the
// least-squares fit recomputed from the values held.
#include "realtime/detrended_rms_window.h"

#include <gtest/gtest.h>

#include <armadillo>
#include <cmath>
#include <random>

#include "support/direct_detrended_rms.h"
#include "support/expect_near.h"

namespace qumo::realtime {
namespace {

TEST(DetrendedRmsWindow, OneValueIsNotANumberAndTwoValuesFitExactly) {
  DetrendedRmsWindow window;
  window.SetCapacity(5);
  EXPECT_TRUE(std::isnan(window.Rms()));
  window.PushBack(3.0);
  EXPECT_TRUE(std::isnan(window.Rms()));
  window.PushBack(-7.5);
  testing::ExpectNear(window.Rms(), 0.0, 1e-12);
}

TEST(DetrendedRmsWindow, ALineHasNoDeviationAndAZigzagItsAmplitude) {
  DetrendedRmsWindow line;
  line.SetCapacity(100);
  for (int i = 0; i < 250; ++i) line.PushBack(1000.0 + 0.25 * i);
  testing::ExpectNear(line.Rms(), 0.0, 1e-9);

  DetrendedRmsWindow zigzag;
  zigzag.SetCapacity(1000);
  for (int i = 0; i < 3000; ++i) zigzag.PushBack(5.0 + 0.01 * i + (i % 2 == 0 ? 0.5 : -0.5));
  // +-0.5 about the line, less what the fitted line takes of it.
  testing::ExpectNear(zigzag.Rms(), 0.5, 1e-3);
  testing::ExpectNear(zigzag.Rms(), testing::DirectDetrendedRms(zigzag.Values()), 1e-12);
}

TEST(DetrendedRmsWindow, RunningSumsStayWithTheDirectFitOverManyWindowsOfAnOffsetStream) {
  std::mt19937_64 generator(7);
  std::normal_distribution<double> noise(0.0, 0.1);
  DetrendedRmsWindow window;
  window.SetCapacity(500);
  double worst = 0.0;
  for (int i = 0; i < 20000; ++i) {
    // A slowly drifting offset far larger than the deviations.
    window.PushBack(50.0 + 20.0 * std::sin(i * 1e-3) + noise(generator));
    // From three values on, where the deviation is not itself rounding.
    if (i >= 2 && (i % 97 == 0 || i < 10)) {
      const double direct = testing::DirectDetrendedRms(window.Values());
      worst = std::max(worst, std::abs(window.Rms() - direct) / direct);
    }
  }
  EXPECT_LT(worst, 1e-9);
}

TEST(DetrendedRmsWindow, AValueThatIsNotFiniteLeavesTheWindowWithIt) {
  DetrendedRmsWindow window;
  window.SetCapacity(4);
  for (double v : {1.0, arma::datum::nan, 2.0, 4.0}) window.PushBack(v);
  EXPECT_TRUE(std::isnan(window.Rms()));
  for (double v : {3.0, 1.0, 2.0, 5.0}) window.PushBack(v);
  testing::ExpectNear(window.Rms(), testing::DirectDetrendedRms(window.Values()), 1e-12);
}

}  // namespace
}  // namespace qumo::realtime
