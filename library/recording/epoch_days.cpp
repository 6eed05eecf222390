#include "recording/epoch_days.h"

#include "foundation/message.h"
#include "foundation/units.h"
#include "hdf/hdf_readers.h"
#include "recording/monitor.h"

namespace qumo::time {

arma::vec GetEpochDays(const qumo::monitors::Monitor& monitor, int startIndex, int endIndex) {
  if (endIndex < 0) {
    endIndex = hdf::GetNoSamples(monitor.timeDataSet) - 1;
  }
  arma::vec days = hdf::ReadH5Vector(monitor.timeDataSet, startIndex, endIndex);
  AssertCondition(static_cast<long long>(days.n_elem) == static_cast<long long>(endIndex) - startIndex + 1,
                  "qumo::time::GetEpochDays(const qumo::hdf::Monitor &monitor,const int startIndex, const int "
                  "endIndex)",
                  INVALID_OBJECT, "");
  days /= kMicrosecondsPerDay;
  return days;
}

}  // namespace qumo::time
