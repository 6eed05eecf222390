// The step kinematics (earth-frame acceleration, velocities, trajectory,
// stride frame, pitch and heading) against an independent numpy computation
// on a synthetic step whose yaw crosses +-pi and whose quaternions are not
// unit (tests/realtime/reference/make_step_trajectory.py).
#include <gtest/gtest.h>

#include <memory>

#include "realtime/gait_engine_implementation.h"
#include "support/expect_near.h"
#include "support/reference_matrices.h"

namespace qumo::realtime::gait {
namespace {

constexpr double kTrajectoryReferenceTolerance = 1e-9;

TEST(GaitTrackStepTrajectory, AgreesWithTheNumpyReference) {
  const testing::ReferenceMatrices reference("realtime/reference/step_trajectory.txt");
  auto engine = std::make_unique<GaitTrackImplementation>(GaitEngineSettings());
  ASSERT_EQ(engine->InitializeState(128, 0, 1, -1, -1, -1), 0);
  ASSERT_EQ(engine->upsampledRate, reference["fs"](0, 0));
  Step step;
  InitializeStep(step);
  step.acceleration = reference["acceleration"];
  step.orientation = reference["orientation"];
  step.stancePeriod0 = {static_cast<int>(reference["stance0"](0)), static_cast<int>(reference["stance0"](1))};
  step.stancePeriod1 = {static_cast<int>(reference["stance1"](0)), static_cast<int>(reference["stance1"](1))};

  engine->EstimateEarthAccelerations(step);
  testing::ExpectNear(step.acceleration, reference["earthAcceleration"], kTrajectoryReferenceTolerance);
  engine->CalculateVelocities(step);
  testing::ExpectNear(step.velocity, reference["velocityEarth"], kTrajectoryReferenceTolerance);
  engine->CalculateStepTrajectory(step);
  testing::ExpectNear(step.velocity, reference["velocity"], kTrajectoryReferenceTolerance);
  testing::ExpectNear(step.position, reference["position"], kTrajectoryReferenceTolerance);
  testing::ExpectNear(step.positionEarth, reference["positionEarth"], kTrajectoryReferenceTolerance);
  testing::ExpectNear(step.finalAcceleration, reference["finalAcceleration"], kTrajectoryReferenceTolerance);
  testing::ExpectNear(arma::mat(step.heightBackward), reference["heightBackward"], kTrajectoryReferenceTolerance);
  testing::ExpectNear(arma::mat(step.pitch), reference["pitch"], kTrajectoryReferenceTolerance);
  testing::ExpectNear(arma::mat(step.heading), reference["heading"], kTrajectoryReferenceTolerance);
  // The swing is a real one: the foot travels and pitches.
  EXPECT_GT(step.position(step.position.n_rows - 1, 0), 0.2);
  EXPECT_GT(arma::abs(step.pitch).max(), 0.3);
}

}  // namespace
}  // namespace qumo::realtime::gait
