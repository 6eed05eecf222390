// Wear time (Choi et al. 2011, default parameters): isolated bursts of one
// or two non-zero minutes within zero stretches are removed, then every
// minute inside a run of zero minutes long enough counts as not worn.
#include <algorithm>
#include <string>

#include "foundation/message.h"
#include "passive/actigraphy.h"

namespace qumo {

namespace {

// True when column `axis` of `c` is zero on every row first … last.
bool AllZero(const arma::mat& c, arma::uword axis, arma::sword first, arma::sword last) {
  for (arma::sword j = first; j <= last; ++j) {
    if (c(static_cast<arma::uword>(j), axis) != 0.0) return false;
  }
  return true;
}

}  // namespace

void Actigraphy::CalculateWeartime() {
  AssertCondition(epochDaysCountsPerMinute.n_elem == countsPerMinute.n_rows, "qumo::Actigraphy::CalculateWeartime()",
                  outputFile, detailsFile, INVALID_OBJECT, "");
  const auto minutes = static_cast<arma::sword>(countsPerMinute.n_rows);
  const auto spikeWindow = static_cast<arma::sword>(settings.wearSpikeWindow);
  const auto halfWindow = static_cast<arma::sword>(settings.wearHalfWindow);
  arma::mat c = countsPerMinute;
  arma::mat worn(countsPerMinute.n_rows, 3, arma::fill::zeros);
  for (arma::uword axis = 0; axis < 3; ++axis) {
    // Spikes of one or two minutes with zeros on both sides; later minutes
    // see the zeros written here.
    for (arma::sword k = 0; k < minutes; ++k) {
      if (!(c(static_cast<arma::uword>(k), axis) > 0.0)) continue;
      const arma::sword end = (k + 1 < minutes && c(static_cast<arma::uword>(k + 1), axis) != 0.0) ? k + 1 : k;
      const bool before = k == 0 || AllZero(c, axis, std::max<arma::sword>(0, k - spikeWindow), k - 1);
      const bool after = end + 1 >= minutes - 1 || AllZero(c, axis, end + 1, std::min(minutes - 1, end + spikeWindow));
      if (before && after) {
        for (arma::sword j = k; j <= end; ++j) c(static_cast<arma::uword>(j), axis) = 0.0;
      }
    }
    for (arma::sword k = 0; k < minutes; ++k) {
      const arma::sword lo = std::max<arma::sword>(0, k - halfWindow);
      arma::sword d = lo;
      for (arma::sword j = k; j >= lo; --j) {
        if (c(static_cast<arma::uword>(j), axis) != 0.0) {
          d = j + 1;
          break;
        }
      }
      const arma::sword hi = std::min(minutes - 1, k + halfWindow);
      arma::sword f = hi;
      for (arma::sword j = k; j <= hi; ++j) {
        if (c(static_cast<arma::uword>(j), axis) != 0.0) {
          f = j - 1;
          break;
        }
      }
      // A zero run spanning more than the half window (91 minutes or more) is not worn.
      worn(static_cast<arma::uword>(k), axis) = f - d < halfWindow ? 1.0 : 0.0;
    }
  }
  // A minute that no sample reaches was not worn as far as anyone can tell.
  if (minutesWithoutSamples.n_elem == worn.n_rows) {
    worn.rows(arma::find(minutesWithoutSamples)).zeros();
  }
  weartime = std::move(worn);
}

}  // namespace qumo
