#include <string>

#include "ankle_gait/gait_range_of_motion.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "recording/monitor_set.h"

namespace qumo {

void GaitRangeOfMotion::FindStepIndices() {
  static const std::string kFunctionName = "qumo::GaitRangeOfMotion::FindStepIndices()";
  const ScopedLog log(kFunctionName);
  constexpr arma::uword kColumns = 4;
  const arma::subview_col<double> ed = monitorSet.ViewEpochDays();
  const arma::uword n = ed.n_elem;
  AssertCondition(validStridePairEpochDays.n_cols == kColumns, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
  AssertCondition(n > 0, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
  const arma::uword k = validStridePairEpochDays.n_rows;
  // The search only moves forward, so a row earlier than its predecessor
  // would silently take the predecessor's samples: the rows are converted,
  // and kept, in the order of their left steps, which must be numbers.
  AssertCondition(!validStridePairEpochDays.col(0).has_nan(), kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
  const arma::uvec order = arma::stable_sort_index(validStridePairEpochDays.col(0));
  stridePairIndices.set_size(k, kColumns);
  arma::uword position[kColumns] = {0, 0, 0, 0};
  for (arma::uword r = 0; r < k; ++r) {
    const arma::uword i = order(r);
    for (arma::uword j = 1; j < kColumns; ++j) {
      AssertCondition(validStridePairEpochDays(i, j) >= validStridePairEpochDays(i, j - 1), kFunctionName, outputFile,
                      detailsFile, INVALID_OBJECT);
    }
    for (arma::uword j = 0; j < kColumns; ++j) {
      arma::uword& c = position[j];
      while (ed(c) < validStridePairEpochDays(i, j) && c + 1 < n) {
        ++c;
      }
    }
    AssertCondition(
        position[0] < position[1] && position[1] < position[2] && position[2] < position[3] && position[3] < n,
        kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
    for (arma::uword j = 0; j < kColumns; ++j) {
      stridePairIndices(r, j) = position[j];
    }
  }
}

}  // namespace qumo
