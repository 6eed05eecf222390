#include "orientation/orientation_track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "foundation/units.h"
#include "orientation/joint_angles_fixture.h"
#include "orientation/orientation_track_fixture.h"
#include "orientation/orientation_track_runs.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/thrown_message.h"

namespace qumo::testing {
namespace {

// Heading of a rotation about earth z alone.
double Heading(const arma::rowvec& q) { return 2.0 * std::atan2(q(3), q(0)); }

// Largest angle in degrees between the rows and the identity rotation.
double LargestAngleFromIdentity(const arma::mat& q) {
  const arma::mat unit = NormalisedRows(q);
  return 2.0 * std::acos(std::min(1.0, arma::abs(unit.col(0)).min())) * kDegreesPerRadian;
}

TEST(OrientationTrack, ConstructorSetsTheDefaults) {
  OpenRecording open = OpenConstantUnit(256, {0.0, 0.0, 9.8066}, {0.0, 0.0, 0.0});
  OrientationTrack tracker(*open.set);
  EXPECT_EQ(tracker.detailsPath, "/Algorithms/OrientationTrack");
  ExpectNear(tracker.gravityVector, arma::vec{0.0, 0.0, 9.8066}, 0.0);
  EXPECT_EQ(tracker.gravityMagnitude, 9.8066);
  EXPECT_EQ(tracker.gyroscopeNoise, 1e-6);
  EXPECT_EQ(tracker.accelerometerVarianceScale, 1000.0);
  EXPECT_EQ(tracker.accelerometerVarianceOffset, 0.0);
  EXPECT_EQ(tracker.meanSquareCutoffFrequency, 5.0);
  EXPECT_EQ(tracker.varianceCutoffFrequency, 10.0);
  EXPECT_EQ(tracker.location, monitors::Unknown);
  EXPECT_TRUE(tracker.orientation.is_empty());
}

// The process noise is scaled to the recording's rate when the tracker is
// built (a per-sample variance; 1e-6 at 128 Hz).
TEST(OrientationTrack, GyroscopeNoiseFollowsTheRateAtConstruction) {
  struct Case {
    int rate;
    double noise;
  };
  for (const Case& c : {Case{128, 1e-6}, Case{256, 0.5e-6}, Case{100, 1.28e-6}}) {
    OpenRecording open = OpenConstantUnit(512, {0.0, 0.0, 9.8066}, {0.0, 0.0, 0.0}, false, c.rate);
    OrientationTrack tracker(*open.set);
    EXPECT_NEAR(tracker.gyroscopeNoise, c.noise, 1e-20) << c.rate << " Hz";
  }
}

TEST(OrientationTrack, SetGravityMagnitudeSetsBothFields) {
  OpenRecording open = OpenConstantUnit(256, {0.0, 0.0, 9.81}, {0.0, 0.0, 0.0}, true);
  OrientationTrack tracker(*open.set);
  tracker.SetGravityMagnitude(9.81);
  EXPECT_EQ(tracker.gravityMagnitude, 9.81);
  ExpectNear(tracker.gravityVector, arma::vec{0.0, 0.0, 9.81}, 0.0);

  // The filter then expects 9.81 at rest and subtracts it in earth axes.
  tracker.location = monitors::LumbarSpine;
  tracker.Estimate();
  const H5::H5File& details = *open.details;
  for (const std::string pass : {"Forward", "Backward"}) {
    const arma::mat earth = qumo::testing::DataSetMatrix(
        details, "/Algorithms/OrientationTrack/Acceleration Earth Frame/Lumbar Spine/acceleration" + pass);
    EXPECT_LT(arma::abs(earth).max(), 1e-6) << pass;
  }
  EXPECT_LT(LargestAngleFromIdentity(tracker.orientation), 0.02);
}

// Every way the requirements can fail stops Estimate before the filter and
// leaves the previous result untouched.
TEST(OrientationTrack, UnmetRequirementsLeaveTheOrientationUnchanged) {
  struct Case {
    std::string name;
    monitors::Location location;
    int rate;
    MessageCode code;
  };
  const std::vector<Case> cases = {
      {"location never assigned", monitors::Unknown, 128, NEEDED_SENSOR_MISSING},
      {"no sensor at the location", monitors::LeftFoot, 128, NEEDED_SENSOR_MISSING},
      {"sample rate not 128 Hz", monitors::LumbarSpine, 100, INVALID_SAMPLE_RATE},
  };
  for (const Case& c : cases) {
    OpenRecording open = OpenConstantUnit(512, {0.0, 0.0, 9.8066}, {0.0, 0.0, 0.0}, false, c.rate);
    OrientationTrack tracker(*open.set);
    tracker.location = c.location;
    const arma::mat before(3, 4, arma::fill::value(7.0));
    tracker.orientation = before;
    const Message message = ThrownMessage([&] { tracker.Estimate(); });
    EXPECT_EQ(message.code, c.code) << c.name;
    ExpectNear(tracker.orientation, before, 0.0);
  }
}

TEST(OrientationTrack, SegmentShorterThanTheKernelFailsBeforeEstimating) {
  OpenRecording open = OpenConstantUnit(20, {0.0, 0.0, 9.8066}, {0.0, 0.0, 0.0});
  OrientationTrack tracker(*open.set);
  tracker.location = monitors::LumbarSpine;
  const arma::mat before(2, 4, arma::fill::value(3.0));
  tracker.orientation = before;
  const Message message = ThrownMessage([&] { tracker.Estimate(); });
  EXPECT_EQ(message.code, KERNEL_FILTER_CUTOFF_FREQUENCY_TOO_LOW);
  EXPECT_NE(message.specificMessage.find("Filter duration ("), std::string::npos) << message.specificMessage;
  ExpectNear(tracker.orientation, before, 0.0);
}

// A level sensor at rest: every filtered and smoothed quaternion is the
// identity (up to the rounding of the smoother's inversions) and the
// earth-frame accelerations vanish.
TEST(OrientationTrack, LevelSensorAtRestStaysAtTheIdentity) {
  OpenRecording open = OpenConstantUnit(640, {0.0, 0.0, 9.8066}, {0.0, 0.0, 0.0}, true);
  OrientationTrack tracker(*open.set);
  tracker.location = monitors::LumbarSpine;
  tracker.Estimate();
  ASSERT_EQ(tracker.orientation.n_rows, 640u);
  EXPECT_LT(LargestAngleFromIdentity(tracker.orientation), 0.02);
  const H5::H5File& details = *open.details;
  const std::string base = "/Algorithms/OrientationTrack/Orientations/Lumbar Spine/";
  for (const std::string pass : {"Forward", "Backward"}) {
    EXPECT_LT(LargestAngleFromIdentity(qumo::testing::DataSetMatrix(details, base + pass + "/qHat")), 0.02) << pass;
    const arma::mat earth = qumo::testing::DataSetMatrix(
        details, "/Algorithms/OrientationTrack/Acceleration Earth Frame/Lumbar Spine/acceleration" + pass);
    EXPECT_LT(arma::abs(earth).max(), 1e-4) << pass;
  }
}

// A sensor at rest with its x axis up: from the identity the estimate turns
// until the sensor's x axis maps to earth z, at every smoothed sample.
TEST(OrientationTrack, SensorWithXAxisUpConverges) {
  OpenRecording open = OpenConstantUnit(640, {9.8066, 0.0, 0.0}, {0.0, 0.0, 0.0});
  OrientationTrack tracker(*open.set);
  tracker.location = monitors::LumbarSpine;
  tracker.Estimate();
  const arma::mat q = NormalisedRows(tracker.orientation);
  for (arma::uword i = 0; i < q.n_rows; ++i) {
    // First column of R(q): where the sensor's x axis points in earth axes.
    const arma::vec x{q(i, 0) * q(i, 0) + q(i, 1) * q(i, 1) - q(i, 2) * q(i, 2) - q(i, 3) * q(i, 3),
                      2.0 * (q(i, 0) * q(i, 3) + q(i, 1) * q(i, 2)), 2.0 * (q(i, 1) * q(i, 3) - q(i, 0) * q(i, 2))};
    ASSERT_GT(x(2), std::cos(0.05 / kDegreesPerRadian)) << "sample " << i;
  }
}

// A level sensor turning at 1 rad/s about its z axis: each pass and the
// smoother turn the heading by 1/128 rad per sample, with the default process
// noise and without any. (The backward pass starts from an isotropic
// covariance of 0.01 in quaternion space; the mean of its normalised sigma
// points is biased by up to about 1e-4 rad in its first steps.)
TEST(OrientationTrack, ConstantRateTurnsTheHeadingPerSample) {
  const arma::uword n = 512;
  for (const double noise : {1e-6, 0.0}) {
    OpenRecording open = OpenConstantUnit(n, {0.0, 0.0, 9.8066}, {0.0, 0.0, 1.0}, true);
    OrientationTrack tracker(*open.set);
    tracker.location = monitors::LumbarSpine;
    tracker.gyroscopeNoise = noise;
    tracker.Estimate();
    const H5::H5File& details = *open.details;
    const std::string base = "/Algorithms/OrientationTrack/Orientations/Lumbar Spine/";
    const arma::mat forward = qumo::testing::DataSetMatrix(details, base + "Forward/qHat");
    const arma::mat backward = qumo::testing::DataSetMatrix(details, base + "Backward/qHat");
    const std::vector<const arma::mat*> series{&forward, &backward, &tracker.orientation};
    for (std::size_t s = 0; s < series.size(); ++s) {
      arma::vec stepError(n - 1);
      for (arma::uword i = 1; i < n; ++i) {
        stepError(i - 1) =
            std::remainder(Heading(series[s]->row(i)) - Heading(series[s]->row(i - 1)), 2.0 * arma::datum::pi) -
            1.0 / kWriterSampleRate;
      }
      EXPECT_LT(arma::abs(stepError).max(), 2e-4)
          << "noise " << noise << ", series " << s << ", worst sample " << arma::abs(stepError).index_max() + 1;
    }
    // Forward and backward passes agree on the heading history.
    for (arma::uword i = 0; i < n; ++i) {
      ASSERT_NEAR(std::remainder(Heading(forward.row(i)) - Heading(backward.row(i)), 2.0 * arma::datum::pi), 0.0, 2e-4)
          << "sample " << i;
    }
  }
}

// Estimate again on a narrower segment: the result takes that segment's
// length and equals a fresh tracker's.
TEST(OrientationTrack, SecondEstimateFollowsTheCurrentSegment) {
  arma::mat acc = arma::repmat(arma::rowvec{0.0, 0.0, 9.8066}, 1280, 1);
  arma::mat gyr(1280, 3, arma::fill::zeros);
  const arma::vec t = arma::regspace(0, 1279) / kWriterSampleRate;
  gyr.col(0) = 0.3 * arma::sin(t);
  OpenRecording open = OpenUnit(acc, gyr);
  OrientationTrack tracker(*open.set);
  tracker.location = monitors::LumbarSpine;
  tracker.Estimate();
  ASSERT_EQ(tracker.orientation.n_rows, 1280u);
  const arma::vec days = open.set->GetEpochDays();
  open.set->SetSegmentEpochDayStart(days(200));
  open.set->SetSegmentEpochDayEnd(days(899));
  tracker.Estimate();
  ASSERT_EQ(tracker.orientation.n_rows, 700u);
  OrientationTrack fresh(*open.set);
  fresh.location = monitors::LumbarSpine;
  fresh.Estimate();
  ExpectNear(tracker.orientation, fresh.orientation, 0.0);
}

// The rows are the smoother's output as is: near, but not exactly, unit length.
TEST(OrientationTrack, RowsAreNotRenormalised) {
  arma::mat acc = arma::repmat(arma::rowvec{0.0, 0.0, 9.8066}, 1280, 1);
  arma::mat gyr(1280, 3, arma::fill::zeros);
  const arma::vec t = arma::regspace(0, 1279) / kWriterSampleRate;
  acc.col(0) = 2.0 * arma::sin(7.0 * t);
  gyr.col(0) = 1.5 * arma::sin(3.0 * t);
  gyr.col(2) = 0.8 * arma::cos(2.0 * t);
  OpenRecording open = OpenUnit(acc, gyr);
  OrientationTrack tracker(*open.set);
  tracker.location = monitors::LumbarSpine;
  tracker.Estimate();
  const arma::vec norms = arma::sqrt(arma::sum(arma::square(tracker.orientation), 1));
  EXPECT_LT(arma::abs(norms - 1.0).max(), 0.1);
  EXPECT_GT(arma::abs(norms - 1.0).max(), 1e-12);
}

// Whether the second run completes decides which run's estimate Estimate
// keeps. A slightly negative process noise leaves covariances without a
// Cholesky factor: the first run repairs them, the second is abandoned, and
// Estimate then returns normally with exactly the first run's smoothed
// estimate, logs a warning and leaves only the first run's series in the
// details file. Each run is also driven alone through the filter to know
// both runs' results and that the case really arises.
// With and without a details file, where the first run only seeds the
// second.
TEST(OrientationTrack, SecondRunWithoutFactorKeepsTheFirstRunsEstimate) {
  struct Case {
    double gyroscopeNoise;
    bool secondRunCompletes;
    bool withDetails;
  };
  constexpr arma::uword kSamples = 1280;
  constexpr double kVariance = 1e-3;
  const arma::mat acc = arma::repmat(arma::rowvec{0.0, 0.0, 9.8066}, kSamples, 1);
  arma::mat gyr(kSamples, 3, arma::fill::zeros);
  const arma::vec t = arma::regspace(0, kSamples - 1) / kWriterSampleRate;
  gyr.col(0) = 1.5 * arma::sin(3.0 * t);
  gyr.col(2) = 0.8 * arma::cos(2.0 * t);
  const std::string base = "/Algorithms/OrientationTrack/Orientations/Lumbar Spine/";
  for (const Case& c :
       {Case{-1e-12, false, true}, Case{1e-6, true, true}, Case{-1e-12, false, false}, Case{1e-6, true, false}}) {
    SCOPED_TRACE(std::to_string(c.gyroscopeNoise) + (c.withDetails ? " with details" : " without details"));
    OpenRecording open = OpenUnit(acc, gyr, c.withDetails);
    OrientationTrack tracker(*open.set);
    tracker.location = monitors::LumbarSpine;
    tracker.gyroscopeNoise = c.gyroscopeNoise;
    tracker.accelerometerVarianceScale = 0.0;
    tracker.accelerometerVarianceOffset = kVariance;

    const arma::vec variance(kSamples, arma::fill::value(kVariance));
    orientation_track::Filter filter(tracker, acc, gyr, variance, kWriterSampleRate);
    const orientation_track::RunResult first =
        filter.Run({1.0, 0.0, 0.0, 0.0}, orientation_track::Identity4(100.0), true);
    ASSERT_TRUE(first.complete);
    const orientation_track::RunResult second =
        filter.Run({first.smoothed(0, 0), first.smoothed(0, 1), first.smoothed(0, 2), first.smoothed(0, 3)},
                   first.smoothedCovarianceFirst, false);
    ASSERT_EQ(second.complete, c.secondRunCompletes);
    if (second.complete) {
      ASSERT_GT(arma::abs(first.smoothed - second.smoothed).max(), 0.0);
    }

    const LogCapture log(4);
    tracker.Estimate();
    const orientation_track::RunResult& kept = c.secondRunCompletes ? second : first;
    ExpectNear(tracker.orientation, kept.smoothed, 0.0);
    EXPECT_EQ(log.Contains("keeping the first run's estimate"), !c.secondRunCompletes);
    if (!c.withDetails) {
      continue;
    }
    const H5::H5File& details = *open.details;
    ExpectNear(qumo::testing::DataSetMatrix(details, base + "Smoothed/qHat"), kept.smoothed, 0.0);
    ExpectNear(qumo::testing::DataSetMatrix(details, base + "Forward/qHat"), kept.forward.qHat, 0.0);
    ExpectNear(qumo::testing::DataSetMatrix(details, base + "Backward/qHat"), kept.backward.qHat, 0.0);
  }
}

}  // namespace
}  // namespace qumo::testing
