/*
 * Sorts the contacts by foot, pairs lefts with rights in seconds, then turns the pairs into epoch
 * days; it relies on truth.steps being in time order.
 */
#include "support/truth_step_epoch_days.h"

#include <utility>
#include <vector>

#include "foundation/units.h"

namespace qumo::testing {

arma::mat TruthStepEpochDays(const GroundTruth& truth, double firstEpochDay) {
  std::vector<double> left;
  std::vector<double> right;
  for (const StepTruth& step : truth.steps) {
    (step.foot == Foot::Left ? left : right).push_back(step.initialContact);
  }
  std::vector<std::pair<double, double>> strides;
  for (std::size_t k = 0; k < left.size(); ++k) {
    // Infinity leaves the last left step's window open. Lefts at 0, 1 and 2 s with rights at 0.5
    // and 2.5 s give (0, 0.5) and (2, 2.5).
    const double next = k + 1 < left.size() ? left[k + 1] : arma::datum::inf;
    for (const double r : right) {
      if (r >= left[k] && r < next) {
        strides.emplace_back(left[k], r);
        break;
      }
    }
  }
  arma::mat days(strides.size(), 2);
  for (std::size_t k = 0; k < strides.size(); ++k) {
    days(k, 0) = firstEpochDay + strides[k].first / kSecondsPerDay;
    days(k, 1) = firstEpochDay + strides[k].second / kSecondsPerDay;
  }
  return days;
}

}  // namespace qumo::testing
