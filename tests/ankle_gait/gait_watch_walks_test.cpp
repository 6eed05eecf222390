// Potential steps and bouts on simulated walks separated by quiet standing,
// checked against the walking model's truth: seeds 1 to 3, noise-free and
// noisy, feet and ankles.
#include <gtest/gtest.h>

#include <armadillo>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "ankle_gait/gait_watch.h"
#include "support/analyser_contract.h"
#include "support/motion_simulator_daily_life.h"

namespace qumo::testing {
namespace {

constexpr double kWalksRate = 128.0;

struct WalksRun {
  DailyLifeWalks settings;
  SimulatedRecording simulation;
  ContractRun run;
};

std::unique_ptr<WalksRun> OpenWalks(std::uint64_t seed, bool noisy) {
  auto walks = std::make_unique<WalksRun>();
  walks->settings.seed = seed;
  walks->settings.noisy = noisy;
  walks->simulation = SimulateDailyLifeWalks(walks->settings);
  walks->run.OpenSimulation(walks->simulation, true);
  return walks;
}

// Seed and noise of the recording.
class GaitWatchWalks : public ::testing::TestWithParam<std::tuple<std::uint64_t, bool>> {};

bool InAnyTurn(const GroundTruth& truth, double start, double end) {
  for (const TurnTruth& turn : truth.turns) {
    if (start < turn.end && end > turn.start) {
      return true;
    }
  }
  return false;
}

// Whether the other foot swings both before and after this swing within
// `window` seconds: the swing is inside a walk, not its first or last.
bool IsInteriorSwing(const GroundTruth& truth, const StepTruth& swing, double window) {
  bool before = false;
  bool after = false;
  for (const StepTruth& other : truth.steps) {
    if (other.foot == swing.foot) {
      continue;
    }
    before = before || (other.initialContact <= swing.toeOff && swing.toeOff - other.initialContact < window);
    after = after || (other.toeOff >= swing.initialContact && other.toeOff - swing.initialContact < window);
  }
  return before && after;
}

TEST_P(GaitWatchWalks, EachStraightSwingOfAFootHoldsExactlyOneOfItsPotentialSteps) {
  const auto walks = OpenWalks(std::get<0>(GetParam()), std::get<1>(GetParam()));
  GaitWatchFeet watch(*walks->run.set);
  const std::array<arma::uvec, 2> steps = watch.FindPotentialSteps();
  const GroundTruth& truth = walks->simulation.truth;
  ASSERT_FALSE(truth.steps.empty());
  // Only swings between two swings of the other foot. The first swing of a
  // walk starts from quiet standing, the last one ends in it, and the other
  // foot rests throughout: with noise its lowest rotation rate falls 50 to 75
  // ms before the toe-off, so that step lies just ahead of the swing (checked
  // below by its distance to the swing); without noise its rotation rate is
  // one flat run of zeros from the standing to its own next swing, whose one
  // minimum, the run's middle, lies in the standing, where the stepping foot
  // does not rotate, and the swing pass removes it: such a swing holds no
  // potential step.
  for (const StepTruth& step : truth.steps) {
    if (InAnyTurn(truth, step.toeOff, step.initialContact) || !IsInteriorSwing(truth, step, 1.0)) {
      continue;
    }
    const arma::uvec& side = steps[step.foot == Foot::Left ? 0 : 1];
    const arma::vec times = arma::conv_to<arma::vec>::from(side) / kWalksRate;
    const arma::uword inside = arma::accu(times >= step.toeOff && times <= step.initialContact);
    EXPECT_EQ(inside, 1u) << "swing of the " << (step.foot == Foot::Left ? "left" : "right") << " foot from "
                          << step.toeOff << " s";
  }
  // No potential step while both feet stand: each one lies in or just before
  // a swing of its foot, on straight walks or in turns.
  const double lead = 0.2;
  for (int s = 0; s < 2; ++s) {
    for (arma::uword i : steps[s]) {
      const double t = i / kWalksRate;
      bool nearSwing = false;
      for (const StepTruth& step : truth.steps) {
        nearSwing =
            nearSwing || ((step.foot == Foot::Left) == (s == 0) && t >= step.toeOff - lead && t <= step.initialContact);
      }
      EXPECT_TRUE(nearSwing) << "potential step of side " << s << " at " << t << " s";
    }
  }
}

TEST_P(GaitWatchWalks, EachWalkLiesInExactlyOneOwnPotentialBout) {
  const auto walks = OpenWalks(std::get<0>(GetParam()), std::get<1>(GetParam()));
  for (bool feet : {true, false}) {
    SCOPED_TRACE(feet ? "feet" : "ankles");
    std::unique_ptr<GaitWatch> watch;
    if (feet) {
      watch = std::make_unique<GaitWatchFeet>(*walks->run.set);
    } else {
      watch = std::make_unique<GaitWatchAnkles>(*walks->run.set);
    }
    watch->FindPotentialBouts();
    const std::vector<WalkContacts> contacts = StraightWalkContacts(walks->simulation.truth);
    ASSERT_EQ(contacts.size(), static_cast<std::size_t>(walks->settings.walks));
    ASSERT_EQ(watch->potentialBouts.size(), contacts.size());
    const double n = walks->run.set->GetNoSamples();
    for (std::size_t b = 0; b < contacts.size(); ++b) {
      const GaitWatch::BoutSegment& bout = watch->potentialBouts[b];
      const double start = bout.iStart / kWalksRate;
      const double end = (double(bout.iStart) + bout.nSamples - 1) / kWalksRate;
      EXPECT_LE(start, contacts[b].first) << "walk " << b;
      EXPECT_GE(end, contacts[b].last) << "walk " << b;
      EXPECT_LE(double(bout.iStart) + bout.nSamples, n);
      if (b + 1 < contacts.size()) {
        EXPECT_LT(end, contacts[b + 1].first);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SeedsAndNoise, GaitWatchWalks,
                         ::testing::Combine(::testing::Values(1u, 2u, 3u), ::testing::Bool()), [](const auto& info) {
                           return "Seed" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "Noisy" : "NoiseFree");
                         });

}  // namespace
}  // namespace qumo::testing
