/*
 * Walks the step list once, cuts it into runs of same-signed heading changes and keeps the runs
 * with enough total angle. Either no run is open, or one is open with a direction and a first
 * index; the lambda startAt sets this state, both while searching and right after a run ends. The
 * list must be in step order, since neighbours are taken as consecutive.
 */
#include "gait/heading_change_turns.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace qumo::gt {

namespace {

constexpr double kStepChangeMin = 5.0;  // degrees, exclusive
constexpr double kTurnAngleMin = 40.0;  // degrees, exclusive

}  // namespace

std::vector<Turn> TurnsFromHeadingChanges(const std::vector<StepHeadingChange>& changes) {
  std::vector<Turn> turns;
  bool open = false;
  int direction = 0;  // 0 heading increasing, 1 decreasing
  std::size_t first = 0;
  const auto startAt = [&](std::size_t i) {
    const double d = changes[i].degrees;
    open = std::abs(d) > kStepChangeMin;
    if (open) {
      direction = d > 0.0 ? 0 : 1;
      first = i;
    }
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (!open) {
      startAt(i);
      continue;
    }
    const double d = changes[i].degrees;
    // Changes 20, 30, 35, 4 end an increasing run at the 4; the three before it sum to 85, half is
    // 42.5, so the turn is kept with nSteps 3.
    const bool ends = direction == 0 ? d <= kStepChangeMin : d >= -kStepChangeMin;
    if (!ends) {
      continue;
    }
    double sum = 0.0;
    double largest = 0.0;
    for (std::size_t k = first; k < i; ++k) {
      sum += changes[k].degrees;
      largest = std::max(largest, std::abs(changes[k].degrees));
    }
    const double angle = 0.5 * std::abs(sum);
    if (angle > kTurnAngleMin) {
      Turn turn;
      turn.startStride = changes[first].stride;
      turn.startFoot = changes[first].foot;
      turn.endStride = changes[i - 1].stride;
      turn.endFoot = changes[i - 1].foot;
      turn.direction = direction;
      turn.angle = angle;
      turn.nSteps = static_cast<double>(i - first);
      turn.anglePerStep = angle / turn.nSteps;
      turn.maxStepAngle = largest;
      turns.push_back(turn);
    }
    // The step that ended a turn may start the next one, e.g. on a reversal.
    startAt(i);
  }
  return turns;
}

}  // namespace qumo::gt
