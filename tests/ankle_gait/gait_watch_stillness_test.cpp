// Stillness and wear time on recordings of both feet written with the
// recording writer: gyroscopes at rest (the sensors' noise alone) or turning
// at 5 Hz (above the 2 Hz that the activity measure removes).
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <armadillo>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ankle_gait/gait_watch.h"
#include "foundation/units.h"
#include "gait_watch_pair_recording.h"
#include "recording/monitor_set.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/monitor_set_fixture.h"
#include "support/recording_writer.h"
#include "support/temp_directory.h"

namespace qumo::testing {
namespace {

constexpr double kStillnessRate = 128.0;
constexpr arma::uword kSamplesPerMinute = 60 * 128;

// Rest everywhere but in the given minutes, where the x axis turns at 5 Hz
// (the recording adds the sensors' noise).
arma::mat Gyroscope(arma::uword minutes, const std::vector<std::pair<arma::uword, arma::uword>>& movingMinutes) {
  arma::mat gyroscope(minutes * kSamplesPerMinute, 3, arma::fill::zeros);
  for (const auto& [first, last] : movingMinutes) {
    for (arma::uword i = first * kSamplesPerMinute; i < last * kSamplesPerMinute; ++i) {
      gyroscope(i, 0) = std::sin(2.0 * kPi * 5.0 * i / kStillnessRate);
    }
  }
  return gyroscope;
}

double MetricValue(const GaitWatch& watch, int code) {
  for (const Metric& metric : watch.metrics) {
    if (static_cast<int>(metric.code) == code) {
      return metric.values(0, 0);
    }
  }
  ADD_FAILURE() << "no metric " << code;
  return NAN;
}

TEST(GaitWatchWeartime, RestOfAHundredAndSixtyMinutesIsNonWear) {
  const arma::mat rest = Gyroscope(160, {});
  GaitWatchPairRecording feet(true, rest.n_rows, rest, rest);
  GaitWatchFeet watch(*feet.set);
  const std::vector<GaitWatch::StillPeriod> periods = watch.EstimateWeartime();
  ASSERT_EQ(periods.size(), 1u);
  EXPECT_EQ(periods[0].first, 0);
  EXPECT_EQ(periods[0].second, static_cast<int>(rest.n_rows) - 1);
  ExpectNear(MetricValue(watch, 437), 160.0, 1e-9);
  // The first to the last sample spans one sample less than the rest: wear
  // is clipped at 0 rather than reported as a negative time.
  EXPECT_EQ(MetricValue(watch, 436), 0.0);
}

TEST(GaitWatchWeartime, RestOfAHundredAndFortyNineMinutesIsRemovedAsShort) {
  const arma::mat rest = Gyroscope(149, {});
  GaitWatchPairRecording feet(true, rest.n_rows, rest, rest);
  GaitWatchFeet watch(*feet.set);
  const LogCapture log(1);
  EXPECT_TRUE(watch.EstimateWeartime().empty());
  EXPECT_TRUE(log.Contains("Removed short still segment: 149"));
  ExpectNear(MetricValue(watch, 437), 0.0, 0.0);
  ExpectNear(MetricValue(watch, 436), (rest.n_rows - 1) / kStillnessRate / 60.0, 1e-6);
}

TEST(GaitWatchWeartime, RestBetweenMovementAndWearAddUpToTheDuration) {
  // Two minutes of movement, 155 at rest, two of movement.
  const arma::mat gyroscope = Gyroscope(159, {{0, 2}, {157, 159}});
  GaitWatchPairRecording feet(true, gyroscope.n_rows, gyroscope, gyroscope);
  GaitWatchFeet watch(*feet.set);
  const std::vector<GaitWatch::StillPeriod> periods = watch.EstimateWeartime();
  ASSERT_EQ(periods.size(), 1u);
  // The smoothing spreads the movement a few seconds into the rest, never
  // more than the two kernels' half-lengths.
  const double edge = 6.0 * kStillnessRate;
  EXPECT_GE(periods[0].first, 2 * kSamplesPerMinute);
  EXPECT_LE(periods[0].first, 2 * kSamplesPerMinute + edge);
  EXPECT_LE(periods[0].second, 157 * kSamplesPerMinute - 1);
  EXPECT_GE(periods[0].second, 157 * kSamplesPerMinute - 1 - edge);
  const double nonWear = MetricValue(watch, 437);
  ExpectNear(nonWear, (periods[0].second - periods[0].first + 1) / kStillnessRate / 60.0, 1e-9);
  ExpectNear(MetricValue(watch, 436) + nonWear, (gyroscope.n_rows - 1) / kStillnessRate / 60.0, 1e-6);
}

TEST(GaitWatchStillness, NeedsEveryValidLocationAtRestWhileWearTimeNeedsEither) {
  // The left foot rests throughout, the right one moves for its first
  // 10 minutes: stillness starts after the right foot stops.
  const arma::mat left = Gyroscope(20, {});
  const arma::mat right = Gyroscope(20, {{0, 10}});
  GaitWatchPairRecording feet(true, left.n_rows, left, right);
  GaitWatchFeet watch(*feet.set);
  const std::vector<GaitWatch::StillPeriod> still = watch.EstimateStillness();
  ASSERT_EQ(still.size(), 1u);
  EXPECT_GE(still[0].first, 10 * kSamplesPerMinute);
  EXPECT_EQ(still[0].second, static_cast<int>(left.n_rows) - 1);
  GaitWatchSettings shortRests;
  shortRests.minimumNonWear = 60.0;
  GaitWatchFeet either(*feet.set, shortRests);
  const std::vector<GaitWatch::StillPeriod> nonWear = either.EstimateWeartime();
  ASSERT_EQ(nonWear.size(), 1u);
  EXPECT_EQ(nonWear[0].first, 0);
}

TEST(GaitWatchStillness, WholeRecordingAtRestIsOnePeriodAndFullyStill) {
  const arma::mat rest = Gyroscope(2, {});
  GaitWatchPairRecording feet(true, rest.n_rows, rest, rest);
  GaitWatchFeet watch(*feet.set);
  const std::vector<GaitWatch::StillPeriod> still = watch.EstimateStillness();
  ASSERT_EQ(still.size(), 1u);
  EXPECT_EQ(still[0].first, 0);
  EXPECT_EQ(still[0].second, static_cast<int>(rest.n_rows) - 1);
  feet.set.reset();
  const H5::H5File details = OpenForReading(feet.folder.File("details.h5"));
  EXPECT_EQ(AttributeDouble(details, "/Algorithms/Stillness", "percentStill"), 1.0);
}

}  // namespace
}  // namespace qumo::testing
