// The tracker's process and measurement models against closed forms, the
// fixed-size algebra under them, and the covariance repair and abandonment of
// a filter run.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "orientation/fixed_size_algebra.h"
#include "orientation/orientation_track.h"
#include "orientation/orientation_track_fixture.h"
#include "orientation/orientation_track_runs.h"
#include "orientation/sigma_point_lanes.h"
#include "support/expect_near.h"
#include "support/thrown_message.h"

namespace qumo::testing {
namespace {

// Rotation of `angle` about the unit `axis`, scalar first.
arma::vec AxisAngle(const arma::vec& axis, double angle) {
  return {std::cos(angle / 2.0), std::sin(angle / 2.0) * axis(0), std::sin(angle / 2.0) * axis(1),
          std::sin(angle / 2.0) * axis(2)};
}

arma::vec Hamilton(const arma::vec& a, const arma::vec& b) {
  return {a(0) * b(0) - a(1) * b(1) - a(2) * b(2) - a(3) * b(3), a(0) * b(1) + a(1) * b(0) + a(2) * b(3) - a(3) * b(2),
          a(0) * b(2) + a(2) * b(0) - a(1) * b(3) + a(3) * b(1), a(0) * b(3) + a(3) * b(0) + a(1) * b(2) - a(2) * b(1)};
}

class OrientationTrackModels : public ::testing::Test {
 protected:
  OpenRecording open = OpenConstantUnit(256, {0.0, 0.0, 9.8066}, {0.0, 0.0, 0.0});
  OrientationTrack tracker{*open.set};
};

// One sample period of rotation: q (x) rot(w / |w|, |w| / fs), and its inverse
// backwards; the input quaternion is normalised first.
TEST_F(OrientationTrackModels, ProcessModelTurnsByOneSamplePeriod) {
  struct Case {
    std::string name;
    arma::vec q;
    arma::vec rate;
    bool forward;
  };
  const arma::vec start = AxisAngle(arma::normalise(arma::vec{1.0, 2.0, -0.5}), 0.7);
  const std::vector<Case> cases = {
      {"about z forward", start, {0.0, 0.0, 1.0}, true},
      {"about z backward", start, {0.0, 0.0, 1.0}, false},
      {"oblique fast", start, {3.0, -4.0, 12.0}, true},
      {"oblique fast backward", start, {3.0, -4.0, 12.0}, false},
      {"unnormalised input", 2.5 * start, {0.2, 0.1, -0.3}, true},
  };
  for (const Case& c : cases) {
    const double angle = arma::norm(c.rate) / kWriterSampleRate * (c.forward ? 1.0 : -1.0);
    const arma::vec expected = Hamilton(arma::normalise(c.q), AxisAngle(arma::normalise(c.rate), angle));
    ExpectNear(tracker.ProcessModel(c.q, c.rate, c.forward), expected, 1e-14);
    EXPECT_NEAR(arma::norm(tracker.ProcessModel(c.q, c.rate, c.forward)), 1.0, 1e-15) << c.name;
  }
}

TEST_F(OrientationTrackModels, ProcessModelWithoutRotationReturnsTheNormalisedInput) {
  const arma::vec q{0.9, 0.3, -0.2, 0.4};
  for (const bool forward : {true, false}) {
    ExpectNear(tracker.ProcessModel(q, arma::vec{0.0, 0.0, 0.0}, forward), arma::vec(arma::normalise(q)), 1e-15);
  }
}

// Gravity in sensor axes, R(q)' g, for the normalised q.
TEST_F(OrientationTrackModels, MeasurementModelGivesGravityInSensorAxes) {
  const double g = 9.8066;
  ExpectNear(tracker.MeasurementModel(arma::vec{1.0, 0.0, 0.0, 0.0}), arma::vec{0.0, 0.0, g}, 1e-15);
  ExpectNear(tracker.MeasurementModel(arma::vec{2.0, 0.0, 0.0, 0.0}), arma::vec{0.0, 0.0, g}, 1e-15);
  // Sensor turned 90 degrees about x: earth up lies along sensor y.
  ExpectNear(tracker.MeasurementModel(AxisAngle({1.0, 0.0, 0.0}, arma::datum::pi / 2.0)), arma::vec{0.0, g, 0.0},
             1e-14);
  // Sensor turned 90 degrees about y: earth up lies along sensor -x.
  ExpectNear(tracker.MeasurementModel(AxisAngle({0.0, 1.0, 0.0}, arma::datum::pi / 2.0)), arma::vec{-g, 0.0, 0.0},
             1e-14);
  // The model reads gravityVector as it is at the call.
  tracker.SetGravityMagnitude(9.81);
  ExpectNear(tracker.MeasurementModel(arma::vec{1.0, 0.0, 0.0, 0.0}), arma::vec{0.0, 0.0, 9.81}, 1e-15);
}

TEST_F(OrientationTrackModels, ModelsRefuseWrongSizes) {
  const Message process = ThrownMessage([&] { tracker.ProcessModel(arma::vec{1.0, 0.0, 0.0}, arma::vec(3), true); });
  EXPECT_EQ(process.code, INVALID_OBJECT);
  EXPECT_EQ(process.origination,
            "arma::vec qumo::OrientationTrack::ProcessModel(const arma::vec &xNow,const arma::vec &xInput, bool "
            "forwardDirection)");
  EXPECT_EQ(process.specificMessage, "Assertion check failed.");
  EXPECT_EQ(ThrownMessage([&] { tracker.ProcessModel(arma::vec(4), arma::vec(4), true); }).code, INVALID_OBJECT);
  const Message measurement = ThrownMessage([&] { tracker.MeasurementModel(arma::vec(5, arma::fill::ones)); });
  EXPECT_EQ(measurement.code, INVALID_OBJECT);
  EXPECT_EQ(measurement.origination, "arma::vec qumo::OrientationTrack::MeasurementModel(const arma::vec &xState)");
}

TEST(FixedSizeAlgebra, CholeskyAndInverseMatchArmadillo) {
  const arma::mat a = arma::mat{{4.0, 1.0, 0.5, 0.2}, {1.0, 3.0, 0.3, 0.1}, {0.5, 0.3, 2.0, 0.4}, {0.2, 0.1, 0.4, 1.5}};
  fixed::Mat4 m, u, inverse;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      m[r * 4 + c] = a(r, c);
    }
  }
  ASSERT_TRUE(fixed::CholeskyUpper<4>(m, u));
  ASSERT_TRUE(fixed::Invert<4>(m, inverse));
  // Row-major storage read column-major gives the transpose.
  ExpectNear(arma::mat(arma::mat(u.data(), 4, 4).t()), arma::mat(arma::chol(a)), 1e-14);
  ExpectNear(arma::mat(arma::mat(inverse.data(), 4, 4).t()), arma::mat(arma::inv(a)), 1e-14);
}

// Row-major fixed-size storage as an Armadillo matrix.
template <std::size_t R, std::size_t C>
arma::mat AsArma(const fixed::Mat<R, C>& m) {
  return arma::mat(m.data(), C, R).t();
}

template <std::size_t R, std::size_t C>
fixed::Mat<R, C> FromArma(const arma::mat& a) {
  fixed::Mat<R, C> m;
  for (std::size_t r = 0; r < R; ++r) {
    for (std::size_t c = 0; c < C; ++c) {
      m[r * C + c] = a(r, c);
    }
  }
  return m;
}

TEST(FixedSizeAlgebra, ProductsMatchArmadillo) {
  const arma::mat a{{0.3, -1.2, 2.5}, {1.1, 0.4, -0.7}, {-2.0, 0.9, 0.6}, {0.5, 1.5, -0.2}};  // 4 x 3
  const arma::mat b{{2.0, 0.1, -0.4}, {0.1, 1.5, 0.3}, {-0.4, 0.3, 0.8}};                     // 3 x 3
  const arma::mat c{{1.0, 0.2, 0.0}, {-0.5, 0.7, 1.3}, {0.8, -0.1, 0.4}, {0.2, 0.6, -0.9}};   // 4 x 3
  const arma::vec v{0.7, -1.1, 0.25};
  const arma::vec x{1.0, -2.0, 0.5, 3.0};
  const fixed::Mat<4, 3> fa = FromArma<4, 3>(a);
  const fixed::Mat<4, 3> fc = FromArma<4, 3>(c);
  ExpectNear(AsArma<4, 3>(fixed::Product<4, 3, 3>(fa, FromArma<3, 3>(b))), arma::mat(a * b), 1e-15);
  ExpectNear(AsArma<4, 4>(fixed::ProductTransposed<4, 3, 4>(fa, fc)), arma::mat(a * c.t()), 1e-15);
  const fixed::Vec4 plus = fixed::PlusProduct(fixed::Vec4{1.0, -2.0, 0.5, 3.0}, fa, fixed::Vec3{0.7, -1.1, 0.25});
  ExpectNear(arma::vec(plus.data(), 4), arma::vec(x + a * v), 1e-15);
  const arma::mat p = a * c.t();
  const arma::mat q = c * b * a.t();
  const fixed::Vec4 paired = fixed::PairedProductSum(FromArma<4, 4>(p), fixed::Vec4{1.0, -2.0, 0.5, 3.0},
                                                     FromArma<4, 4>(q), fixed::Vec4{0.1, 0.2, -0.3, 0.4});
  ExpectNear(arma::vec(paired.data(), 4), arma::vec(p * x + q * arma::vec{0.1, 0.2, -0.3, 0.4}), 1e-14);
  ExpectNear(AsArma<4, 4>(fixed::Symmetrised<4>(FromArma<4, 4>(p))), arma::mat((p + p.t()) / 2.0), 0.0);
  const fixed::Vec3 roots = fixed::DiagonalRoots<3>(FromArma<3, 3>(b));
  ExpectNear(arma::vec(roots.data(), 3), arma::vec(arma::sqrt(b.diag())), 0.0);
}

// The kernels document their order of summation, on which the filter's
// results depend bit for bit: terms in index order from zero.
TEST(FixedSizeAlgebra, SumsRunInIndexOrder) {
  // ((0 + 1e16) + 1) - 1e16 is 0 in doubles; any other order of these terms
  // that adds 1 last, or cancels the large terms first, gives 1.
  const fixed::Mat<1, 3> row{1e16, 1.0, -1e16};
  const fixed::Mat<3, 1> ones{1.0, 1.0, 1.0};
  EXPECT_EQ((fixed::Product<1, 3, 1>(row, ones)[0]), 0.0);
  EXPECT_EQ((fixed::ProductTransposed<1, 3, 1>(row, ones)[0]), 0.0);
  EXPECT_EQ((fixed::PlusProduct(std::array<double, 1>{1.0}, fixed::Mat<1, 2>{1e16, -1e16},
                                std::array<double, 2>{1.0, 1.0})[0]),
            0.0);
  // A quotient is not the product with the reciprocal.
  const fixed::Vec3 v{1.0, 2.0, 3.0};
  EXPECT_EQ(fixed::DividedBy(v, 3.0)[0], 1.0 / 3.0);
  EXPECT_EQ(fixed::DividedBy(fixed::Vec3{0.1, 0.0, 0.0}, 0.3)[0], 0.1 / 0.3);
}

// Eight sigma points as lanes: their mean and (cross-)covariances against
// Armadillo on the same points, point columns in the filter's order.
TEST(SigmaPointLanes, MeansAndCovariancesMatchArmadillo) {
  const fixed::Vec4 centre{0.9, 0.1, -0.3, 0.2};
  const arma::mat spreadArma{
      {0.2, 0.01, 0.0, 0.03}, {0.0, 0.15, 0.02, 0.0}, {0.0, 0.0, 0.1, 0.01}, {0.0, 0.0, 0.0, 0.05}};
  const fixed::SigmaLanes points = fixed::SpreadPoints(centre, FromArma<4, 4>(spreadArma));
  arma::mat columns(4, 8);
  for (int h = 0; h < 4; ++h) {
    columns.col(2 * h) = arma::vec(centre.data(), 4) + spreadArma.row(h).t();
    columns.col(2 * h + 1) = arma::vec(centre.data(), 4) - spreadArma.row(h).t();
    for (int e = 0; e < 4; ++e) {
      ASSERT_EQ(points.lanes[e][h][0], columns(e, 2 * h));
      ASSERT_EQ(points.lanes[e][h][1], columns(e, 2 * h + 1));
    }
  }
  // A second quantity per point: three nonlinear functions of it.
  fixed::PointLanes<3> measured;
  arma::mat measuredColumns(3, 8);
  for (int h = 0; h < 4; ++h) {
    for (int s = 0; s < 2; ++s) {
      const arma::vec p = columns.col(2 * h + s);
      const arma::vec z{p(0) * p(1), std::sin(p(2)), p(3) * p(3) - p(0)};
      measuredColumns.col(2 * h + s) = z;
      for (int e = 0; e < 3; ++e) {
        measured.lanes[e][h][s] = z(e);
      }
    }
  }
  const fixed::Vec4 mean = fixed::MeanOfPoints(points);
  const fixed::Vec3 measuredMean = fixed::MeanOfPoints(measured);
  ExpectNear(arma::vec(mean.data(), 4), arma::vec(arma::mean(columns, 1)), 1e-15);
  ExpectNear(arma::vec(measuredMean.data(), 3), arma::vec(arma::mean(measuredColumns, 1)), 1e-15);
  const arma::mat dx = columns.each_col() - arma::mean(columns, 1);
  const arma::mat dz = measuredColumns.each_col() - arma::mean(measuredColumns, 1);
  const fixed::SigmaLanes pointDeviations = fixed::DeviationsFrom(points, mean);
  const fixed::PointLanes<3> measuredDeviations = fixed::DeviationsFrom(measured, measuredMean);
  ExpectNear(AsArma<4, 4>(fixed::Covariance(pointDeviations)), arma::mat(dx * dx.t() / 8.0), 1e-15);
  ExpectNear(AsArma<3, 3>(fixed::Covariance(measuredDeviations)), arma::mat(dz * dz.t() / 8.0), 1e-15);
  ExpectNear(AsArma<4, 3>(fixed::CrossCovariance(pointDeviations, measuredDeviations)), arma::mat(dx * dz.t() / 8.0),
             1e-15);
  EXPECT_TRUE(fixed::AllFinite(measured));
  measured.lanes[2][3][1] = std::nan("");
  EXPECT_FALSE(fixed::AllFinite(measured));
}

TEST(FixedSizeAlgebra, FailuresAreReported) {
  const fixed::Mat3 singular{1.0, 2.0, 3.0, 2.0, 4.0, 6.0, 0.0, 1.0, 1.0};
  fixed::Mat3 inverse;
  EXPECT_FALSE(fixed::Invert<3>(singular, inverse));
  const fixed::Mat3 notPositive{1.0, 2.0, 0.0, 2.0, 1.0, 0.0, 0.0, 0.0, 1.0};
  fixed::Mat3 factor;
  EXPECT_FALSE(fixed::CholeskyUpper<3>(notPositive, factor));
  const fixed::Mat3 withNaN{std::nan(""), 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
  EXPECT_FALSE(fixed::CholeskyUpper<3>(withNaN, factor));
  EXPECT_FALSE(fixed::Invert<3>(withNaN, inverse));
}

// A run that meets a covariance without Cholesky factor: the first run
// repairs it and completes, a later run is abandoned (the tracker then keeps
// the first run's estimate).
// A filter on 300 samples of a level sensor at rest.
class OrientationTrackRun : public ::testing::Test {
 protected:
  arma::mat Signal(monitors::SensorType type) {
    tracker.location = monitors::LumbarSpine;
    tracker.CheckRequirements();
    return open.set->GetSensorData(monitors::LumbarSpine, type);
  }
  OpenRecording open = OpenConstantUnit(300, {0.0, 0.0, 9.8066}, {0.0, 0.0, 0.0});
  OrientationTrack tracker{*open.set};
  const arma::mat acc = Signal(monitors::Accelerometer);
  const arma::mat gyr = Signal(monitors::Gyroscope);
  const arma::vec variance = arma::vec(300, arma::fill::value(1e-3));
  orientation_track::Filter filter{tracker, acc, gyr, variance, kWriterSampleRate};
};

TEST_F(OrientationTrackRun, CovarianceWithoutFactorIsRepairedOrAbandoned) {
  // Positive semi-definite, one zero eigenvalue: no Cholesky factor.
  fixed::Mat4 degenerate = orientation_track::Identity4(1e-2);
  degenerate[15] = 0.0;
  const orientation_track::RunResult abandoned = filter.Run({1.0, 0.0, 0.0, 0.0}, degenerate, false);
  EXPECT_FALSE(abandoned.complete);
  const orientation_track::RunResult repaired = filter.Run({1.0, 0.0, 0.0, 0.0}, degenerate, true);
  ASSERT_TRUE(repaired.complete);
  ASSERT_EQ(repaired.smoothed.n_rows, 300u);
  EXPECT_TRUE(repaired.smoothed.is_finite());
  EXPECT_LT(arma::abs(repaired.smoothed.col(0) - 1.0).max(), 1e-6);
}

// The spread reads exactly three accelerometer columns; any other shape is
// refused before a column is read.
TEST(OrientationTrackSpread, OtherThanThreeColumnsAreRefused) {
  for (const arma::uword columns : {0u, 2u, 4u}) {
    SCOPED_TRACE(columns);
    const arma::mat acc(600, columns, arma::fill::ones);
    const Message message =
        ThrownMessage([&] { orientation_track::AccelerationSpread(acc, kWriterSampleRate, 5.0, 10.0); });
    EXPECT_EQ(message.code, INVALID_ARGUMENT);
    EXPECT_NE(message.specificMessage.find("3 were expected"), std::string::npos) << message.specificMessage;
  }
}

// The storage handed to a run is written only from its backward pass: a run
// abandoned in its forward pass returns it untouched, a completed run gives
// the same estimate whatever the storage held or measured.
TEST_F(OrientationTrackRun, StorageIsOverwrittenOnlyFromTheBackwardPass) {
  fixed::Mat4 degenerate = orientation_track::Identity4(1e-2);
  degenerate[15] = 0.0;
  const arma::mat earlier = arma::reshape(arma::regspace(1.0, 1200.0), 300, 4);
  const orientation_track::RunResult abandoned = filter.Run({1.0, 0.0, 0.0, 0.0}, degenerate, false, earlier);
  ASSERT_FALSE(abandoned.complete);
  ExpectNear(abandoned.smoothed, earlier, 0.0);

  const orientation_track::RunResult fresh = filter.Run({0.9, 0.1, -0.2, 0.3}, orientation_track::Identity4(1.0), true);
  ASSERT_TRUE(fresh.complete);
  struct Case {
    std::string name;
    arma::mat storage;
  };
  for (const Case& c : {Case{"earlier estimate", earlier}, Case{"other shape", arma::mat(5, 2, arma::fill::ones)},
                        Case{"empty", arma::mat()}}) {
    SCOPED_TRACE(c.name);
    const orientation_track::RunResult reused =
        filter.Run({0.9, 0.1, -0.2, 0.3}, orientation_track::Identity4(1.0), true, c.storage);
    ASSERT_TRUE(reused.complete);
    ExpectNear(reused.smoothed, fresh.smoothed, 0.0);
  }
}

// A forward store that keeps only the last records recomputes the others
// block by block from checkpoints during the backward pass: the same
// arithmetic from the same states, so the same estimates bit for bit as a
// store that keeps every record, whatever the block size and however the
// blocks end; and a second run from another start recomputes its own blocks.
// A run that smooths its first sample only gives that sample's estimate and
// covariance bit for bit, and leaves the filter fit for whole runs.
TEST(OrientationTrackForwardStore, RecomputedBlocksGiveTheSameEstimates) {
  constexpr arma::uword kSamples = 1300;
  const arma::vec t = arma::regspace(0, kSamples - 1) / kWriterSampleRate;
  arma::mat gyr(kSamples, 3, arma::fill::zeros);
  gyr.col(0) = 1.5 * arma::sin(3.0 * t);
  gyr.col(1) = 0.4 * arma::sin(1.3 * t + 0.5);
  gyr.col(2) = 0.8 * arma::cos(2.0 * t);
  arma::mat acc = arma::repmat(arma::rowvec{0.3, -0.2, 9.8066}, kSamples, 1);
  acc.col(0) += 2.0 * arma::sin(5.0 * t);
  const arma::vec variance = 1e-3 + 0.05 * arma::square(arma::cos(0.7 * t));
  orientation_track::FilterSettings settings;
  settings.functionName = "forward store test";
  settings.processNoise = 1e-6;
  settings.gravity = {0.0, 0.0, 9.8066};
  orientation_track::Filter everyRecord(settings, acc, gyr, variance, kWriterSampleRate);
  const fixed::Vec4 firstStart{1.0, 0.0, 0.0, 0.0};
  const orientation_track::RunResult first = everyRecord.Run(firstStart, orientation_track::Identity4(100.0), true);
  ASSERT_TRUE(first.complete);
  const fixed::Vec4 secondStart{first.smoothed(0, 0), first.smoothed(0, 1), first.smoothed(0, 2), first.smoothed(0, 3)};
  const orientation_track::RunResult second = everyRecord.Run(secondStart, first.smoothedCovarianceFirst, false);
  ASSERT_TRUE(second.complete);
  ASSERT_GT(arma::abs(first.smoothed - second.smoothed).max(), 0.0);

  struct Case {
    arma::uword block;
    arma::uword alwaysKept;
  };
  for (const Case& c : {Case{64, 100}, Case{50, 1}, Case{1, 1}, Case{333, 400}}) {
    SCOPED_TRACE(std::to_string(c.block) + " samples per block, " + std::to_string(c.alwaysKept) + " kept");
    orientation_track::FilterSettings blocked = settings;
    blocked.storeBlock = c.block;
    blocked.alwaysKeptRecords = c.alwaysKept;
    orientation_track::Filter filter(blocked, acc, gyr, variance, kWriterSampleRate);
    const orientation_track::RunResult firstAgain = filter.Run(firstStart, orientation_track::Identity4(100.0), true);
    ASSERT_TRUE(firstAgain.complete);
    ExpectNear(firstAgain.smoothed, first.smoothed, 0.0);
    for (int e = 0; e < 16; ++e) {
      EXPECT_EQ(firstAgain.smoothedCovarianceFirst[e], first.smoothedCovarianceFirst[e]);
    }
    const orientation_track::RunResult seed = filter.Run(firstStart, orientation_track::Identity4(100.0), true,
                                                         arma::mat(), orientation_track::Smoothing::FirstSampleOnly);
    ASSERT_TRUE(seed.complete);
    ExpectNear(seed.smoothed, arma::mat(first.smoothed.row(0)), 0.0);
    for (int e = 0; e < 16; ++e) {
      EXPECT_EQ(seed.smoothedCovarianceFirst[e], first.smoothedCovarianceFirst[e]);
    }
    const orientation_track::RunResult secondAgain = filter.Run(secondStart, first.smoothedCovarianceFirst, false);
    ASSERT_TRUE(secondAgain.complete);
    ExpectNear(secondAgain.smoothed, second.smoothed, 0.0);
  }
}

// A series of one sample is its own first and last: a run smoothing only the
// first gives what a whole run gives.
TEST(OrientationTrackForwardStore, OneSampleSeedsLikeAWholeRun) {
  const arma::mat acc{{0.3, -0.2, 9.8066}};
  const arma::mat gyr{{0.1, 0.2, -0.3}};
  const arma::vec variance{1e-3};
  orientation_track::FilterSettings settings;
  settings.functionName = "one sample test";
  settings.processNoise = 1e-6;
  settings.gravity = {0.0, 0.0, 9.8066};
  orientation_track::Filter filter(settings, acc, gyr, variance, kWriterSampleRate);
  const fixed::Vec4 start{0.9, 0.1, -0.2, 0.3};
  const orientation_track::RunResult whole = filter.Run(start, orientation_track::Identity4(1.0), true);
  const orientation_track::RunResult seed = filter.Run(start, orientation_track::Identity4(1.0), true, arma::mat(),
                                                       orientation_track::Smoothing::FirstSampleOnly);
  ASSERT_TRUE(whole.complete && seed.complete);
  ExpectNear(seed.smoothed, whole.smoothed, 0.0);
  for (int e = 0; e < 16; ++e) {
    EXPECT_EQ(seed.smoothedCovarianceFirst[e], whole.smoothedCovarianceFirst[e]);
  }
}

// A covariance far from positive definite is not rounding: the repair gives
// up with a coded failure instead of creeping up by tiny steps for ever.
TEST_F(OrientationTrackRun, BrokenCovarianceEndsInACodedFailure) {
  const Message message = ThrownMessage([&] {
    filter.Run({1.0, 0.0, 0.0, 0.0}, orientation_track::Identity4(-1.0), true);
  });
  EXPECT_EQ(message.code, INVALID_OBJECT);
  EXPECT_EQ(message.origination, "qumo::OrientationTrack::Track()");
}

}  // namespace
}  // namespace qumo::testing
