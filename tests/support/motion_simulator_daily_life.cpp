#include "support/motion_simulator_daily_life.h"

#include <algorithm>
#include <limits>

namespace qumo::testing {

Scenario DailyLifeWalksScenario(const DailyLifeWalks& settings) {
  WalkingSettings walking;
  walking.quietStanding = settings.standingAtEnds;
  walking.passes = settings.walks;
  walking.stridesPerPass = settings.stridesPerWalk;
  walking.pauseBetweenPasses = settings.standingBetween;
  walking.seed = settings.seed;
  Scenario scenario = WalkingScenario(walking);
  scenario.name = "daily-life-walks";
  return scenario;
}

SimulatedRecording SimulateDailyLifeWalks(const DailyLifeWalks& settings) {
  SimulationSettings simulation;
  simulation.sampling.minimumInternalRate = 128.0;
  simulation.seed = settings.seed;
  if (settings.noisy) {
    simulation.errors.accelerometerNoise = 0.05;
    simulation.errors.gyroscopeNoise = 0.005;
  }
  return Simulate(DailyLifeWalksScenario(settings), simulation);
}

std::vector<WalkContacts> StraightWalkContacts(const GroundTruth& truth) {
  // A walk ends with its turn; the next walk starts after the turn.
  std::vector<WalkContacts> walks;
  std::vector<double> boundaries;
  for (const TurnTruth& turn : truth.turns) {
    boundaries.push_back(turn.start);
  }
  boundaries.push_back(std::numeric_limits<double>::infinity());
  double previousTurnEnd = -std::numeric_limits<double>::infinity();
  for (std::size_t w = 0; w < boundaries.size(); ++w) {
    WalkContacts contacts{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const StepTruth& step : truth.steps) {
      if (step.initialContact > previousTurnEnd && step.initialContact < boundaries[w]) {
        contacts.first = std::min(contacts.first, step.initialContact);
        contacts.last = std::max(contacts.last, step.initialContact);
      }
    }
    if (contacts.first <= contacts.last) {
      walks.push_back(contacts);
    }
    if (w < truth.turns.size()) {
      previousTurnEnd = truth.turns[w].end;
    }
  }
  return walks;
}

}  // namespace qumo::testing
