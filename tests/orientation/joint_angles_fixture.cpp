/*
 * Turns motion settings into files on disk, runs the joint-angle tracker on them and hands back
 * the paths with the matching truth. RunTrial simulates the trial once and takes the truth at the
 * same sample times, so rows of the output and of the truth correspond. Calibration poses are
 * simulated from the same motion settings with only the pose and the seed changed. AngleErrors
 * then measures how far two rows of orientations lie apart.
 */
#include "orientation/joint_angles_fixture.h"

#include <cmath>

#include "foundation/units.h"
#include "numeric/quaternion.h"
#include "recording/monitor_set.h"
#include "support/hdf_read_back.h"
#include "support/monitor_set_fixture.h"
#include "support/motion_simulator_output.h"
#include "support/sensor_noise.h"

namespace qumo::Kinovar::fixture {

namespace {

// Returns null for Motion, which the tracker receives as no calibration recording.
std::shared_ptr<H5::H5File> PoseRecording(const qumo::testing::TempDirectory& folder, const std::string& name,
                                          const qumo::testing::JointMotionSettings& motion,
                                          const qumo::testing::SimulationSettings& simulation,
                                          qumo::testing::JointPose pose) {
  if (pose == qumo::testing::JointPose::Motion) {
    return nullptr;
  }
  qumo::testing::JointMotionSettings poseSettings = motion;
  poseSettings.pose = pose;
  qumo::testing::SimulationSettings poseSimulation = simulation;
  // The shifted seed gives a pose recording other noise than the trial; adding the pose's value
  // also separates two different poses.
  poseSimulation.seed = simulation.seed + 100 + static_cast<std::uint64_t>(pose);
  return qumo::testing::WriteAndOpen(folder, name,
                                     qumo::testing::ToRecording(qumo::testing::Simulate(
                                         qumo::testing::JointMotionScenario(poseSettings), poseSimulation)));
}

}  // namespace

TrialRun RunTrial(const qumo::testing::TempDirectory& folder, const qumo::testing::JointMotionSettings& motion,
                  const qumo::testing::SimulationSettings& given, const RunOptions& options) {
  // Three internal samples per sample are plenty for smooth joint motion.
  qumo::testing::SimulationSettings simulation = given;
  // Set after the copy, so it overrides whatever rate the caller gave: 384 for a sample rate of
  // 128.
  simulation.sampling.minimumInternalRate = 3.0 * simulation.sampling.sampleRate;
  TrialRun run;
  const qumo::testing::SimulatedRecording recording =
      qumo::testing::Simulate(qumo::testing::JointMotionScenario(motion), simulation);
  run.sampleRate = simulation.sampling.sampleRate;
  const arma::uword n = recording.sensors.front().orientation.n_rows;
  run.truth = qumo::testing::JointMotionTruth(
      motion, arma::regspace<arma::vec>(0, static_cast<double>(n) - 1) / run.sampleRate);
  run.outputPath = folder.File("output.h5");
  run.detailsPath = folder.File("details.h5");
  {
    // The files and the monitor set live only in this block. Leaving it releases them before the
    // paths are returned, so that the caller can open the files for reading.
    auto input = qumo::testing::WriteAndOpen(folder, "trial.h5", qumo::testing::ToRecording(recording));
    auto pose1 = PoseRecording(folder, "pose1.h5", motion, simulation, options.pose1);
    auto pose2 = PoseRecording(folder, "pose2.h5", motion, simulation, options.pose2);
    auto output = qumo::testing::CreateFile(folder, "output.h5");
    auto details = qumo::testing::CreateFile(folder, "details.h5");
    monitors::MonitorSet set(input, output, details);
    CalculateJointAngles(set, options.algorithm, pose1, pose2, options.alternativeSensorLocations,
                         options.doCalibration, options.configFile);
  }
  return run;
}

qumo::testing::SimulationSettings NoisySettings(std::uint64_t seed) {
  qumo::testing::SimulationSettings s;
  s.seed = seed;
  s.errors = qumo::testing::WalkNoise();
  // Must follow the assignment of WalkNoise, which replaces the whole error set.
  s.errors.magnetometerNoise = 0.5;
  return s;
}

arma::vec AngleErrors(const arma::mat& a, const arma::mat& b) {
  const arma::mat d = MultiplyQuaternions(QuaternionInverse(b), a);
  arma::vec angles(d.n_rows);
  for (arma::uword i = 0; i < d.n_rows; ++i) {
    // The absolute value makes q and -q count as the same turn, and the division allows for rows
    // that are not quite unit length. The cap keeps a rounded value above 1 from turning acos into
    // NaN.
    const double c = std::min(1.0, std::abs(d(i, 0)) / arma::norm(d.row(i)));
    // The scalar part is the cosine of half the angle: 0.7071 gives 2 * 45 = 90 degrees.
    angles(i) = 2.0 * std::acos(c) * kDegreesPerRadian;
  }
  return angles;
}

}  // namespace qumo::Kinovar::fixture
