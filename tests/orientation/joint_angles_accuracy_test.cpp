// The joint-angle tracker against the motion simulator's truth.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

#include "numeric/quaternion.h"
#include "orientation/joint_angles_fixture.h"
#include "support/hdf_read_back.h"

namespace qumo::Kinovar::fixture {
namespace {

// Data set names in the order of the truth's angle columns, so index c means the same axis on both
// sides.
const char* const kAxes[3] = {"X", "Y", "Z"};

// Gathers a joint's three angle data sets into the columns X, Y and Z. X is read once beforehand
// for the row count alone; Y and Z must have as many rows, or the column assignment throws.
arma::mat ReadAngles(const H5::H5File& output, const std::string& joint) {
  arma::mat angles(qumo::testing::DataSetMatrix(output, kJointAnglesRoot + joint + "/X").n_rows, 3);
  for (int c = 0; c < 3; ++c) {
    angles.col(static_cast<arma::uword>(c)) =
        qumo::testing::DataSetMatrix(output, kJointAnglesRoot + joint + "/" + kAxes[c]);
  }
  return angles;
}

double Rms(const arma::vec& v) { return std::sqrt(arma::mean(arma::square(v))); }

// The output angles against the anatomical truth, each as it is or with its
// sign reversed. Returns the angles that come out reversed ("Knee/Left X");
// every angle must match one way or the other within the tolerance.
std::set<std::string> CompareAngles(const H5::H5File& output, const std::vector<qumo::testing::JointTruth>& truth,
                                    double tolerance, arma::uword firstRow = 0) {
  // An angle that matches as it stands is never listed as reversed. This includes an angle that
  // stays within the tolerance of zero, where both signs would match.
  std::set<std::string> reversed;
  for (const qumo::testing::JointTruth& joint : truth) {
    const arma::mat angles = ReadAngles(output, joint.name);
    for (arma::uword c = 0; c < 3; ++c) {
      // Both sides drop the same leading rows, so the remaining ones stay paired; the default of 0
      // compares the whole trial.
      const arma::vec actual = angles.col(c).tail(angles.n_rows - firstRow);
      const arma::vec expected = joint.angles.col(c).tail(angles.n_rows - firstRow);
      const double same = arma::abs(actual - expected).max();
      const double opposite = arma::abs(actual + expected).max();
      const std::string name = joint.name + " " + kAxes[c];
      if (same <= tolerance) {
        continue;
      }
      // The check does not stop the test, so the other angles are still compared. An angle that
      // matches neither way fails here and stays out of the returned set.
      EXPECT_LE(opposite, tolerance) << name << ": " << same << " deg from the truth";
      if (opposite <= tolerance) {
        reversed.insert(name);
      }
    }
  }
  return reversed;
}

// Angles whose output sign disagrees with the anatomical direction of their
// name on both sides alike: knee X is positive for varus, wrist Z for ulnar
// deviation, and the neck's X and Z run opposite to the back's, whose
// segments have the same axes.
const std::set<std::string> kReversedBySignTable = {"Knee/Left X",   "Knee/Right X",  "Wrist/Left Z",
                                                    "Wrist/Right Z", "Neck/Middle X", "Neck/Middle Z"};

// No calibration runs here: the default options rely on the conventional sensor mounting. The
// quaternions are held to the truth more tightly than the angles, 0.1 against 0.2 degrees.
TEST(JointAnglesAccuracy, ExactOrientationsWithMountingConventions) {
  qumo::testing::TempDirectory folder;
  const TrialRun run =
      RunTrial(folder, qumo::testing::JointMotionSettings{}, qumo::testing::SimulationSettings{}, RunOptions{});
  const H5::H5File output = qumo::testing::OpenForReading(run.outputPath);
  ASSERT_EQ(run.truth.size(), 14u);
  for (const qumo::testing::JointTruth& joint : run.truth) {
    const arma::mat q = qumo::testing::DataSetMatrix(output, kJointAnglesRoot + joint.name + "/Quaternion");
    EXPECT_LT(AngleErrors(q, joint.quaternion).max(), 0.1) << joint.name;
  }
  // Comparing whole sets catches both kinds of sign change: an angle that becomes reversed and one
  // that no longer is.
  EXPECT_EQ(CompareAngles(output, run.truth, 0.2), kReversedBySignTable);
}

// Calibration is on but both poses stay at Motion, so RunTrial passes no pose recordings and the
// tracker has to find its still period in the trial itself.
TEST(JointAnglesAccuracy, OnePoseFromTheStandingStart) {
  qumo::testing::TempDirectory folder;
  RunOptions options;
  options.doCalibration = true;
  const TrialRun run =
      RunTrial(folder, qumo::testing::JointMotionSettings{}, qumo::testing::SimulationSettings{}, options);
  const H5::H5File output = qumo::testing::OpenForReading(run.outputPath);
  const H5::H5File details = qumo::testing::OpenForReading(run.detailsPath);
  for (const qumo::testing::JointTruth& joint : run.truth) {
    const arma::mat q = qumo::testing::DataSetMatrix(output, kJointAnglesRoot + joint.name + "/Quaternion");
    EXPECT_LT(AngleErrors(q, joint.quaternion).max(), 0.5) << joint.name;
    // The common still period lies in the standing start.
    const double start = qumo::testing::AttributeDouble(details, kJointAnglesRoot + joint.name, "Calibration Start");
    const double end = qumo::testing::AttributeDouble(details, kJointAnglesRoot + joint.name, "Calibration End");
    EXPECT_GE(start, 0.0) << joint.name;
    // The attributes count samples, so seconds are multiplied by the rate. At 128 Hz the period
    // must last more than 64 samples and end before sample 640.
    EXPECT_GT(end, start + 0.5 * run.sampleRate) << joint.name;
    EXPECT_LT(end, 5.0 * run.sampleRate) << joint.name;
  }
  EXPECT_EQ(CompareAngles(output, run.truth, 0.5), kReversedBySignTable);
}

TEST(JointAnglesAccuracy, TwoPosesStandingAndTiltTable) {
  qumo::testing::TempDirectory folder;
  RunOptions options;
  options.doCalibration = true;
  options.pose1 = qumo::testing::JointPose::Standing;
  options.pose2 = qumo::testing::JointPose::TiltTable;
  const TrialRun run =
      RunTrial(folder, qumo::testing::JointMotionSettings{}, qumo::testing::SimulationSettings{}, options);
  const H5::H5File output = qumo::testing::OpenForReading(run.outputPath);
  const H5::H5File details = qumo::testing::OpenForReading(run.detailsPath);
  // A turn of -90 degrees about x: cos(-45 deg) = 0.7071 and sin(-45 deg) = -0.7071.
  const arma::vec toWalking{0.7071067811865476, -0.7071067811865476, 0.0, 0.0};
  for (const qumo::testing::JointDefinition& joint : qumo::testing::BodyJoints()) {
    for (const auto& [end, site] :
         {std::pair{std::string("Proximal"), joint.proximal}, std::pair{std::string("Distal"), joint.distal}}) {
      // The segment's z axis in sensor coordinates, estimated and simulated.
      const arma::vec q =
          qumo::testing::DataSetMatrix(details, kJointAnglesRoot + joint.name + "/qSegmentSensor" + end);
      // The simulated mounting is first turned by toWalking to the segment axes the tracker uses;
      // its inverse then takes a segment vector into sensor coordinates, as the stored quaternion
      // does.
      const arma::vec mounting = QuaternionMultiply(toWalking, qumo::testing::SensorMounting(site));
      const arma::vec estimated = RotateVectors(arma::vec{0.0, 0.0, 1.0}, q);
      const arma::vec simulated = RotateVectors(arma::vec{0.0, 0.0, 1.0}, QuaternionInverse(mounting));
      // Rounding can lift the dot product of two unit vectors just above 1, where acos gives NaN,
      // so it is capped. Only the z axes are compared, so an error that is purely a turn about z
      // does not show here; the angle comparison after the loop covers that.
      EXPECT_LT(std::acos(std::min(1.0, arma::dot(estimated, simulated))) * 180.0 / arma::datum::pi, 1.0)
          << joint.name << " " << end;
    }
  }
  EXPECT_EQ(CompareAngles(output, run.truth, 0.5), kReversedBySignTable);
}

TEST(JointAnglesAccuracy, TwoPosesStandingAndSittingSkipJointsWhoseSensorsKeepTheVertical) {
  qumo::testing::TempDirectory folder;
  RunOptions options;
  options.doCalibration = true;
  options.pose1 = qumo::testing::JointPose::Standing;
  options.pose2 = qumo::testing::JointPose::Sitting;
  // The returned paths are not needed, because RunTrial uses fixed file names that the folder can
  // give again.
  RunTrial(folder, qumo::testing::JointMotionSettings{}, qumo::testing::SimulationSettings{}, options);
  // Sitting turns only the thighs: each joint has a shank, foot, trunk or arm
  // sensor that keeps its vertical, so no joint gets a functional axis.
  for (const std::string& path : {folder.File("output.h5"), folder.File("details.h5")}) {
    const H5::H5File file = qumo::testing::OpenForReading(path);
    // One message for each of the 14 joints, recorded in the output and in the details file alike.
    EXPECT_EQ(qumo::testing::AttributeDouble(file, "/Messages/INVALID_ARGUMENT", "count"), 14.0) << path;
  }
  const H5::H5File output = qumo::testing::OpenForReading(folder.File("output.h5"));
  // The joint group itself is still created; it just has no members.
  EXPECT_EQ(qumo::testing::GroupMembers(output, "/Processed/Joint Angles"), std::vector<std::string>{});
}

// The seed matters only when noisy is set; the noise-free case runs with the default simulation
// settings.
struct FilterCase {
  bool noisy;
  std::uint64_t seed;
};

class JointFilterAccuracy : public ::testing::TestWithParam<FilterCase> {};

// Runs the joint filter instead of the plain sensor orientations. The noisy cases bound the
// largest error as well as the RMS, so a short excursion cannot hide in the average; the
// noise-free case bounds the RMS alone.
TEST_P(JointFilterAccuracy, JointQuaternionsFollowTheTruth) {
  const FilterCase c = GetParam();
  qumo::testing::TempDirectory folder;
  RunOptions options;
  options.algorithm = JointFilter;
  const qumo::testing::SimulationSettings simulation =
      c.noisy ? NoisySettings(c.seed) : qumo::testing::SimulationSettings{};
  const TrialRun run = RunTrial(folder, qumo::testing::JointMotionSettings{}, simulation, options);
  const H5::H5File output = qumo::testing::OpenForReading(run.outputPath);
  // The sample rate taken as a row count is one second, for example 128 rows at 128 Hz. These
  // first rows are left out of the errors so that the filter has time to settle.
  const auto first = static_cast<arma::uword>(run.sampleRate);
  for (const qumo::testing::JointTruth& joint : run.truth) {
    const arma::mat q = qumo::testing::DataSetMatrix(output, kJointAnglesRoot + joint.name + "/Quaternion");
    const arma::vec errors = AngleErrors(q, joint.quaternion).tail(q.n_rows - first);
    if (c.noisy) {
      EXPECT_LT(Rms(errors), 1.5) << joint.name;
      EXPECT_LT(errors.max(), 4.0) << joint.name;
    } else {
      EXPECT_LT(Rms(errors), 0.5) << joint.name;
    }
  }
}

// One exact run and three noisy ones with different seeds, so the limits do not hinge on a single
// draw of the noise.
INSTANTIATE_TEST_SUITE_P(SeedsAndNoise, JointFilterAccuracy,
                         ::testing::Values(FilterCase{false, 1}, FilterCase{true, 1}, FilterCase{true, 2},
                                           FilterCase{true, 3}));

TEST(JointAnglesAccuracy, FilterJointAccelerationIsTheJointCentresSpecificForce) {
  qumo::testing::TempDirectory folder;
  RunOptions options;
  options.algorithm = JointFilter;
  const qumo::testing::JointMotionSettings motion;
  const TrialRun run = RunTrial(folder, motion, qumo::testing::SimulationSettings{}, options);
  const H5::H5File details = qumo::testing::OpenForReading(run.detailsPath);
  const arma::uword n = run.truth.front().quaternion.n_rows;
  // The same sample times that RunTrial uses for its truth: row i lies at i / sampleRate. Any
  // other spacing would compare the two accelerations at different moments.
  const arma::vec times = arma::regspace<arma::vec>(0, static_cast<double>(n) - 1) / run.sampleRate;
  for (const qumo::testing::JointDefinition& joint : qumo::testing::BodyJoints()) {
    const arma::mat estimated =
        qumo::testing::DataSetMatrix(details, kJointAnglesRoot + joint.name + "/jointAccelerations");
    const arma::mat truth = qumo::testing::JointCentreSpecificForce(motion, joint.name, times);
    const arma::mat difference = estimated - truth;
    // The squares of all three components are summed but divided by the number of rows, not of
    // elements. The result is therefore the RMS length of the error vector, which is stricter than
    // a mean over the components.
    EXPECT_LT(std::sqrt(arma::accu(arma::square(difference)) / static_cast<double>(n)), 0.05) << joint.name;
  }
}

}  // namespace
}  // namespace qumo::Kinovar::fixture
