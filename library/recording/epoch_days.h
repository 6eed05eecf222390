// Epoch days (days since 1970-01-01 00:00:00 UTC) of a sensor unit's samples,
// from its microsecond time stamps.
#pragma once

#include <armadillo>

namespace qumo::monitors {
struct Monitor;
}

namespace qumo::time {

// Time stamps of samples `startIndex` to `endIndex` (inclusive; a negative end
// means the last sample) divided by the microseconds of a day.
arma::vec GetEpochDays(const qumo::monitors::Monitor& monitor, int startIndex, int endIndex);

}  // namespace qumo::time
