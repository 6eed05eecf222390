/*
 * Returns a step to its defaults by assigning a freshly constructed one.
 */
#include "realtime/gait_step.h"

namespace qumo::realtime::gait {

void InitializeStep(Step& step) { step = Step(); }

}  // namespace qumo::realtime::gait
