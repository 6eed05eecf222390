/*
 * Tests a pose filter that fuses accelerometer, gyroscope and anchor ranges, first function by
 * function and then over whole recordings. The model functions read the current sample and anchor
 * from members, which must be set before a call; Track leaves anchorIndex at the last sample's
 * choice, which two tests rely on. Recordings reach Track through an HDF5 file written by Open,
 * and estimates are read back from a second file once the test has released its handle. The final
 * test compares a simulated walk with its exact motion.
 */
#include "orientation/pose_tracker_ukf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "hdf/hdf_file.h"
#include "numeric/euler_angles.h"
#include "numeric/quaternion.h"
#include "orientation/joint_angles_fixture.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/monitor_set_fixture.h"
#include "support/motion_simulator_scenarios.h"
#include "support/pose_tracker_input.h"
#include "support/seeds.h"
#include "support/temp_directory.h"
#include "support/thrown_message.h"

namespace qumo::posetrackerukf {
namespace {

constexpr double kTrackerRate = 128.0;
// Elements 0 to 3 are the quaternion, scalar first, 4 to 6 the position and 7 to 9 the velocity.
// The squares of the rounded quaternion sum to about 1.000014, so it is normalised wherever it
// serves as a rotation.
const arma::vec kStart{-0.4972, 0.5002, -0.5025, -0.5001, 0.270, 0.380, 0.330, 0.0, 0.0, 0.0};

// A sensor lying still in the fixed initial pose, ranged round-robin to four
// anchors.
qumo::testing::PoseTrackerInput StillInput(arma::uword n) {
  qumo::testing::PoseTrackerInput input;
  const arma::vec q = arma::normalise(kStart.head(4));
  const arma::vec g = RotateVectors(arma::vec{0.0, 0.0, 9.806}, QuaternionInverse(q));
  input.accelerometer = arma::repmat(g.t(), n, 1);
  input.gyroscope = arma::zeros<arma::mat>(n, 3);
  input.anchors = {{0.0, 5.0, 5.0, 0.0}, {0.0, 0.0, 3.0, 3.0}, {2.0, 2.0, 2.0, 2.0}};
  // -1 marks an anchor without a range. Each row then gets one real distance, so sample 5 ranges
  // to anchor 1 and each anchor is heard 32 times a second.
  input.ranges = -arma::ones<arma::mat>(n, 4);
  const arma::vec position = kStart.subvec(4, 6);
  for (arma::uword i = 0; i < n; ++i) {
    const arma::uword k = i % 4;
    input.ranges(i, k) = arma::norm(position - input.anchors.col(k));
  }
  return input;
}

std::shared_ptr<H5::H5File> Open(const qumo::testing::TempDirectory& folder,
                                 const qumo::testing::PoseTrackerInput& input) {
  qumo::testing::WritePoseTrackerInput(folder.File("input.h5"), input);
  return hdf::H5OpenFile(folder.File("input.h5"), H5F_ACC_RDONLY);
}

TEST(PoseTracker, ProcessModel) {
  PoseTrackerUKF f;
  // The process model takes its sensor data from here: elements 0 to 2 are the accelerometer, 3 to
  // 5 the gyroscope.
  f.inertialSample = arma::zeros<arma::vec>(6);
  const arma::vec q = arma::normalise(kStart.head(4));
  // At rest in the initial pose: the accelerometer reads gravity, nothing moves.
  f.inertialSample.head(3) = QuaternionToCosineMatrix(q, false).t() * arma::vec{0.0, 0.0, 9.806};
  // kStart goes in slightly off unit length and the unit quaternion must come back, so the
  // transition has to normalise.
  const arma::vec next = f.StateTransitionFunction(kStart);
  qumo::testing::ExpectNear(arma::vec(next.head(4)), q, 1e-15);
  qumo::testing::ExpectNear(arma::vec(next.subvec(4, 9)), arma::vec(kStart.subvec(4, 9)), 1e-15);
  // A turn about the sensor's z axis and a velocity.
  arma::vec x = kStart;
  x.subvec(7, 9) = arma::vec{1.0, -0.5, 0.25};
  f.inertialSample.tail(3) = arma::vec{0.0, 0.0, 2.0};
  const arma::vec turned = f.StateTransitionFunction(x);
  // 2 rad/s over 1/128 s is a turn of 2/128 rad, and a quaternion holds half the angle. The turn
  // is about the sensor's own axis, so it multiplies on the right.
  const double half = 1.0 / kTrackerRate;
  qumo::testing::ExpectNear(arma::vec(turned.head(4)),
                            QuaternionMultiply(q, arma::vec{std::cos(half), 0.0, 0.0, std::sin(half)}), 1e-12);
  qumo::testing::ExpectNear(arma::vec(turned.subvec(4, 6)), arma::vec(x.subvec(4, 6) + x.subvec(7, 9) / kTrackerRate),
                            1e-15);
  // Velocity holds because the accelerometer reading is rotated by the orientation before the
  // step. The new orientation would leave a remainder of gravity, since the turn axis is not
  // vertical.
  qumo::testing::ExpectNear(arma::vec(turned.subvec(7, 9)), arma::vec(x.subvec(7, 9)), 1e-12);
}

TEST(PoseTracker, MeasurementModel) {
  PoseTrackerUKF f;
  f.anchorLocations = {{0.0, 1.0}, {0.0, 2.0}, {0.0, 3.0}};
  // Columns are anchors, so index 1 selects (1, 2, 3), which is 2.0 away from the position (1, 2,
  // 1).
  f.anchorIndex = 1;
  arma::vec x = kStart;
  x.subvec(4, 6) = arma::vec{1.0, 2.0, 1.0};
  x.subvec(7, 9) = arma::vec{0.1, 0.2, 0.3};
  // Seven elements: the range, gravity in the sensor frame, and the velocity passed through
  // unchanged.
  const arma::vec y = f.MeasurementFunction(x);
  EXPECT_NEAR(y(0), 2.0, 1e-15);
  const arma::vec q = arma::normalise(kStart.head(4));
  qumo::testing::ExpectNear(arma::vec(y.subvec(1, 3)), RotateVectors(arma::vec{0.0, 0.0, 9.806}, QuaternionInverse(q)),
                            1e-12);
  qumo::testing::ExpectNear(arma::vec(y.subvec(4, 6)), arma::vec{0.1, 0.2, 0.3}, 0.0);
}

TEST(PoseTracker, FootStillness) {
  const arma::uword n = 640;
  struct Case {
    double norm;
    double rate;
    bool still;
  };
  // The norms bracket both limits: the upper lies between 11.6 and 11.768, the lower between 9.217
  // and 9.3, so the band reaches further above 9.806 than below. The last case has a perfect norm
  // and fails through its turn rate.
  for (const Case c : {Case{9.806, 0.0, true}, Case{11.768, 0.0, false}, Case{11.6, 0.0, true}, Case{9.217, 0.0, false},
                       Case{9.3, 0.0, true}, Case{9.806, 1.6, false}}) {
    const arma::mat acc = arma::repmat(arma::rowvec{0.0, c.norm, 0.0}, n, 1);
    const arma::mat gyro = arma::repmat(arma::rowvec{c.rate, 0.0, 0.0}, n, 1);
    const Stillness s = DetectFootStillness(acc, gyro, kTrackerRate);
    // Away from the ends, where the smoothing has settled.
    EXPECT_EQ(s.still(n / 2) != 0, c.still) << c.norm << " " << c.rate;
    EXPECT_NEAR(s.accelerometerVariance(n / 2), 0.0, 1e-9);
  }
}

TEST(PoseTracker, StillSensorStaysPut) {
  qumo::testing::TempDirectory folder;
  qumo::testing::PoseTrackerInput input = StillInput(640);
  // The last sample reaches the second and third anchor; the second is used.
  input.ranges.row(639) = arma::rowvec{-1.0, input.ranges(639, 1) + 0.0, 3.0, -1.0};
  // Anchor 1 gets its true distance, while the 3.0 for anchor 2 is far from the real 5.66.
  // Round-robin would have given sample 639 to anchor 3, so index 1 after Track shows that the
  // lowest index with a range wins.
  input.ranges(639, 1) = arma::norm(kStart.subvec(4, 6) - input.anchors.col(1));
  auto output = qumo::testing::CreateFile(folder, "output.h5");
  PoseTrackerUKF tracker;
  tracker.Track(Open(folder, input), output, kTrackerRate);
  EXPECT_EQ(tracker.anchorIndex, 1);
  output.reset();
  const H5::H5File file = qumo::testing::OpenForReading(folder.File("output.h5"));
  EXPECT_EQ(qumo::testing::GroupMembers(file, "/UKF/Estimates"),
            (std::vector<std::string>{"positions", "quaternionSE", "velocities", "yHatFiltered", "yHatPredicted"}));
  const arma::mat positions = qumo::testing::DataSetMatrix(file, "/UKF/Estimates/positions");
  const arma::mat velocities = qumo::testing::DataSetMatrix(file, "/UKF/Estimates/velocities");
  ASSERT_EQ(positions.n_rows, 640u);
  EXPECT_EQ(qumo::testing::DataSetMatrix(file, "/UKF/Estimates/yHatFiltered").n_cols, 7u);
  // After the first range updates have settled the initial spread.
  const arma::mat error = arma::mat(positions.rows(128, 639)).each_row() - kStart.subvec(4, 6).t();
  EXPECT_LT(arma::abs(error).max(), 0.005);
  // This limit covers the whole run, first second included, and is ten times wider than the one
  // for rows 128 onward.
  EXPECT_LT(arma::abs(positions.each_row() - kStart.subvec(4, 6).t()).max(), 0.05);
  EXPECT_LT(arma::abs(velocities).max(), 0.01);
}

TEST(PoseTracker, SamplesWithoutRangeUseTheFirstAnchorAtNoWeight) {
  qumo::testing::TempDirectory folder;
  qumo::testing::PoseTrackerInput input = StillInput(640);
  // NaN and negatives other than -1 must count as no range too. Sample 638 used anchor 2, so an
  // index of 0 afterwards cannot be left over from it.
  input.ranges.row(639) = arma::rowvec{-1.0, std::numeric_limits<double>::quiet_NaN(), -2.0, -0.5};
  PoseTrackerUKF tracker;
  tracker.Track(Open(folder, input), nullptr, kTrackerRate);
  EXPECT_EQ(tracker.anchorIndex, 0);
}

TEST(PoseTracker, RefusedInputs) {
  struct Case {
    std::string name;
    std::function<void(qumo::testing::PoseTrackerInput&)> damage;
    double rate;
    MessageCode code;
  };
  // A bad rate is an invalid argument; NaN has its own case because it passes a plain `rate <= 0`
  // test. Mismatched shapes are an invalid file, such as three anchors against four range columns.
  // The last case has matching sizes, but 20 samples are too few to smooth.
  const std::vector<Case> cases = {
      {"zero rate", [](qumo::testing::PoseTrackerInput&) {}, 0.0, INVALID_ARGUMENT},
      {"negative rate", [](qumo::testing::PoseTrackerInput&) {}, -128.0, INVALID_ARGUMENT},
      {"NaN rate", [](qumo::testing::PoseTrackerInput&) {}, std::numeric_limits<double>::quiet_NaN(), INVALID_ARGUMENT},
      {"infinite rate", [](qumo::testing::PoseTrackerInput&) {}, std::numeric_limits<double>::infinity(),
       INVALID_ARGUMENT},
      {"short gyroscope", [](qumo::testing::PoseTrackerInput& i) { i.gyroscope.shed_row(10); }, kTrackerRate,
       INVALID_FILE},
      {"short ranges", [](qumo::testing::PoseTrackerInput& i) { i.ranges.shed_row(10); }, kTrackerRate, INVALID_FILE},
      {"anchors 2 x K", [](qumo::testing::PoseTrackerInput& i) { i.anchors.shed_row(2); }, kTrackerRate, INVALID_FILE},
      {"anchor missing", [](qumo::testing::PoseTrackerInput& i) { i.anchors.shed_col(3); }, kTrackerRate, INVALID_FILE},
      {"no ranges", [](qumo::testing::PoseTrackerInput& i) { i.writeRanges = false; }, kTrackerRate, INVALID_FILE},
      {"too short to smooth", [](qumo::testing::PoseTrackerInput& i) { i = StillInput(20); }, kTrackerRate,
       KERNEL_FILTER_CUTOFF_FREQUENCY_TOO_LOW},
  };
  for (const Case& c : cases) {
    qumo::testing::TempDirectory folder;
    qumo::testing::PoseTrackerInput input = StillInput(640);
    c.damage(input);
    auto output = qumo::testing::CreateFile(folder, "output.h5");
    PoseTrackerUKF tracker;
    const Message m = qumo::testing::ThrownMessage([&] { tracker.Track(Open(folder, input), output, c.rate); });
    EXPECT_EQ(m.code, c.code) << c.name << ": " << m.specificMessage;
    output.reset();
    // A refusal must leave the output untouched, even when it is the smoothing that fails.
    EXPECT_TRUE(qumo::testing::GroupMembers(qumo::testing::OpenForReading(folder.File("output.h5")), "/").empty())
        << c.name;
  }
}

// The walking scenario's left foot, mounted so that it starts in the fixed
// initial pose, ranged round-robin to four anchors at the walkway's corners
// (0.02 m noise, 5 % of the ranges lost).
TEST(PoseTracker, FootOnTheWalkway) {
  using namespace qumo::testing;
  for (const std::uint64_t seed : qumo::testing::Seeds(3)) {
    WalkingSettings walking;
    walking.seed = seed;
    const Scenario scenario = WalkingScenario(walking);
    SensorTrack foot = scenario.sensors.at(0);
    ASSERT_EQ(foot.site, SensorSite::LeftFoot);
    const arma::vec start = arma::normalise(kStart.head(4));
    const arma::vec walking0 = foot.motion(arma::vec{0.0}).orientation.row(0).t();
    // Solves walking0 * mounting = start, so the sensor, not the foot, begins in the fixed
    // orientation.
    foot.mounting = QuaternionMultiply(QuaternionInverse(walking0), start);
    Scenario single;
    single.duration = scenario.duration;
    single.sensors = {foot};
    SimulationSettings simulation;
    simulation.seed = seed;
    const SimulatedSensor sensor = Simulate(single, simulation).sensors.at(0);
    const arma::uword n = sensor.accelerometer.n_rows;
    // Row i is the exact motion at i / 128 s. It matches sample i as long as the simulation, left
    // at its default rate, also runs at 128 Hz.
    const BodyMotion truth = foot.motion(arma::regspace<arma::vec>(0, static_cast<double>(n) - 1) / kTrackerRate);
    // The tracker's frame is the earth frame moved so that the foot starts at
    // the fixed initial position.
    const arma::rowvec offset = kStart.subvec(4, 6).t() - truth.position.row(0);
    const arma::mat position = truth.position.each_row() + offset;
    const double x0 = position.col(0).min() - 1.0, x1 = position.col(0).max() + 1.0;
    const double y0 = position.col(1).min() - 1.0, y1 = position.col(1).max() + 1.0;
    qumo::testing::PoseTrackerInput input;
    input.accelerometer = sensor.accelerometer;
    input.gyroscope = sensor.gyroscope;
    // The heights alternate because anchors in one plane cannot tell a position from its mirror
    // image across that plane.
    input.anchors = {{x0, x1, x1, x0}, {y0, y0, y1, y1}, {2.5, 0.3, 2.5, 0.3}};
    input.ranges = -arma::ones<arma::mat>(n, 4);
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.02);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (arma::uword i = 0; i < n; ++i) {
      const arma::uword k = i % 4;
      // A draw below 0.05 leaves the whole row at -1, so that sample takes the path without a
      // range.
      if (uniform(rng) >= 0.05) {
        input.ranges(i, k) = arma::norm(position.row(i).t() - input.anchors.col(k)) + noise(rng);
      }
    }
    qumo::testing::TempDirectory folder;
    auto output = CreateFile(folder, "output.h5");
    PoseTrackerUKF tracker;
    tracker.Track(Open(folder, input), output, kTrackerRate);
    output.reset();
    const H5::H5File file = OpenForReading(folder.File("output.h5"));
    const arma::mat positions = qumo::testing::DataSetMatrix(file, "/UKF/Estimates/positions");
    const arma::mat velocities = qumo::testing::DataSetMatrix(file, "/UKF/Estimates/velocities");
    const arma::mat quaternions = qumo::testing::DataSetMatrix(file, "/UKF/Estimates/quaternionSE");

    const arma::vec distance = arma::sqrt(arma::sum(arma::square(positions - position), 1));
    EXPECT_LT(std::sqrt(arma::mean(arma::square(distance))), 0.1) << "seed " << seed;
    // Flat phases: the foot at rest on the ground.
    const arma::uvec flat = arma::find(arma::sqrt(arma::sum(arma::square(truth.velocity), 1)) < 1e-9);
    // With too few flat samples the loop below could pass having checked next to nothing.
    ASSERT_GT(flat.n_elem, n / 4);
    double worstTilt = 0.0;
    double worstSpeed = 0.0;
    for (arma::uword i : flat) {
      // Compares where the earth's vertical appears in the sensor frame. A heading error turns
      // about that vertical and cancels out, so tilt alone is measured.
      const arma::vec up =
          RotateVectors(arma::vec{0.0, 0.0, 1.0}, QuaternionInverse(arma::vec(quaternions.row(i).t())));
      const arma::vec trueUp =
          RotateVectors(arma::vec{0.0, 0.0, 1.0}, QuaternionInverse(arma::vec(sensor.orientation.row(i).t())));
      // Rounding can lift the dot product above 1, where acos gives NaN; std::max would then keep
      // the old worstTilt and hide the sample, hence the cap.
      worstTilt = std::max(worstTilt, std::acos(std::min(1.0, arma::dot(arma::normalise(up), trueUp))));
      worstSpeed = std::max(worstSpeed, arma::norm(velocities.row(i)));
    }
    EXPECT_LT(worstTilt * 180.0 / 3.141592653589793, 2.0) << "seed " << seed;
    EXPECT_LT(worstSpeed, 0.05) << "seed " << seed;
  }
}

}  // namespace
}  // namespace qumo::posetrackerukf
