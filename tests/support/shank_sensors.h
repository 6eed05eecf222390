// The ankle (shank) sensors of a simulated recording relabelled as lower-leg
// sensors: the joint-angle tracker has no ankle location and forms the ankle
// joint from a lower-leg and a foot sensor. The signals are unchanged, since
// ankle sensors are already mounted as lower-leg sensors.
#pragma once

#include "support/motion_simulator_scenarios.h"

namespace qumo::testing {

void LabelShanksAsLowerLegs(SimulatedRecording& recording);

}  // namespace qumo::testing
