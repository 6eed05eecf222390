// Arm coordination on simulated walks with swinging wrists, steps from the
// true contacts: regular swings are explained almost wholly by their
// synchronised average, and swings whose amplitude varies from stride to
// stride less and less.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording/monitor_set.h"
#include "support/gait_recording.h"
#include "support/motion_simulator_scenarios.h"
#include "support/truth_step_epoch_days.h"
#include "turning/coordination_analysis.h"

namespace qumo {
namespace {

// Mean variance explained of the swing axis's gyroscope (z, the lateral
// axis of a hanging forearm's sensor) and of the total angle, per wrist.
struct SwingCoordination {
  double gyroscope;
  double angle;
};

std::vector<SwingCoordination> CoordinationOfAWalk(std::uint64_t seed, double irregularity) {
  testing::WalkingSettings walking;
  walking.seed = seed;
  walking.passes = 1;
  walking.stridesPerPass = 12;
  walking.wrists = true;
  walking.armSwing = 20.0;
  walking.armSwingIrregularity = irregularity;
  testing::SimulationSettings settings;
  settings.seed = seed;
  const testing::SimulatedRecording walk = testing::Simulate(testing::WalkingScenario(walking), settings);
  const auto run = testing::OpenSimulatedWalk(walk, false);
  CoordinationAnalysis analysis(*run->monitorSet);
  analysis.stepEpochDays = testing::TruthStepEpochDays(walk.truth, run->monitorSet->GetEpochDays()(0));
  std::vector<SwingCoordination> wrists;
  for (const monitors::Location wrist : {monitors::LeftWrist, monitors::RightWrist}) {
    analysis.analysisLocation = wrist;
    analysis.Analyze();
    EXPECT_EQ(analysis.metrics.size(), 8u);
    EXPECT_GE(analysis.metrics.at(2).values.n_rows, 10u);
    wrists.push_back({arma::mean(arma::vectorise(analysis.metrics.at(2).values)),
                      arma::mean(arma::vectorise(analysis.metrics.at(7).values))});
  }
  return wrists;
}

class CoordinationOfArmSwing : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(CoordinationOfArmSwing, RegularSwingsScoreHighAndIrregularOnesLower) {
  std::vector<std::vector<SwingCoordination>> byIrregularity;
  for (const double irregularity : {0.0, 0.25, 0.5}) {
    byIrregularity.push_back(CoordinationOfAWalk(GetParam(), irregularity));
  }
  for (std::size_t wrist = 0; wrist < 2; ++wrist) {
    SCOPED_TRACE(wrist == 0 ? "left wrist" : "right wrist");
    EXPECT_GT(byIrregularity[0][wrist].gyroscope, 90.0);
    EXPECT_GT(byIrregularity[0][wrist].angle, 90.0);
    for (std::size_t k = 1; k < byIrregularity.size(); ++k) {
      EXPECT_LT(byIrregularity[k][wrist].gyroscope, byIrregularity[k - 1][wrist].gyroscope) << "step " << k;
      EXPECT_LT(byIrregularity[k][wrist].angle, byIrregularity[k - 1][wrist].angle) << "step " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, CoordinationOfArmSwing, ::testing::Values(1u, 2u, 3u));

}  // namespace
}  // namespace qumo
