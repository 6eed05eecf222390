// What a user needs when a recording gives the joint-angle tracker nothing to
// compute: no joint has a sensor on both of its segments, so a run would end
// without angles and without a failure.
#pragma once

#include <string>

namespace qumo::monitors {
class MonitorSet;
}

namespace qumo {

// Empty when some joint of `recording` has sensors on both segments.
// Otherwise a text of several lines: that no joint angle can be computed,
// every joint the tracker computes with the location codes and labels (from
// the sensor label map, -S mappings included) of its two segments, the sensor
// labels the recording holds, and how to map a label to a segment with -S.
std::string ExplainNoJointAngles(monitors::MonitorSet& recording);

}  // namespace qumo
