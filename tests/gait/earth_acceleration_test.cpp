#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "gait/gait_track.h"
#include "gait/track_fixture.h"
#include "support/expect_near.h"
#include "support/gait_recording.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator.h"

namespace qumo::gt {
namespace {

constexpr std::size_t kRawSamples = 640;  // 5 s at 128 Hz
constexpr arma::uword kUpsampledSamples = 5 * kRawSamples;

// An analyser on still feet (stored orientation the identity) whose
// upsampled time base has kUpsampledSamples samples; both feet get `orientation` and
// `accelerometers` as the tracking stage would leave them.
struct EarthFixture {
  std::unique_ptr<testing::GaitRun> run;
  std::unique_ptr<GaitTrack> track;

  EarthFixture(const arma::mat& orientation, const arma::mat& accelerometers, bool files) {
    run = testing::OpenGaitRun(testing::StillFeetRecording(kRawSamples), files);
    track = std::make_unique<GaitTrack>(*run->monitorSet);
    track->sampleRate = 640.0;
    track->epochDays = 18000.0 + arma::regspace(0, kUpsampledSamples - 1) / (640.0 * 86400.0);
    for (Foot& foot : track->feet) {
      foot.orientation = orientation;
      foot.accelerometers = accelerometers;
    }
  }
};

arma::mat Rows(const arma::rowvec& row, arma::uword n = kUpsampledSamples) { return arma::repmat(row, n, 1); }

TEST(EstimateEarthAccelerations, StillSensorsInKnownOrientationsReadZero) {
  struct Case {
    arma::rowvec q;
    arma::rowvec a;
  };
  const double h = std::sqrt(0.5);
  const std::vector<Case> cases = {{{1.0, 0.0, 0.0, 0.0}, {0.0, 0.0, testing::kFootGaitGravity}},
                                   {{2.0, 0.0, 0.0, 0.0}, {0.0, 0.0, testing::kFootGaitGravity}},
                                   {{0.0, 1.0, 0.0, 0.0}, {0.0, 0.0, -testing::kFootGaitGravity}},  // half turn about x
                                   {{h, 0.0, h, 0.0}, {-testing::kFootGaitGravity, 0.0, 0.0}},      // sensor x down
                                   {{0.0, 0.0, 0.0, 3.0}, {0.0, 0.0, testing::kFootGaitGravity}}};  // heading only
  for (const Case& c : cases) {
    EarthFixture fixture(Rows(c.q), Rows(c.a), false);
    fixture.track->EstimateEarthAccelerations();
    for (const Foot& foot : fixture.track->feet) {
      ASSERT_EQ(foot.accelerationEarthFrame.n_rows, kUpsampledSamples);
      ASSERT_EQ(foot.accelerationEarthFrame.n_cols, 3u);
      testing::ExpectNear(foot.accelerationEarthFrame, arma::mat(kUpsampledSamples, 3, arma::fill::zeros), 1e-14);
    }
  }
}

// The simulator rotates its gravity (9.806) into the axes of sensors held
// still in tilted orientations; the earth acceleration is then
// (0, 0, 9.806 - 9.8066) whatever the tilt.
TEST(EstimateEarthAccelerations, TiltedStillSensorKeepsOnlyTheGravityDifference) {
  const std::vector<arma::vec> tilts = {{0.9, 0.3, -0.2, 0.1}, {0.2, -0.7, 0.6, 0.3}, {0.0, 0.0, 1.0, 0.0}};
  for (const arma::vec& tilt : tilts) {
    const arma::vec q = arma::normalise(tilt);
    const testing::BodyMotion still = testing::ComposeRotations(q, {}, 1);
    const arma::rowvec a = testing::ExactSensorSignals(still).accelerometer.row(0);
    EarthFixture fixture(Rows(2.0 * q.t()), Rows(a), false);
    fixture.track->EstimateEarthAccelerations();
    const arma::rowvec expected = {0.0, 0.0, kRecordingGravity - testing::kFootGaitGravity};
    testing::ExpectNear(fixture.track->feet[1].accelerationEarthFrame, Rows(expected), 1e-12);
  }
}

// A sensor turning about the vertical with heading phi_k, reading a constant
// (1, 0, 9.8066) in its own axes, accelerates along (cos phi_k, sin phi_k, 0);
// the quaternion rows are not of unit length.
TEST(EstimateEarthAccelerations, TurningSensorFollowsItsHeading) {
  const arma::vec phi = arma::linspace(-3.0, 3.0, kUpsampledSamples);
  const arma::vec scale = 0.5 + arma::regspace(0, kUpsampledSamples - 1) / kUpsampledSamples;
  arma::mat orientation(kUpsampledSamples, 4, arma::fill::zeros);
  orientation.col(0) = scale % arma::cos(phi / 2.0);
  orientation.col(3) = scale % arma::sin(phi / 2.0);
  EarthFixture fixture(orientation, Rows({1.0, 0.0, testing::kFootGaitGravity}), false);
  fixture.track->EstimateEarthAccelerations();
  const arma::mat expected = arma::join_rows(arma::cos(phi), arma::sin(phi), arma::zeros<arma::vec>(kUpsampledSamples));
  testing::ExpectNear(fixture.track->feet[0].accelerationEarthFrame, expected, 1e-13);
  testing::ExpectNear(fixture.track->feet[1].accelerationEarthFrame, expected, 1e-13);
}

// A foot whose series are shorter than the time base ends the stage with the
// matrix library's bounds error; the foot before it keeps its result.
TEST(EstimateEarthAccelerations, ShortSeriesThrowAfterTheFeetBefore) {
  struct Case {
    arma::uword orientationRows;
    arma::uword accelerometerRows;
  };
  const std::vector<Case> cases = {
      {kUpsampledSamples - 1, kUpsampledSamples}, {kUpsampledSamples, kUpsampledSamples - 1}, {0, kUpsampledSamples}};
  for (const Case& c : cases) {
    EarthFixture fixture(Rows({1.0, 0.0, 0.0, 0.0}), Rows({0.0, 0.0, testing::kFootGaitGravity}), false);
    Foot& right = fixture.track->feet[1];
    right.orientation = Rows({1.0, 0.0, 0.0, 0.0}, c.orientationRows);
    right.accelerometers = Rows({0.0, 0.0, testing::kFootGaitGravity}, c.accelerometerRows);
    EXPECT_THROW(fixture.track->EstimateEarthAccelerations(), std::logic_error);
    EXPECT_EQ(fixture.track->feet[0].accelerationEarthFrame.n_rows, kUpsampledSamples);
  }
}

// The stored orientation of still units is the identity; a tracked heading
// of 0.8 rad is taken over by the alignment, so the comparison equals the
// tracked result and its specific force exceeds it by gravity.
TEST(EstimateEarthAccelerations, DetailsCompareWithTheHeadingAlignedStoredOrientation) {
  const double heading = 0.8;
  arma::mat accelerometers(kUpsampledSamples, 3);
  accelerometers.col(0) = arma::sin(arma::regspace(0, kUpsampledSamples - 1) / 50.0);
  accelerometers.col(1) = arma::cos(arma::regspace(0, kUpsampledSamples - 1) / 70.0);
  accelerometers.col(2).fill(testing::kFootGaitGravity + 0.3);
  EarthFixture fixture(Rows({2.0 * std::cos(heading / 2.0), 0.0, 0.0, 2.0 * std::sin(heading / 2.0)}), accelerometers,
                       true);
  fixture.track->EstimateEarthAccelerations();

  const H5::H5File& details = *fixture.run->details;
  const std::string P = "/Algorithms/Gait";
  for (const Foot& foot : fixture.track->feet) {
    const std::string L = monitors::GetLocationString(foot.location);
    EXPECT_EQ(testing::DataSetDims(details, P + "/Earth Frame/" + L + "/accelerationGaitTrack"),
              (std::vector<hsize_t>{kUpsampledSamples, 3}));
    const arma::mat tracked = testing::DataSetMatrix(details, P + "/Earth Frame/" + L + "/accelerationGaitTrack");
    testing::ExpectNear(tracked, foot.accelerationEarthFrame, 0.0);
    const arma::mat compared = testing::DataSetMatrix(details, P + "/Earth Frame/" + L + "/accelerationOstrel");
    testing::ExpectNear(compared, tracked, 1e-12);
    const arma::mat force = testing::DataSetMatrix(details, P + "/Earth Frame/" + L + "/specificForceOstrel");
    testing::ExpectNear(arma::mat(force - compared), Rows({0.0, 0.0, testing::kFootGaitGravity}), 1e-12);
    const arma::mat stored = testing::DataSetMatrix(details, P + "/Upsample/" + L + "/orientation");
    ASSERT_EQ(stored.n_rows, kUpsampledSamples);
    testing::ExpectNear(stored, Rows({1.0, 0.0, 0.0, 0.0}), 1e-12);
    // The tracked heading turns (1, 0, .) toward (cos 0.8, sin 0.8, .).
    testing::ExpectNear(tracked(100, 0),
                        std::cos(heading) * accelerometers(100, 0) - std::sin(heading) * accelerometers(100, 1), 1e-12);
  }
}

}  // namespace
}  // namespace qumo::gt
