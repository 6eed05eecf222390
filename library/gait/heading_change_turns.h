// Grouping of the steps' heading changes into foot turns: a turn is a run of
// consecutive steps (both feet, in step order) whose heading changes keep one
// sign and exceed 5 degrees, kept when half the magnitude of their sum exceeds
// 40 degrees. Halving counts each foot's share once, since both feet turn.
// Works on degrees only, so the thresholds can be checked exactly.
#pragma once

#include <vector>

#include "gait/gait_track.h"

namespace qumo::gt {

// One step's heading change from the stance before it to the stance after it.
struct StepHeadingChange {
  double degrees = 0.0;  // wrapped into [-180, 180]
  int stride = 0;        // index in GaitTrack::strides
  int foot = 0;          // 0 left, 1 right: the step's position in its stride
};

// The kept turns in step order, with the first and last step's stride and
// foot, direction, angle, nSteps, anglePerStep and maxStepAngle set; the
// times are left for the caller. A turn still open after the last step is
// dropped. A NaN change neither starts nor ends a turn, and makes the sum of
// the turn it falls in NaN, which is not kept.
std::vector<Turn> TurnsFromHeadingChanges(const std::vector<StepHeadingChange>& changes);

}  // namespace qumo::gt
