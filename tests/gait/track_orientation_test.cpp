#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/units.h"
#include "gait/gait_track.h"
#include "gait/track_fixture.h"
#include "support/expect_near.h"
#include "support/gait_recording.h"
#include "support/gait_truth_feed.h"
#include "support/hdf_read_back.h"
#include "support/motion_simulator_scenarios.h"
#include "support/orientation_errors.h"
#include "support/reference_matrices.h"
#include "support/seeds.h"
#include "support/sensor_noise.h"
#include "support/thrown_message.h"

namespace qumo::gt {
namespace {

constexpr double kRate = 640.0;
constexpr arma::uword kTrackSamples = 3200;  // 5 s at 640 Hz
// Samples after which the start-up of the forward pass no longer shows.
constexpr arma::uword kSettled = 320;
const char* const kStageName = "qumo::gt::GaitTrack::TrackOrientation()";

// An analyser whose upsampled time base has as many samples as `acc`; both
// feet get the same signals and stance periods, as stages 2 and 5 leave them.
struct OrientationFixture {
  std::unique_ptr<testing::GaitRun> run;
  std::unique_ptr<GaitTrack> track;

  OrientationFixture(const arma::mat& acc, const arma::mat& gyr, const std::vector<Segment>& stance, bool files,
                     double rate = kRate) {
    run = testing::OpenGaitRun(testing::StillFeetRecording(640), files);
    track = std::make_unique<GaitTrack>(*run->monitorSet);
    track->sampleRate = rate;
    track->epochDays = 18000.0 + arma::regspace(0, acc.n_rows - 1) / (rate * kSecondsPerDay);
    for (Foot& foot : track->feet) {
      foot.accelerometers = acc;
      foot.gyroscopes = gyr;
      foot.iSegments = stance;
    }
  }
};

// The whole series as one stance period.
std::vector<Segment> AllStance(arma::uword n) { return {{0, static_cast<int>(n) - 1, 0, static_cast<int>(n) - 1}}; }

// Accelerometer of a sensor at rest in each orientation row (scalar first,
// sensor to earth): earth-up gravity in sensor axes, the third row of R(q)
// written out for a unit q.
arma::mat GravityReadings(const arma::mat& q) {
  arma::mat acc(q.n_rows, 3);
  for (arma::uword k = 0; k < q.n_rows; ++k) {
    const arma::rowvec u = q.row(k) / arma::norm(q.row(k));
    acc(k, 0) = 2.0 * (u(1) * u(3) - u(0) * u(2));
    acc(k, 1) = 2.0 * (u(0) * u(1) + u(2) * u(3));
    acc(k, 2) = u(0) * u(0) - u(1) * u(1) - u(2) * u(2) + u(3) * u(3);
  }
  return testing::kFootGaitGravity * acc;
}

// Degrees between the rotations of two quaternion series, row by row; blind
// to the sign and the norm of each row.
arma::vec RotationErrorDegrees(const arma::mat& estimate, const arma::mat& truth) {
  arma::vec error(estimate.n_rows);
  for (arma::uword k = 0; k < estimate.n_rows; ++k) {
    const double c =
        std::abs(arma::dot(estimate.row(k), truth.row(k))) / (arma::norm(estimate.row(k)) * arma::norm(truth.row(k)));
    error(k) = 2.0 * std::acos(std::min(1.0, c)) / kRadiansPerDegree;
  }
  return error;
}

// q(t) = (cos(w t / 2), sin(w t / 2) axis): a constant rate w about a fixed
// unit axis from the identity.
arma::mat ConstantRotation(const arma::vec& axis, double rate, arma::uword n, double fs) {
  const arma::vec t = arma::regspace(0, n - 1) / fs;
  arma::mat q(n, 4);
  q.col(0) = arma::cos(rate * t / 2.0);
  for (int e = 0; e < 3; ++e) {
    q.col(e + 1) = axis(e) * arma::sin(rate * t / 2.0);
  }
  return q;
}

// A still foot in a known tilt: the tracked tilt is the true one. The heading
// is not observed, so only the tilt is compared; the upside-down case starts
// 150 degrees away from the filter's prior. The forward prior (covariance 100)
// spreads the first sigma points over the whole unit sphere, which pulls the
// first smoothed samples off by a few hundredths of a degree; once settled the
// error is a few thousandths.
TEST(TrackOrientation, StillFootFindsItsKnownTilt) {
  struct Case {
    const char* name;
    arma::vec axis;
    double angleDegrees;
  };
  const std::vector<Case> cases = {{"roll 30", {1.0, 0.0, 0.0}, 30.0},
                                   {"pitch -20", {0.0, 1.0, 0.0}, -20.0},
                                   {"oblique 45", arma::normalise(arma::vec{1.0, -2.0, 0.5}), 45.0},
                                   {"upside down", {1.0, 0.0, 0.0}, 150.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double half = c.angleDegrees * kRadiansPerDegree / 2.0;
    const arma::rowvec q = {std::cos(half), std::sin(half) * c.axis(0), std::sin(half) * c.axis(1),
                            std::sin(half) * c.axis(2)};
    const arma::mat truth = arma::repmat(q, kTrackSamples, 1);
    OrientationFixture fixture(GravityReadings(truth), arma::zeros(kTrackSamples, 3), AllStance(kTrackSamples), false);
    fixture.track->TrackOrientation();
    for (const Foot& foot : fixture.track->feet) {
      ASSERT_EQ(foot.orientation.n_rows, kTrackSamples);
      ASSERT_EQ(foot.orientation.n_cols, 4u);
      const arma::vec error = testing::TiltErrorDegrees(foot.orientation, truth);
      EXPECT_LT(error.max(), 0.05);
      EXPECT_LT(error.tail(kTrackSamples - kSettled).max(), 0.005);
    }
  }
}

// A constant rate about one axis from the identity: the smoothed orientation
// is the analytic rotation once its heading, which nothing measures and the
// first wide sigma points shift arbitrarily, is aligned at sample 0. About z
// the accelerometer reads gravity only and the heading follows the gyroscope
// alone; about x the accelerometer turns with the foot.
TEST(TrackOrientation, ConstantRateAboutOneAxisFollowsTheAnalyticRotation) {
  struct Case {
    const char* name;
    arma::vec axis;
    double rate;  // rad/s
  };
  const std::vector<Case> cases = {{"about z", {0.0, 0.0, 1.0}, 1.3}, {"about x", {1.0, 0.0, 0.0}, -0.7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const arma::mat truth = ConstantRotation(c.axis, c.rate, kTrackSamples, kRate);
    OrientationFixture fixture(GravityReadings(truth), arma::repmat(c.rate * c.axis.t(), kTrackSamples, 1),
                               AllStance(kTrackSamples), false);
    fixture.track->TrackOrientation();
    for (const Foot& foot : fixture.track->feet) {
      const arma::vec error = RotationErrorDegrees(foot.orientation, testing::AlignHeading(truth, foot.orientation));
      EXPECT_LT(error.max(), 0.5);
      EXPECT_LT(error.tail(kTrackSamples - kSettled).max(), 0.02);
    }
  }
}

// The earth-z twist (degrees) of estimate row k against truth row k, both
// normalised: the heading part of q_est (x) conj(q_true).
arma::vec HeadingErrorDegrees(const arma::mat& estimate, const arma::mat& truth) {
  arma::vec error(estimate.n_rows);
  for (arma::uword k = 0; k < estimate.n_rows; ++k) {
    const arma::rowvec e = estimate.row(k) / arma::norm(estimate.row(k));
    const arma::rowvec t = truth.row(k) / arma::norm(truth.row(k));
    const double d0 = e(0) * t(0) + e(1) * t(1) + e(2) * t(2) + e(3) * t(3);
    const double d3 = -e(0) * t(3) + e(3) * t(0) - e(1) * t(2) + e(2) * t(1);
    error(k) = 2.0 * std::atan2(d3, d0) / kRadiansPerDegree;
    error(k) = std::remainder(error(k), 360.0);
  }
  return error;
}

// Simulated walks (two passes of 15 strides with one turn, seeds 1 to 3),
// the stance periods being the truth's foot flat phases or those the
// analyser's own stages find: the tracked tilt
// against the simulator's exact orientation at every recorded sample (row 5j
// of the upsampled series is recorded sample j), and the heading once aligned
// at sample 0. These walks last about 47 s; the heading is bounded over all
// of it.
TEST(TrackOrientation, SimulatedWalkFollowsTheTrueOrientation) {
  struct Case {
    std::uint64_t seed;
    bool noisy;
    bool detectedStance;  // the analyser's own stance periods, else the truth's
    double tiltRms;       // degrees
    double tiltMaximum;   // degrees; not bounded for noisy walks
    double heading;       // degrees; not bounded for noisy walks
  };
  const double unbounded = arma::datum::inf;
  std::vector<Case> cases;
  for (const bool detected : {false, true}) {
    for (const std::uint64_t seed : qumo::testing::Seeds(3)) {
      cases.push_back({seed, false, detected, 1.0, 2.0, 2.0});
      cases.push_back({seed, true, detected, 2.0, unbounded, unbounded});
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.seed) + (c.noisy ? " noisy" : " noise-free") +
                 (c.detectedStance ? ", detected stance" : ", true stance"));
    testing::WalkingSettings walking;
    walking.passes = 2;
    walking.stridesPerPass = 15;
    walking.seed = c.seed;
    testing::SimulationSettings simulation;
    simulation.seed = c.seed;
    if (c.noisy) {
      simulation.errors = testing::WalkNoise();
    }
    const testing::SimulatedRecording walk = testing::Simulate(testing::WalkingScenario(walking), simulation);
    auto run = testing::OpenSimulatedWalk(walk, false);
    std::unique_ptr<GaitTrack> track;
    if (c.detectedStance) {
      track = std::make_unique<GaitTrack>(*run->monitorSet);
      track->ValidateData();
      track->Upsample();
      track->derived = GaitTrackDerived::Of(track->settings, track->sampleRate);
      track->DetectInitialSteps();
      track->DetectTemplateSteps();
      track->FindStancePeriods();
    } else {
      track = testing::TruthFedGaitTrack(*run, walk.truth);
    }
    track->TrackOrientation();
    for (const testing::SimulatedSensor& sensor : walk.sensors) {
      const bool left = sensor.site == testing::SensorSite::LeftFoot;
      if (!left && sensor.site != testing::SensorSite::RightFoot) {
        continue;
      }
      SCOPED_TRACE(sensor.label);
      const arma::mat& truth = sensor.orientation;
      const arma::mat& upsampled = track->feet[left ? 0 : 1].orientation;
      ASSERT_EQ(upsampled.n_rows, 5 * truth.n_rows);
      const arma::mat estimate = upsampled.rows(arma::regspace<arma::uvec>(0, 5, upsampled.n_rows - 1));
      const arma::vec tilt = testing::TiltErrorDegrees(estimate, truth);
      const arma::vec heading = HeadingErrorDegrees(estimate, testing::AlignHeading(truth, estimate));
      EXPECT_LT(std::sqrt(arma::mean(arma::square(tilt))), c.tiltRms);
      EXPECT_LT(tilt.max(), c.tiltMaximum);
      EXPECT_LT(arma::abs(heading).max(), c.heading);
    }
  }
}

// The filter written out independently with numpy
// (reference/make_track_orientation.py): a foot turning about all three axes
// with a swaying accelerometer, trusted with variance 1 throughout. Forward
// posteriors and smoothed orientation agree to rounding.
TEST(TrackOrientation, AgreesWithTheIndependentReference) {
  const testing::ReferenceMatrices reference("gait/reference/track_orientation.txt");
  const arma::mat acc = reference["accelerometers"];
  const arma::uword n = acc.n_rows;
  OrientationFixture fixture(acc, reference["gyroscopes"], AllStance(n), true);
  fixture.track->TrackOrientation();
  testing::ExpectNear(
      testing::DataSetMatrix(*fixture.run->details, "/Algorithms/Gait/Orientations/Right Foot/Forward/qHat"),
      reference["forward"], 1e-9);
  testing::ExpectNear(fixture.track->feet[0].orientation, reference["orientation"], 1e-9);
  testing::ExpectNear(fixture.track->feet[1].orientation, reference["orientation"], 1e-9);
}

// The process noise Q enters only through the heading component q3 of a
// level, still foot: the measurement carries no heading, so its variance
// follows p' = p / (1 + 4p) + Q exactly (the two sigma points at +-2 sqrt(p)
// along q3, normalised by the process model, spread p / (1 + 4p)). Q is
// 1e-6 x 128 / fs: 2e-7 at 640 Hz, half that at twice the rate. The first
// sample of each pass keeps its prior variance, 100 forward and 0.01
// backward.
TEST(TrackOrientation, HeadingVarianceGrowsByTheProcessNoise) {
  struct Case {
    double rate;
    double q;
  };
  for (const Case& c : std::vector<Case>{{640.0, 2e-7}, {1280.0, 1e-7}}) {
    SCOPED_TRACE(c.rate);
    const arma::mat acc = arma::repmat(arma::rowvec{0.0, 0.0, testing::kFootGaitGravity}, kTrackSamples, 1);
    OrientationFixture fixture(acc, arma::zeros(kTrackSamples, 3), AllStance(kTrackSamples), true, c.rate);
    fixture.track->TrackOrientation();
    const H5::H5File& details = *fixture.run->details;
    const std::string G = "/Algorithms/Gait/Orientations/Left Foot";
    const arma::vec forward = arma::square(testing::DataSetMatrix(details, G + "/Forward/qHatSigma").col(3));
    const arma::vec backward = arma::square(testing::DataSetMatrix(details, G + "/Backward/qHatSigma").col(3));
    testing::ExpectNear(forward(0), 100.0, 1e-12);
    testing::ExpectNear(backward(kTrackSamples - 1), 0.01, 1e-15);
    const arma::vec forwardGrowth =
        forward.subvec(1, kTrackSamples - 1) -
        forward.subvec(0, kTrackSamples - 2) / (1.0 + 4.0 * forward.subvec(0, kTrackSamples - 2));
    const arma::vec backwardGrowth =
        backward.subvec(0, kTrackSamples - 2) -
        backward.subvec(1, kTrackSamples - 1) / (1.0 + 4.0 * backward.subvec(1, kTrackSamples - 1));
    testing::ExpectNear(forwardGrowth, arma::vec(kTrackSamples - 1, arma::fill::value(c.q)), 1e-12);
    testing::ExpectNear(backwardGrowth, arma::vec(kTrackSamples - 1, arma::fill::value(c.q)), 1e-12);
  }
}

// A foot turning about its own x axis while its accelerometer reads gravity
// and some swing: at the last sample the backward pass has only its prior,
// the forward posterior, so the smoothed row equals that posterior. The
// smoothed series in the details file is the foot's orientation.
TEST(TrackOrientation, LastSmoothedRowIsTheForwardPosterior) {
  const arma::mat truth = ConstantRotation({1.0, 0.0, 0.0}, 0.9, kTrackSamples, kRate);
  arma::mat acc = GravityReadings(truth);
  const arma::vec t = arma::regspace(0, kTrackSamples - 1) / kRate;
  acc.col(0) += 2.0 * arma::sin(7.0 * t);
  const std::vector<Segment> stance = {{400, 900, 350, 950}, {2000, 2600, 1900, 2700}};
  OrientationFixture fixture(acc, arma::repmat(arma::rowvec{0.9, 0.0, 0.0}, kTrackSamples, 1), stance, true);
  fixture.track->TrackOrientation();
  const H5::H5File& details = *fixture.run->details;
  for (const Foot& foot : fixture.track->feet) {
    const std::string G = "/Algorithms/Gait/Orientations/" + monitors::GetLocationString(foot.location);
    const arma::mat forward = testing::DataSetMatrix(details, G + "/Forward/qHat");
    testing::ExpectNear(arma::rowvec(foot.orientation.row(kTrackSamples - 1)),
                        arma::rowvec(forward.row(kTrackSamples - 1)), 1e-12);
    testing::ExpectNear(testing::DataSetMatrix(details, G + "/Smoothed/qHat"), foot.orientation, 0.0);
    // Not the trivial case: the forward estimate before the end differs.
    EXPECT_GT(arma::abs(foot.orientation.row(kTrackSamples / 2) - forward.row(kTrackSamples / 2)).max(), 1e-9);
  }
}

// The details of a level foot turning at a constant rate about the vertical,
// with one stance period: every series with its shape, the accelerometer's
// sigma 1 inside stance, and the earth-frame series of both passes (gravity
// alone, no acceleration, the rate about earth z).
TEST(TrackOrientation, DetailsHoldEverySeriesOfBothPasses) {
  const double rate = 1.3;
  const arma::mat truth = ConstantRotation({0.0, 0.0, 1.0}, rate, kTrackSamples, kRate);
  arma::mat acc = GravityReadings(truth);
  acc.col(2) += 0.5 * arma::sin(arma::regspace(0, kTrackSamples - 1) / 40.0);
  const std::vector<Segment> stance = {{1000, 1999, 900, 2100}};
  OrientationFixture fixture(acc, arma::repmat(arma::rowvec{0.0, 0.0, rate}, kTrackSamples, 1), stance, true);
  fixture.track->TrackOrientation();

  const H5::H5File& details = *fixture.run->details;
  for (const Foot& foot : fixture.track->feet) {
    const std::string L = monitors::GetLocationString(foot.location);
    SCOPED_TRACE(L);
    const std::string G = "/Algorithms/Gait/Orientations/" + L;
    EXPECT_EQ(testing::AttributeDouble(details, G, "iMonitor"), foot.location == monitors::LeftFoot ? 0.0 : 1.0);
    for (const std::string pass : {"/Forward", "/Backward"}) {
      SCOPED_TRACE(pass);
      testing::ExpectNear(testing::DataSetMatrix(details, G + pass + "/Measurements/accelerometers"), acc, 0.0);
      const std::vector<double> sigma =
          testing::DataSetDoubles(details, G + pass + "/Measurements/accelerometersSigma");
      ASSERT_EQ(sigma.size(), kTrackSamples);
      for (arma::uword k = 1000; k < 2000; ++k) {
        ASSERT_EQ(sigma[k], 1.0);
      }
      EXPECT_GT(sigma[500], 0.0);
      EXPECT_NE(sigma[500], 1.0);
      for (const auto& [name, columns] : std::vector<std::pair<std::string, hsize_t>>{
               {"/qHat", 4}, {"/qHatSigma", 4}, {"/accelerometersHat", 3}, {"/accelerometersHatSigma", 3}}) {
        EXPECT_EQ(testing::DataSetDims(details, G + pass + name), (std::vector<hsize_t>{kTrackSamples, columns}))
            << name;
      }
      const std::string E = "/Algorithms/Gait/Earth Frame/" + L;
      const std::string word = pass.substr(1);
      const arma::mat force = testing::DataSetMatrix(details, E + "/specificForce" + word);
      const arma::mat acceleration = testing::DataSetMatrix(details, E + "/acceleration" + word);
      const arma::mat rotation = testing::DataSetMatrix(details, E + "/rotationalVelocity" + word);
      testing::ExpectNear(arma::mat(force - acceleration),
                          arma::repmat(arma::rowvec{0.0, 0.0, testing::kFootGaitGravity}, kTrackSamples, 1), 1e-12);
      // The level foot's earth-frame reading is its own reading; the rate is
      // vertical whatever the heading.
      testing::ExpectNear(arma::mat(arma::sqrt(arma::sum(arma::square(force), 1))),
                          arma::mat(arma::sqrt(arma::sum(arma::square(acc), 1))), 1e-9);
      testing::ExpectNear(arma::mat(force.cols(0, 1)), arma::mat(kTrackSamples, 2, arma::fill::zeros), 1e-6);
      testing::ExpectNear(rotation, arma::repmat(arma::rowvec{0.0, 0.0, rate}, kTrackSamples, 1), 1e-6);
    }
    EXPECT_EQ(testing::DataSetDims(details, G + "/Smoothed/qHatSigma"), (std::vector<hsize_t>{kTrackSamples, 4}));
    testing::ExpectNear(testing::DataSetMatrix(details, G + "/Smoothed/qHat"), foot.orientation, 0.0);
  }
}

// Nothing is written without a details file, and the result is the same.
TEST(TrackOrientation, WithoutDetailsFileTheResultIsTheSame) {
  const arma::mat truth = ConstantRotation(arma::normalise(arma::vec{1.0, 1.0, 0.3}), 0.8, kTrackSamples, kRate);
  const arma::mat gyr = arma::repmat(0.8 * arma::normalise(arma::rowvec{1.0, 1.0, 0.3}), kTrackSamples, 1);
  OrientationFixture with(GravityReadings(truth), gyr, AllStance(kTrackSamples), true);
  OrientationFixture without(GravityReadings(truth), gyr, AllStance(kTrackSamples), false);
  with.track->TrackOrientation();
  without.track->TrackOrientation();
  testing::ExpectNear(without.track->feet[0].orientation, with.track->feet[0].orientation, 0.0);
  EXPECT_EQ(without.run->details, nullptr);
}

// A broken input ends the stage with a coded message. The left foot is done
// before the right foot's input is looked at; the failed foot's rows are
// unknown (NaN), never stale.
TEST(TrackOrientation, BrokenInputEndsTheStageWithACodedMessage) {
  struct Case {
    const char* name;
    std::function<void(Foot&)> breakFoot;
    MessageCode code;
  };
  const int n = static_cast<int>(kTrackSamples);
  const std::vector<Case> cases = {
      {"stance before the first sample",
       [](Foot& f) {
         f.iSegments = {{-1, 100, -1, 100}};
       },
       INVALID_OBJECT},
      {"stance reaching sample N",
       [n](Foot& f) {
         f.iSegments = {{100, 200, 90, 210}, {3000, n, 2990, n}};
       },
       INVALID_OBJECT},
      {"accelerometer one row short", [](Foot& f) { f.accelerometers.shed_row(0); }, INVALID_OBJECT},
      {"gyroscope without its third column", [](Foot& f) { f.gyroscopes.shed_col(2); }, INVALID_OBJECT},
      {"accelerometer sample not a number", [](Foot& f) { f.accelerometers(1234, 1) = arma::datum::nan; },
       INVALID_OBJECT},
      {"gyroscope sample infinite", [](Foot& f) { f.gyroscopes(2345, 0) = arma::datum::inf; }, INVALID_OBJECT}};
  const arma::mat acc = arma::repmat(arma::rowvec{0.0, 0.0, testing::kFootGaitGravity}, kTrackSamples, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OrientationFixture fixture(acc, arma::zeros(kTrackSamples, 3), AllStance(kTrackSamples), false);
    c.breakFoot(fixture.track->feet[1]);
    const Message message = testing::ThrownMessage([&] { fixture.track->TrackOrientation(); });
    EXPECT_EQ(message.code, c.code);
    EXPECT_EQ(message.origination, kStageName);
    EXPECT_TRUE(fixture.track->feet[0].orientation.is_finite());
    EXPECT_EQ(fixture.track->feet[1].orientation.n_rows, kTrackSamples);
    EXPECT_TRUE(fixture.track->feet[1].orientation.has_nan());
  }
}

// A series shorter than the 5 Hz kernel cannot be smoothed: the kernel
// filter's own message.
TEST(TrackOrientation, SeriesShorterThanTheKernelFails) {
  const arma::uword n = 40;
  const arma::mat acc = arma::repmat(arma::rowvec{0.0, 0.0, testing::kFootGaitGravity}, n, 1);
  OrientationFixture fixture(acc, arma::zeros(n, 3), AllStance(n), false);
  EXPECT_EQ(testing::ThrownMessage([&] { fixture.track->TrackOrientation(); }).code,
            KERNEL_FILTER_CUTOFF_FREQUENCY_TOO_LOW);
}

// Steps with known mean earth accelerations over their transitions: the
// result is the RMS of the norms of the means of the foot's valid steps.
TEST(CalculateOrientationError, RootMeanSquareOfTheValidStepsMeanAcceleration) {
  OrientationFixture fixture(arma::zeros(kTrackSamples, 3), arma::zeros(kTrackSamples, 3), {}, false);
  GaitTrack& track = *fixture.track;
  arma::mat earth(100, 3, arma::fill::zeros);
  earth.rows(10, 19).each_row() = arma::rowvec{3.0, 4.0, 0.0};
  earth.rows(30, 31) = arma::mat{{0.0, 0.0, 3.0}, {0.0, 0.0, -1.0}};  // mean (0, 0, 1)
  earth.rows(50, 59).fill(100.0);
  auto step = [](int first, int last, std::uint32_t valid) {
    Step s;
    s.iTransitionStart = first;
    s.iTransitionEnd = last;
    s.valid = valid;
    return s;
  };
  track.strides = {{step(10, 19, 0), step(50, 59, 0)},
                   {step(50, 59, TURN), step(10, 19, 0)},
                   {step(30, 31, 0), step(0, 99, HEIGHT_CHANGE)}};
  testing::ExpectNear(track.CalculateOrientationError(0, earth), std::sqrt((25.0 + 1.0) / 2.0), 1e-12);
  testing::ExpectNear(track.CalculateOrientationError(1, earth), std::sqrt((30000.0 + 25.0) / 2.0), 1e-9);
}

TEST(CalculateOrientationError, FailsWithoutAValidStepOrWithAStepOutsideTheSeries) {
  OrientationFixture fixture(arma::zeros(kTrackSamples, 3), arma::zeros(kTrackSamples, 3), {}, false);
  GaitTrack& track = *fixture.track;
  const arma::mat earth(100, 3, arma::fill::ones);
  Step valid;
  valid.iTransitionStart = 10;
  valid.iTransitionEnd = 20;
  Step invalid = valid;
  invalid.valid = NO_RIGHT_STEP;
  Step outside = valid;
  outside.iTransitionEnd = 100;
  Step reversed = valid;
  reversed.iTransitionStart = 30;
  struct Case {
    const char* name;
    std::vector<Stride> strides;
    unsigned foot;
  };
  const std::vector<Case> cases = {{"no strides", {}, 0},
                                   {"no valid step of the foot", {{valid, invalid}}, 1},
                                   {"transition beyond the series", {{valid, valid}, {outside, valid}}, 0},
                                   {"transition ending before it starts", {{reversed, valid}}, 0},
                                   {"foot index beyond the stride", {{valid, valid}}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    track.strides = c.strides;
    const Message message = testing::ThrownMessage([&] { track.CalculateOrientationError(c.foot, earth); });
    EXPECT_EQ(message.code, INVALID_OBJECT);
  }
}

}  // namespace
}  // namespace qumo::gt
