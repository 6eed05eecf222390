// The limb sensors the rotation test and the arm coordination analysis look
// for first: Left Wrist, Right Wrist, Left Hand, Right Hand, in this order.
#pragma once

#include <optional>

#include "recording/location.h"

namespace qumo {

namespace monitors {
class MonitorSet;
}

// The first of the four present in the recording; none without any.
std::optional<monitors::Location> FirstWristOrHand(const monitors::MonitorSet& monitorSet);

}  // namespace qumo
