/*
 * Converts a unit's microsecond stamps to days and looks for steps between neighbouring samples
 * that are too long for the sample rate. Both FindTimeGaps overloads pass a plain pointer and a
 * length to GapsIn, so a column and a view of one are scanned alike and without a copy.
 * RefuseTimeGaps applies the scan to a set's current segment and raises an error that describes
 * the earliest gap.
 */
#include "recording/epoch_days.h"

#include <cmath>
#include <vector>

#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "foundation/units.h"
#include "hdf/hdf_readers.h"
#include "recording/monitor.h"
#include "recording/monitor_set.h"

namespace qumo::time {

arma::vec GetEpochDays(const qumo::monitors::Monitor& monitor, int startIndex, int endIndex) {
  if (endIndex < 0) {
    endIndex = hdf::GetNoSamples(monitor.timeDataSet) - 1;
  }
  arma::vec days = hdf::ReadH5Vector(monitor.timeDataSet, startIndex, endIndex);
  // The end is inclusive, so 10 to 19 must give 10 elements. Both sides are widened to signed 64
  // bits, which keeps the subtraction from overflowing and the comparison from mixing signs.
  AssertCondition(static_cast<long long>(days.n_elem) == static_cast<long long>(endIndex) - startIndex + 1,
                  "qumo::time::GetEpochDays(const qumo::hdf::Monitor &monitor,const int startIndex, const int "
                  "endIndex)",
                  INVALID_OBJECT, "");
  days /= kMicrosecondsPerDay;
  return days;
}

namespace {

// Added to the limit because stamps are rounded: at 128 Hz five periods are 39062.5 us, the limit
// becomes 39063.5 us, and a step of 39063 us still passes.
constexpr double kStampResolution = 1e-6;  // s

arma::uvec GapsIn(const double* epochDays, arma::uword n, double sampleRate) {
  // The negated comparison also catches a NaN rate. Fewer than two samples have no step to
  // measure.
  if (!(sampleRate > 0.0) || !std::isfinite(sampleRate) || n < 2) {
    return arma::uvec();
  }
  // Stamps are whole microseconds: five periods of 128 Hz may read 39063 us.
  const double longestStep = (kLongestStepInPeriods / sampleRate + kStampResolution) / kSecondsPerDay;
  std::vector<arma::uword> gaps;
  for (arma::uword k = 0; k + 1 < n; ++k) {
    if (epochDays[k + 1] - epochDays[k] > longestStep) {
      // The index stored is that of the sample before the gap, so k + 1 is a valid index for
      // callers too.
      gaps.push_back(k);
    }
  }
  return arma::conv_to<arma::uvec>::from(gaps);
}

}  // namespace

arma::uvec FindTimeGaps(const arma::vec& epochDays, double sampleRate) {
  return GapsIn(epochDays.memptr(), epochDays.n_elem, sampleRate);
}

arma::uvec FindTimeGaps(const arma::subview_col<double>& epochDays, double sampleRate) {
  return GapsIn(epochDays.colmem, epochDays.n_elem, sampleRate);
}

void RefuseTimeGaps(const qumo::monitors::MonitorSet& monitorSet, const std::string& functionName) {
  // The configured rate is preferred; the effective one stands in when it is NaN, infinite or not
  // positive.
  const double rate = std::isfinite(monitorSet.sampleRate) && monitorSet.sampleRate > 0.0
                          ? monitorSet.sampleRate
                          : monitorSet.effectiveSampleRate;
  const arma::subview_col<double> epochDays = monitorSet.ViewEpochDays();
  const arma::uvec gaps = FindTimeGaps(epochDays, rate);
  if (gaps.is_empty()) {
    return;
  }
  // Indices count from the segment's start. With samples at 0, 1, 2 and 12 s and a rate of 1 Hz, k
  // is 2, the gap is reported at 2 s and its length is 10 s.
  const arma::uword k = gaps(0);
  const double at = (epochDays(k) - epochDays(0)) * kSecondsPerDay;
  const double length = (epochDays(k + 1) - epochDays(k)) * kSecondsPerDay;
  Raise(functionName, monitorSet.outputFile, monitorSet.detailsFile, INVALID_TIMESTAMPS,
        "The time stamps jump by " + NumberToString("%g", length) + " s at " + NumberToString("%g", at) +
            " s into the analysed data (" + std::to_string(gaps.n_elem) + " step(s) longer than " +
            NumberToString("%g", kLongestStepInPeriods) + " sample periods at " + NumberToString("%g", rate) +
            " Hz): samples are missing, and this analysis needs them evenly spaced.");
}

}  // namespace qumo::time
