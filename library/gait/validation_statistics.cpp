#include "gait/validation_statistics.h"

#include <algorithm>

#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "hdf/hdf_attributes.h"

namespace qumo::gt {

void WriteValidationStatistics(const std::shared_ptr<H5::H5File>& detailsFile, const std::string& group,
                               const std::vector<ValidityCriterion>& criteria,
                               const std::vector<std::uint32_t>& leftBits,
                               const std::vector<std::uint32_t>& rightBits) {
  AssertCondition(leftBits.size() == rightBits.size(), "qumo::gt::WriteValidationStatistics()", INVALID_ARGUMENT);
  if (!detailsFile) {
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
      const std::string criterion = group + "/Criterion" + NumberToString("%02d", static_cast<int>(c) + 1);
      hdf::WriteH5Attribute(detailsFile, criterion + "/description", criteria[c].description, false);
      hdf::WriteH5Attribute(detailsFile, criterion + "/nNotMeetLeft", nLeft);
      hdf::WriteH5Attribute(detailsFile, criterion + "/nNotMeetRight", nRight);
      hdf::WriteH5Attribute(detailsFile, criterion + "/nNotMeetEither", nEither);
    }
  }
  const auto count = [](const std::vector<bool>& v) {
    return static_cast<double>(std::count(v.begin(), v.end(), true));
  };
  hdf::WriteH5Attribute(detailsFile, group + "/nCandidates", static_cast<double>(S));
  hdf::WriteH5Attribute(detailsFile, group + "/nValid", count(either));
  hdf::WriteH5Attribute(detailsFile, group + "/nValidLeft", count(left));
  hdf::WriteH5Attribute(detailsFile, group + "/nValidRight", count(right));
}

}  // namespace qumo::gt
