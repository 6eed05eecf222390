/*
 * Checks the joint orientation filter at three levels: its transition and measurement functions
 * called by hand, whole runs over synthetic records, and the codes of its failures. Hand calls
 * first set the filter's public input fields, because the model functions read the rates,
 * accelerations and positions from there. Whole runs go through Track or
 * EstimateJointOrientationUKF and are compared with a filter set up by hand, a second run or the
 * stored details. Quaternions have the scalar first, and the state takes distal-frame vectors to
 * the proximal frame.
 */
#include "orientation/joint_ukf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "numeric/quaternion.h"
#include "orientation/axis_rotation.h"
#include "orientation/joint_angles_fixture.h"
#include "support/concurrent_runs.h"
#include "support/expect_near.h"
#include "support/hdf_read_back.h"
#include "support/monitor_set_fixture.h"
#include "support/temp_directory.h"
#include "support/thrown_message.h"

namespace qumo::Kinovar {
namespace {

// Samples per second. Its inverse is the time step both in the synthetic records and in the
// expected increments.
constexpr double kFilterRate = 128.0;

// Exposes the noise settings that a track leaves behind.
class ProbedJointUkf : public JointUkf {
 public:
  using JointUkf::JointUkf;
  // The diagonal holds three accelerometer variances followed by three magnetometer variances.
  arma::mat MeasurementNoise() const { return measurementNoiseCovariance; }
};

// Sets the state and its covariance but no noise; a test that runs a filter step supplies the
// noise itself.
JointUkf Filter(const arma::vec& state = fixture::kIdentityQuaternion) {
  return JointUkf(kFilterRate, 1e-4 * arma::eye(4, 4), state);
}

// Writes both rates together, so that a second call on the same filter leaves no rate behind from
// the first.
void SetRates(JointUkf& f, const arma::vec& proximal, const arma::vec& distal) {
  f.proximalGyro = proximal;
  f.distalGyro = distal;
}

// Two still sensors with the same orientation and signals.
SensorData StillRecord(arma::uword n, const arma::vec& q = fixture::kIdentityQuaternion) {
  SensorData s;
  // Gravity and the magnetic field are fixed in the world frame; the inverse of q brings them into
  // the sensor frame, so the signals agree with the stored orientation. With the identity, each
  // accelerometer row is (0, 0, 9.806).
  const arma::vec g = RotateVectors(arma::vec{0.0, 0.0, 9.806}, QuaternionInverse(q));
  const arma::vec m = RotateVectors(arma::vec{20.0, 0.0, -45.0}, QuaternionInverse(q));
  s.accelerometer = arma::repmat(g.t(), n, 1);
  s.gyroscope = arma::zeros<arma::mat>(n, 3);
  s.magnetometer = arma::repmat(m.t(), n, 1);
  s.orientation = arma::repmat(q.t(), n, 1);
  // The zero lever arm has three elements, so the record is well formed; a test that needs an
  // offset sets its own.
  s.jointToSensor = arma::zeros<arma::vec>(3);
  return s;
}

// A proximal and a distal record turning against each other.
void MovingRecords(arma::uword n, SensorData& proximal, SensorData& distal) {
  // Only the gyroscopes and the proximal accelerometer vary over time. Magnetometer and
  // orientation keep their still values, so a test that needs a turned starting joint overwrites
  // the orientation.
  proximal = StillRecord(n);
  distal = StillRecord(n);
  for (arma::uword i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kFilterRate;
    proximal.gyroscope.row(i) = arma::rowvec{0.3 * std::sin(2 * t), 0.2, 0.1 * std::cos(t)};
    distal.gyroscope.row(i) = arma::rowvec{-0.2, 0.5 * std::sin(3 * t), 0.4};
    proximal.accelerometer.row(i) += arma::rowvec{0.5 * std::sin(5 * t), 0.0, 0.2};
  }
  // Non-zero lever arms bring the tangential and centripetal terms into play.
  proximal.jointToSensor = {0.0, 0.1, 0.05};
  distal.jointToSensor = {0.02, -0.2, 0.0};
}

std::string WriteConfig(const testing::TempDirectory& folder, const std::string& text) {
  const std::string path = folder.File("joint.cfg");
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the path is returned. The file name is fixed, so a later call in the same folder replaces the
  // earlier settings.
  std::ofstream(path) << text;
  return path;
}

TEST(JointUkf, EqualRatesLeaveTheStateUnchanged) {
  JointUkf f = Filter();
  SetRates(f, {0.3, -0.2, 0.5}, {0.3, -0.2, 0.5});
  // At the identity both sensor frames coincide, so equal rates cancel component by component. In
  // a turned joint the same numbers would describe different rotations.
  testing::ExpectNear(f.StateTransitionFunction(fixture::kIdentityQuaternion), fixture::kIdentityQuaternion, 1e-15);
  testing::ExpectNear(f.jointAngularVelocity, arma::vec{0.0, 0.0, 0.0}, 1e-15);
}

TEST(JointUkf, TransitionIncrementByBranch) {
  struct Case {
    double rate;  // rad/s about z, distal only
  };
  for (const Case c : {Case{2.0}, Case{0.01}}) {
    JointUkf f = Filter();
    SetRates(f, {0.0, 0.0, 0.0}, {0.0, 0.0, c.rate});
    // Half the angle turned in one step, as a quaternion needs. At 2 rad/s it is 2 / 256 =
    // 0.0078125.
    const double theta = 0.5 * c.rate / kFilterRate;
    const double s = theta * theta;
    // 2 rad/s: the exact increment; 0.01 rad/s: the series below the threshold.
    const arma::vec dq = s * s / 24.0 >= 1e-16 ? arma::vec{std::cos(theta), 0.0, 0.0, std::sin(theta)}
                                               : arma::vec{1.0 - s / 2.0, 0.0, 0.0, theta * (1.0 - s / 6.0)};
    // At the slow rate the dropped series terms are far below the tolerance, so switching formulas
    // causes no visible jump.
    testing::ExpectNear(f.StateTransitionFunction(fixture::kIdentityQuaternion), dq, 1e-15);
  }
  // Keeps the two rates on opposite sides of the threshold if the filter rate is ever changed:
  // theta^4 / 24 is about 1.6e-10 for 2 rad/s and 9.7e-20 for 0.01 rad/s.
  EXPECT_GT(std::pow(0.5 * 2.0 / kFilterRate, 4) / 24.0, 1e-16);
  EXPECT_LT(std::pow(0.5 * 0.01 / kFilterRate, 4) / 24.0, 1e-16);
}

TEST(JointUkf, RelativeRateTurnsTheJointInTheDistalFrame) {
  // The joint is already turned; the distal segment turns about its own x.
  const arma::vec x = fixture::Rot({0, 0, 1}, 0.8);
  JointUkf f = Filter(x);
  SetRates(f, {0.0, 0.0, 0.0}, {1.5, 0.0, 0.0});
  const arma::vec next = f.StateTransitionFunction(x);
  // A turn about the distal segment's own axis multiplies on the right. The initial turn is about
  // z and this one about x, so the wrong order would give another quaternion.
  testing::ExpectNear(next, QuaternionMultiply(x, fixture::Rot({1, 0, 0}, 1.5 / kFilterRate)), 1e-14);
  // A proximal rate alone counter-rotates the joint, seen in the distal frame.
  SetRates(f, {0.0, 0.0, 0.7}, {0.0, 0.0, 0.0});
  // The state is the inverse proximal orientation times the distal one, so a proximal turn enters
  // inverted and on the left.
  testing::ExpectNear(f.StateTransitionFunction(x), QuaternionMultiply(fixture::Rot({0, 0, 1}, -0.7 / kFilterRate), x),
                      1e-14);
}

TEST(JointUkf, MeasurementCarriesTheJointAccelerationAcrossTheJoint) {
  const arma::vec x = fixture::Rot({1, 2, -1}, 0.6);
  JointUkf f = Filter(x);
  // The inputs differ from axis to axis, so a swapped component or a dropped term changes the
  // result.
  f.jointAcceleration = {1.0, 9.0, -2.0};
  f.proximalMag = {20.0, -5.0, 30.0};
  f.distalGyro = {0.5, -1.0, 2.0};
  f.distalAngularAcceleration = {3.0, 0.0, -1.0};
  f.distalPosition = {0.1, -0.2, 0.05};
  const arma::vec y = f.MeasurementFunction(x);
  // Proximal-frame vectors seen from the distal frame: the conjugate rotation.
  const arma::vec r = f.distalPosition;
  // Moving from the joint to the distal sensor adds the tangential term, angular acceleration
  // cross r, and the centripetal term, rate cross (rate cross r). Here the tangential term is (3,
  // 0, -1) x (0.1, -0.2, 0.05) = (-0.2, -0.25, -0.6).
  const arma::vec expectedAcc = RotateVectors(f.jointAcceleration, QuaternionInverse(x)) +
                                arma::cross(f.distalAngularAcceleration, r) +
                                arma::cross(f.distalGyro, arma::cross(f.distalGyro, r));
  // The measurement has six elements: the distal acceleration first, then the magnetic field.
  // Measurement noise and actual measurements have to use the same order.
  testing::ExpectNear(arma::vec(y.head(3)), expectedAcc, 1e-12);
  testing::ExpectNear(arma::vec(y.tail(3)), RotateVectors(f.proximalMag, QuaternionInverse(x)), 1e-12);
  // The state's length does not matter.
  testing::ExpectNear(f.MeasurementFunction(3.0 * x), y, 1e-12);
}

TEST(JointUkf, NoiseDefaultsAndConfiguration) {
  SensorData proximal, distal;
  MovingRecords(300, proximal, distal);
  testing::TempDirectory folder;
  struct Case {
    std::string config;
    arma::vec diagonal;
  };
  // A setting that is not given keeps its default, 0.01 or 1.5. Spaces around the equals sign are
  // accepted and a line starting with # is ignored. Text that is no number gives 0 instead of the
  // default, and the line after it is still read.
  const std::vector<Case> cases = {
      {"", {0.01, 0.01, 0.01, 1.5, 1.5, 1.5}},
      {"JointUkf::Track.magVar=2\n", {0.01, 0.01, 0.01, 2.0, 2.0, 2.0}},
      {"JointUkf::Track.accVar = 0.2\n# JointUkf::Track.magVar=9\n", {0.2, 0.2, 0.2, 1.5, 1.5, 1.5}},
      {"JointUkf::Track.accVar=abc\nJointUkf::Track.magVar=3\n", {0.0, 0.0, 0.0, 3.0, 3.0, 3.0}},
  };
  for (const Case& c : cases) {
    // A new filter for each case, so that no noise setting carries over from the case before.
    ProbedJointUkf f(kFilterRate, 1e-4 * arma::eye(4, 4), fixture::kIdentityQuaternion);
    f.SetProcessNoiseCovariance(1e-8 * arma::eye(4, 4));
    const std::string config = c.config.empty() ? "" : WriteConfig(folder, c.config);
    if (c.diagonal(0) == 0.0) {
      // A zero accelerometer variance may leave the innovation singular; only
      // the parsed setting matters here.
      try {
        f.Track(proximal, distal, nullptr, "/J", kFilterRate, config);
      } catch (const Message&) {
      }
    } else {
      f.Track(proximal, distal, nullptr, "/J", kFilterRate, config);
    }
    // This is checked even if Track threw, so Track has to store the parsed noise before a filter
    // step can fail.
    testing::ExpectNear(f.MeasurementNoise(), arma::mat(arma::diagmat(c.diagonal)), 0.0);
  }
}

TEST(JointUkf, EstimateStartsFromTheJointQuaternionWithDefaultNoise) {
  SensorData proximal, distal;
  MovingRecords(200, proximal, distal);
  proximal.orientation.each_row() = fixture::Rot({0, 1, 0}, 0.4).t();
  distal.orientation.each_row() = fixture::Rot({1, 0, 1}, -0.3).t();
  // The joint quaternion is the inverse of the proximal orientation times the distal one. The
  // orientation rows are all equal within a record, so the expected start is the same whichever
  // row is used.
  const arma::vec x0 =
      QuaternionMultiply(QuaternionInverse(fixture::Rot({0, 1, 0}, 0.4)), fixture::Rot({1, 0, 1}, -0.3));
  JointUkf reference(kFilterRate, 1e-4 * arma::eye(4, 4), x0);
  // Together with the initial covariance of 1e-4 above, this pins the defaults of
  // EstimateJointOrientationUKF: changing either default there makes the exact comparison fail.
  reference.SetProcessNoiseCovariance(1e-8 * arma::eye(4, 4));
  const arma::mat expected = reference.Track(proximal, distal, nullptr, "/J", kFilterRate, "");
  const arma::mat actual = EstimateJointOrientationUKF(proximal, distal, nullptr, "/J", kFilterRate, "");
  ASSERT_EQ(actual.n_rows, 200u);
  ASSERT_EQ(actual.n_cols, 4u);
  // Zero tolerance is possible because both sides run the same arithmetic from the same start.
  testing::ExpectNear(actual, expected, 0.0);

  testing::TempDirectory folder;
  const std::string config =
      WriteConfig(folder, "EstimateJointOrientationUKF.initialqDPvar=1e-3\nEstimateJointOrientationUKF.qDPvar=1e-6\n");
  // The two configured values replace the initial covariance and the process noise. Track gets the
  // same file on both sides, so its own settings cannot cause a difference.
  JointUkf configured(kFilterRate, 1e-3 * arma::eye(4, 4), x0);
  configured.SetProcessNoiseCovariance(1e-6 * arma::eye(4, 4));
  testing::ExpectNear(EstimateJointOrientationUKF(proximal, distal, nullptr, "/J", kFilterRate, config),
                      configured.Track(proximal, distal, nullptr, "/J", kFilterRate, config), 0.0);
}

TEST(JointUkf, IdenticalSensorsStayAtTheIdentity) {
  // A shared turn of 1 rad must cancel, because the state describes one sensor relative to the
  // other.
  const arma::vec q = fixture::Rot({1, 1, 1}, 1.0);
  SensorData proximal = StillRecord(100, q);
  SensorData distal = StillRecord(100, q);
  const arma::mat states = EstimateJointOrientationUKF(proximal, distal, nullptr, "/J", kFilterRate, "");
  // The sigma-point mean of unit quaternions is slightly shorter than 1; the
  // rotation stays the identity.
  testing::ExpectNear(arma::mat(states.cols(1, 3)), arma::mat(arma::zeros<arma::mat>(100, 3)), 1e-6);
  // A vector part near zero would also fit a state of -1 or a collapsed one; the bound on the
  // scalar rules out both.
  EXPECT_GT(states.col(0).min(), 0.999);
}

TEST(JointUkf, DetailsAndTwoSampleDifferences) {
  SensorData proximal, distal;
  // Two samples are the shortest record that is accepted; a single one is refused because angular
  // acceleration needs a difference.
  MovingRecords(2, proximal, distal);
  // A clear jump between the two rows gives an angular acceleration well away from zero. For y it
  // is -2 * 128 = -256 rad/s^2.
  proximal.gyroscope.row(1) += arma::rowvec{1.0, -2.0, 0.5};
  testing::TempDirectory folder;
  auto details = testing::CreateFile(folder, "details.h5");
  const arma::mat with = EstimateJointOrientationUKF(proximal, distal, details, "/P/Knee/Left", kFilterRate, "");
  const arma::mat without = EstimateJointOrientationUKF(proximal, distal, nullptr, "/P/Knee/Left", kFilterRate, "");
  // Writing details must not change the estimate.
  testing::ExpectNear(with, without, 0.0);
  // The file is still open for writing here, so its contents are flushed before it is opened a
  // second time for reading.
  details->flush(H5F_SCOPE_GLOBAL);
  const H5::H5File file = testing::OpenForReading(folder.File("details.h5"));
  // These names are what a reader of the details file looks up, so their exact spelling and letter
  // case count. Both lists are sorted before comparing, since the order of the group members does
  // not matter.
  const std::vector<std::string> expectedSets = {"actualMeasurements",
                                                 "distalAcceleration",
                                                 "distalCA",
                                                 "distalGyro",
                                                 "distalPosition",
                                                 "distalTA",
                                                 "filteredStates",
                                                 "jointAccelerations",
                                                 "jointAngularvelocity",
                                                 "predictedMeasurements",
                                                 "predictedStates",
                                                 "proximalAcceleration",
                                                 "proximalCA",
                                                 "proximalGyro",
                                                 "proximalPosition",
                                                 "proximalTA"};
  std::vector<std::string> members = testing::GroupMembers(file, "/P/Knee/Left");
  std::sort(members.begin(), members.end());
  std::vector<std::string> sorted = expectedSets;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(members, sorted);
  // Forward and backward difference of the same two rows: one angular
  // acceleration, so one tangential term.
  const std::vector<double> ta = testing::DataSetDoubles(file, "/P/Knee/Left/proximalTA");
  // Two samples of three components, stored row by row: elements 0 to 2 belong to the first
  // sample, 3 to 5 to the second.
  ASSERT_EQ(ta.size(), 6u);
  const arma::vec alpha = (proximal.gyroscope.row(1) - proximal.gyroscope.row(0)).t() * kFilterRate;
  const arma::vec expected = arma::cross(alpha, proximal.jointToSensor);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(ta[static_cast<std::size_t>(c)], expected(c), 1e-12);
    EXPECT_NEAR(ta[static_cast<std::size_t>(3 + c)], expected(c), 1e-12);
  }
}

TEST(JointUkf, ZeroLeverArmsPassTheProximalAccelerometerThrough) {
  SensorData proximal, distal;
  MovingRecords(50, proximal, distal);
  // Without a proximal lever arm the tangential and centripetal terms vanish even though the
  // segment is turning. The acceleration at the joint then equals the proximal accelerometer, row
  // by row. The distal arm stays non-zero and must not affect it.
  proximal.jointToSensor.zeros();
  testing::TempDirectory folder;
  auto details = testing::CreateFile(folder, "details.h5");
  EstimateJointOrientationUKF(proximal, distal, details, "/J", kFilterRate, "");
  details->flush(H5F_SCOPE_GLOBAL);
  const H5::H5File file = testing::OpenForReading(folder.File("details.h5"));
  testing::ExpectNear(qumo::testing::DataSetMatrix(file, "/J/jointAccelerations"), proximal.accelerometer, 1e-15);
}

TEST(JointUkf, MalformedRecordsAreRefusedBeforeFiltering) {
  struct Case {
    std::string name;
    std::function<void(SensorData&, SensorData&)> damage;
    MessageCode code;
  };
  // Wrong shapes and too few samples are reported as INVALID_ARGUMENT, while a NaN inside
  // well-shaped records is INVALID_OBJECT. The records start with ten rows, so shedding row 9
  // leaves nine gyroscope rows beside ten in the other signals.
  const std::vector<Case> cases = {
      {"one sample",
       [](SensorData& p, SensorData& d) {
         p = StillRecord(1);
         d = StillRecord(1);
       },
       INVALID_ARGUMENT},
      {"empty",
       [](SensorData& p, SensorData& d) {
         p = StillRecord(0);
         d = StillRecord(0);
       },
       INVALID_ARGUMENT},
      {"short distal gyroscope", [](SensorData&, SensorData& d) { d.gyroscope.shed_row(9); }, INVALID_ARGUMENT},
      {"no magnetometer", [](SensorData& p, SensorData&) { p.magnetometer.reset(); }, INVALID_ARGUMENT},
      {"short distal accelerometer", [](SensorData&, SensorData& d) { d.accelerometer.shed_rows(0, 4); },
       INVALID_ARGUMENT},
      {"no offset", [](SensorData&, SensorData& d) { d.jointToSensor.reset(); }, INVALID_ARGUMENT},
      {"NaN magnetometer", [](SensorData& p, SensorData&) { p.magnetometer(3, 1) = arma::datum::nan; }, INVALID_OBJECT},
  };
  for (const Case& c : cases) {
    // Fresh records for each case, so that the damage of one does not reach the next.
    SensorData proximal = StillRecord(10);
    SensorData distal = StillRecord(10);
    c.damage(proximal, distal);
    const Message m =
        testing::ThrownMessage([&] { EstimateJointOrientationUKF(proximal, distal, nullptr, "/J", kFilterRate, ""); });
    EXPECT_EQ(m.code, c.code) << c.name;
  }
}

TEST(JointUkf, FilterFailuresAreCoded) {
  JointUkf f = Filter();
  // The measurement function reads these fields, so they need three elements each for the step to
  // get as far as the innovation covariance.
  f.jointAcceleration = arma::zeros<arma::vec>(3);
  f.proximalMag = arma::zeros<arma::vec>(3);
  f.distalAngularAcceleration = arma::zeros<arma::vec>(3);
  f.distalPosition = arma::zeros<arma::vec>(3);
  SetRates(f, arma::zeros<arma::vec>(3), arma::zeros<arma::vec>(3));
  f.SetProcessNoiseCovariance(arma::zeros<arma::mat>(4, 4));
  // Every sigma point predicts the same zero measurement: no innovation
  // covariance without measurement noise.
  f.SetMeasurementCovariance(arma::zeros<arma::mat>(6, 6));
  const Message singular = testing::ThrownMessage([&] { f.Filter(arma::zeros<arma::vec>(6)); });
  EXPECT_EQ(singular.code, INVALID_OBJECT);
  // The origin names the filter step itself, so the caller can see where the run broke down.
  EXPECT_EQ(singular.origination, "qumo::Kinovar::JointUkf::Filter(const arma::vec& measurement)");

  // A negative definite covariance has no Cholesky factor, so no sigma points can be drawn from
  // it. The measurement is empty as well, yet the expected code is the one for the covariance:
  // that failure has to come first.
  JointUkf negative(kFilterRate, -arma::eye(4, 4), fixture::kIdentityQuaternion);
  SetRates(negative, arma::zeros<arma::vec>(3), arma::zeros<arma::vec>(3));
  EXPECT_EQ(testing::ThrownMessage([&] { negative.Filter(arma::vec()); }).code, INVALID_OBJECT);

  // With invertible noise the earlier singular case can no longer occur, which leaves the length
  // of the measurement, five instead of six, as the reason for the refusal.
  f.SetMeasurementCovariance(arma::eye(6, 6));
  EXPECT_EQ(testing::ThrownMessage([&] { f.Filter(arma::zeros<arma::vec>(5)); }).code, INVALID_ARGUMENT);
}

// Joints tracked on many threads at once, each its own pair of records, give
// what each gives alone: every filter step multiplies and factors its small
// matrices through BLAS and LAPACK, which all threads share.
TEST(JointUkf, JointsTrackedOnManyThreadsGiveWhatEachGivesAlone) {
  constexpr int kJoints = 8;
  std::vector<SensorData> proximals(kJoints), distals(kJoints);
  for (int j = 0; j < kJoints; ++j) {
    MovingRecords(2000, proximals[j], distals[j]);
    // Each joint its own motion.
    proximals[j].gyroscope *= 1.0 + 0.1 * j;
    // Rates are scaled and accelerations shifted by joint number: joint 7 gets 1.7 times the
    // proximal rates and 0.35 more on distal x. Results mixed up between joints would therefore
    // show.
    distals[j].accelerometer.col(0) += 0.05 * j;
  }
  constexpr int kRounds = 4;
  // Eight joints in four rounds make 32 runs. The callback only reads the shared records and
  // builds its own states, and without a details file the threads do not meet in HDF5.
  const int differing = testing::ConcurrentRunsThatDiffer(kJoints, kRounds, [&](int j) {
    const arma::mat states = EstimateJointOrientationUKF(proximals[j], distals[j], nullptr, "/J", kFilterRate, "");
    // Flattens the states to plain numbers, so runs are compared value by value.
    return testing::RunNumbers(states.begin(), states.end());
  });
  EXPECT_EQ(differing, 0) << "of " << kJoints * kRounds << " runs";
}

}  // namespace
}  // namespace qumo::Kinovar
