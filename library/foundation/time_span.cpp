/*
 * Reduces the stamps of several units to the time span they share and to an averaged time line. A
 * caller bounds the span first, picks a start index for each unit, then averages n stamps from
 * there.
 */
#include "foundation/time_span.h"

#include <algorithm>
#include <limits>

namespace qumo::time {

int HardwareGeneration(std::int32_t hardwareId) { return hardwareId >> 10; }

SpanBounds FindSpanBounds(const std::vector<UnitStamps>& units, const std::vector<arma::uword>& counts) {
  SpanBounds bounds{0.0, std::numeric_limits<double>::max()};
  for (std::size_t i = 0; i < units.size(); ++i) {
    // A unit without stamps fails here with the vector library's index error.
    bounds.latestStart = std::max(bounds.latestStart, units[i].t(0));
    bounds.earliestEnd = std::min(bounds.earliestEnd, units[i].t(counts[i] - 1));
  }
  return bounds;
}

arma::vec MeanStamps(const std::vector<UnitStamps>& units, const std::vector<arma::uword>& starts, arma::uword n) {
  arma::vec mean(n, arma::fill::zeros);
  for (std::size_t i = 0; i < units.size(); ++i) {
    // subvec includes both ends: start 3 with n = 4 reads stamps 3 to 6.
    mean += units[i].t.subvec(starts[i], starts[i] + n - 1);
  }
  return mean / static_cast<double>(units.size());
}

}  // namespace qumo::time
