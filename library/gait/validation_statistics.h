// Per-criterion counts of the strides that fail the stride criteria, written
// to the details file by the validation stages of the foot gait analyser.
#pragma once

#include <cstdint>
#include <vector>

#include "gait/gait_track.h"

namespace qumo {
class DetailsGroup;
}

namespace qumo::gt {

// For every criterion of `criteria`, numbered c from 1 by its position, that
// at least one stride fails on one foot (its flag among `leftBits[i]` or
// `rightBits[i]`, one entry per stride), writes at group + "/Criterion%02d"
// the attributes "description" (an existing one is kept), "nNotMeetLeft",
// "nNotMeetRight" and "nNotMeetEither" (a stride failing on both feet counts
// once there); then at `group` "nCandidates" (strides), "nValid" (strides
// failing no criterion on either foot), "nValidLeft" and "nValidRight". Bits
// of no criterion do not count. Lists of different lengths throw
// INVALID_ARGUMENT. Nothing is written without a details file.
void WriteValidationStatistics(const DetailsGroup& group, const std::vector<ValidityCriterion>& criteria,
                               const std::vector<std::uint32_t>& leftBits, const std::vector<std::uint32_t>& rightBits);

}  // namespace qumo::gt
