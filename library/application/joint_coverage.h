// What a user needs when the joint-angle tracker computes no angle, which
// ends a run without a failure: no joint has a sensor on both of its
// segments, or every joint that has was left out by its calibration.
#pragma once

#include <memory>
#include <string>

namespace H5 {
class H5File;
}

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

// After the tracking of `recording` into `output`: empty when the output
// holds the angles of some joint, when there is no output file, or when no
// joint has sensors on both segments (ExplainNoJointAngles says that). Otherwise a text naming the
// joints found, saying that the calibration on the recording's still start
// left each of them out (its warning in the output file says why), and what
// makes it work.
std::string ExplainUncalibratedJoints(monitors::MonitorSet& recording, const std::shared_ptr<H5::H5File>& output);

}  // namespace qumo
