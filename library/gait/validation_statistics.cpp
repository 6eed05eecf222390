/*
 * Tallies, criterion by criterion, how many strides fail on the left, on the right or on either
 * foot, and writes the tallies and the overall valid counts to the details file. Three flag lists
 * start out true and are cleared across all criteria, so the totals can be written only after the
 * loop.
 */
#include "gait/validation_statistics.h"

#include <algorithm>

#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "hdf/details_group.h"

namespace qumo::gt {

void WriteValidationStatistics(const DetailsGroup& group, const std::vector<ValidityCriterion>& criteria,
                               const std::vector<std::uint32_t>& leftBits,
                               const std::vector<std::uint32_t>& rightBits) {
  AssertCondition(leftBits.size() == rightBits.size(), "qumo::gt::WriteValidationStatistics()", INVALID_ARGUMENT);
  // Comes after the length check, so lists of different lengths throw even when there is no
  // details file.
  if (!group.IsOpen()) {
    return;
  }
  const std::size_t S = leftBits.size();
  std::vector<bool> either(S, true);
  std::vector<bool> left(S, true);
  std::vector<bool> right(S, true);
  for (std::size_t c = 0; c < criteria.size(); ++c) {
    const std::uint32_t bit = criteria[c].flag;
    double nLeft = 0.0;
    double nRight = 0.0;
    double nEither = 0.0;
    for (std::size_t i = 0; i < S; ++i) {
      const bool leftFails = (leftBits[i] & bit) != 0;
      const bool rightFails = (rightBits[i] & bit) != 0;
      if (leftFails) {
        // Once cleared, an entry stays false: a stride failing two criteria adds to both tallies
        // but is missing just once from the valid count.
        ++nLeft;
        left[i] = false;
      }
      if (rightFails) {
        ++nRight;
        right[i] = false;
      }
      if (leftFails || rightFails) {
        ++nEither;
        either[i] = false;
      }
    }
    if (nLeft > 0.0 || nRight > 0.0) {
      // The number follows the position in criteria, so groups can have gaps: if just the third
      // criterion is failed, Criterion03 is the sole group written.
      const DetailsGroup criterion = group.Child("Criterion" + NumberToString("%02d", static_cast<int>(c) + 1));
      criterion.Attribute("description", criteria[c].description, false);
      criterion.Attribute("nNotMeetLeft", nLeft);
      criterion.Attribute("nNotMeetRight", nRight);
      criterion.Attribute("nNotMeetEither", nEither);
    }
  }
  const auto count = [](const std::vector<bool>& v) {
    return static_cast<double>(std::count(v.begin(), v.end(), true));
  };
  group.Attribute("nCandidates", static_cast<double>(S));
  group.Attribute("nValid", count(either));
  group.Attribute("nValidLeft", count(left));
  group.Attribute("nValidRight", count(right));
}

}  // namespace qumo::gt
