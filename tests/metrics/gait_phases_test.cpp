// Gait phase durations and proportions of one stride, with the events that
// date them.
#include "metrics/gait_phases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "support/expect_near.h"

namespace qumo {
namespace {

using testing::ExpectNear;

struct PhaseCase {
  GaitPhase phase;
  double value;
  int first;  // the dating samples, either order
  int second;
};

// A stride of 1000 samples at 100 Hz: A's contact at 0, the other foot's
// toe-off at 70 and contact at 500, then B's toe-off at 610, mid-swing at 800
// and contact at 1000.
TEST(MeasureGaitPhase, DurationsAndProportionsOfAnUnevenStride) {
  const StepEvents A{-390, -200, 0};
  const StepEvents C{70, 300, 500};
  const StepEvents B{610, 800, 1000};
  const PhaseCase cases[] = {
      {GaitPhase::StepDuration, 5.0, 500, 1000},
      {GaitPhase::SwingDuration, 3.9, 610, 1000},
      {GaitPhase::StanceDuration, 6.1, 0, 610},
      {GaitPhase::StanceProportion, 61.0, 0, 610},
      {GaitPhase::DoubleSupportProportion, 18.0, 0, 1000},  // 7 + 11
      {GaitPhase::InitialDoubleSupportProportion, 7.0, 0, 610},
      {GaitPhase::SingleLimbSupportProportion, 43.0, 70, 500},
      {GaitPhase::TerminalDoubleSupportProportion, 11.0, 500, 610},
      {GaitPhase::SwingProportion, 39.0, 610, 1000},
      {GaitPhase::InitialMidSwingProportion, 19.0, 610, 800},
      {GaitPhase::TerminalSwingProportion, 20.0, 800, 1000},
  };
  for (const PhaseCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.phase));
    const PhaseMeasure measure = MeasureGaitPhase(c.phase, A, B, C, 100.0);
    ExpectNear(measure.value, c.value, 1e-12);
    EXPECT_EQ(std::minmax(measure.first, measure.second), std::minmax(c.first, c.second));
  }
}

}  // namespace
}  // namespace qumo
