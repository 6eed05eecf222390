/*
 * Builds accelerometer and gyroscope signals with a known moving stretch and checks which sample
 * ranges DetectStillPeriods reports as still. The signals come from one helper, so a test differs
 * only in its moving interval, its minimum duration or its constant acceleration. Two results are
 * checked apart: the return code, which is 1 when no sample is still, and the list of periods,
 * which can be empty even when the code is 0.
 */
#include "recording/still_periods.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qumo {
namespace {

constexpr double kRate = 128.0;

struct Signals {
  arma::mat accelerometers;
  arma::mat gyroscopes;
};

// At rest at 1 g on z, with a 1.5 Hz rotation and bounce between the given seconds.
Signals SignalsMovingBetween(double seconds, double moveFrom, double moveTo) {
  // Sample i lies at i / 128 s, so 60 s gives 7680 samples with indices 0 to 7679.
  const auto n = static_cast<arma::uword>(seconds * kRate);
  Signals s{arma::repmat(arma::rowvec{0.0, 0.0, 9.806}, n, 1), arma::mat(n, 3, arma::fill::zeros)};
  for (arma::uword i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    // The interval is half open, so equal limits give a signal that rests throughout.
    if (t >= moveFrom && t < moveTo) {
      // The phase starts at zero at moveFrom, so the movement sets in without a step. The 10 s and
      // 20 s movements used below are 15 and 30 whole cycles and also end near zero.
      const double phase = 2 * M_PI * 1.5 * (t - moveFrom);
      s.gyroscopes.row(i) = arma::rowvec{0.0, 0.0, 2.0 * std::sin(phase)};
      s.accelerometers(i, 2) += 3.0 * std::sin(phase);
    }
  }
  return s;
}

TEST(DetectStillPeriodsTest, StillThroughoutIsOnePeriod) {
  const Signals s = SignalsMovingBetween(60.0, 0.0, 0.0);
  std::vector<StillPeriod> periods;
  EXPECT_EQ(DetectStillPeriods(s.accelerometers, s.gyroscopes, kRate, periods,
                               GetDefaultStillPeriodDetectionParameters(), nullptr, ""),
            0);
  ASSERT_EQ(periods.size(), 1u);
  EXPECT_EQ(periods[0].first, 0);
  // The last index is inclusive: it names the final still sample, not the one after it.
  EXPECT_EQ(periods[0].last, 7679);
}

TEST(DetectStillPeriodsTest, StillMovingStillGivesTwoPeriodsAroundTheMovement) {
  const Signals s = SignalsMovingBetween(40.0, 15.0, 25.0);
  std::vector<StillPeriod> periods;
  ASSERT_EQ(DetectStillPeriods(s.accelerometers, s.gyroscopes, kRate, periods,
                               GetDefaultStillPeriodDetectionParameters(), nullptr, ""),
            0);
  ASSERT_EQ(periods.size(), 2u);
  EXPECT_EQ(periods[0].first, 0);
  EXPECT_EQ(periods[1].last, 40 * 128 - 1);
  // The envelopes spread the movement by well under a second.
  EXPECT_LT(periods[0].last, 15 * 128);
  // The bounds on both sides let a period end up to a second before the movement or start up to a
  // second after it, but never reach into it.
  EXPECT_GT(periods[0].last, 14 * 128);
  EXPECT_GE(periods[1].first, 25 * 128);
  EXPECT_LT(periods[1].first, 26 * 128);
}

TEST(DetectStillPeriodsTest, MovingThroughoutFindsNothing) {
  const Signals s = SignalsMovingBetween(20.0, 0.0, 20.0);
  std::vector<StillPeriod> periods;
  EXPECT_EQ(DetectStillPeriods(s.accelerometers, s.gyroscopes, kRate, periods,
                               GetDefaultStillPeriodDetectionParameters(), nullptr, ""),
            1);
  EXPECT_TRUE(periods.empty());
}

TEST(DetectStillPeriodsTest, PeriodMustLastLongerThanTheMinimum) {
  const Signals s = SignalsMovingBetween(60.0, 0.0, 0.0);
  // The 7680 still samples fail a minimum of 60 s, which is 7680 sample periods, and pass one of
  // 7679. The limit itself is therefore not long enough.
  for (const auto& [minimum, expectedCount] : {std::pair{60.0, 0u}, std::pair{7679.0 / kRate, 1u}}) {
    StillPeriodDetectionParameters parameters = GetDefaultStillPeriodDetectionParameters();
    parameters.minimumDuration = minimum;
    std::vector<StillPeriod> periods;
    // The code stays 0 when still samples exist but form no period that is long enough, so a
    // caller has to look at the list as well.
    EXPECT_EQ(DetectStillPeriods(s.accelerometers, s.gyroscopes, kRate, periods, parameters, nullptr, ""), 0);
    EXPECT_EQ(periods.size(), expectedCount) << minimum;
  }
}

TEST(DetectStillPeriodsTest, AccelerometerEnvelopeMustLieWithinItsLimits) {
  struct Case {
    double level;
    int expected;  // 0: still periods found, 1: no still sample
  };
  // The pairs bracket the two limits: the lower one lies between 9.41 and 9.42, the upper one
  // between 10.10 and 10.11.
  for (const Case c : {Case{9.41, 1}, Case{9.42, 0}, Case{10.10, 0}, Case{10.11, 1}}) {
    Signals s = SignalsMovingBetween(20.0, 0.0, 0.0);
    // The other two axes are zero, so the magnitude of the acceleration equals the level.
    s.accelerometers.col(2).fill(c.level);
    std::vector<StillPeriod> periods;
    EXPECT_EQ(DetectStillPeriods(s.accelerometers, s.gyroscopes, kRate, periods,
                                 GetDefaultStillPeriodDetectionParameters(), nullptr, ""),
              c.expected)
        << c.level;
  }
}

}  // namespace
}  // namespace qumo
