/*
 * Returns the first location of a fixed list that the recording includes, so either wrist is
 * preferred to a hand.
 */
#include "turning/wrist_or_hand.h"

#include "recording/monitor_set.h"

namespace qumo {

std::optional<monitors::Location> FirstWristOrHand(const monitors::MonitorSet& monitorSet) {
  for (const monitors::Location limb :
       {monitors::LeftWrist, monitors::RightWrist, monitors::LeftHand, monitors::RightHand}) {
    if (monitorSet.IncludesMonitorLocation(limb)) {
      return limb;
    }
  }
  return std::nullopt;
}

}  // namespace qumo
