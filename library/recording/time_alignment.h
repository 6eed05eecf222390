// Alignment of the sensor units' clocks: the span of samples that every unit
// of a recording covers, with checks that the time stamps are plausible,
// increasing and aligned across units.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "recording/epoch_days.h"
#include "recording/location.h"

namespace H5 {
class H5File;
}

namespace qumo::monitors {
struct Monitor;
}

namespace qumo::time {

struct MonitorTimeStarts {
  // Each unit's first sample of the common span.
  std::map<qumo::monitors::Location, std::int32_t> startIndices;
  // Samples in the common span, the same for every unit.
  std::int32_t nCommonSamples = 0;
};

// Finds the common span of the units. Throws INVALID_OBJECT when the units do
// not overlap in time (written to `detailsFile`), INVALID_TIMESTAMPS for stamps
// spanning more than 30 days or not increasing in a unit of the second
// generation or later, INVALID_FILE when the starts cannot be aligned within
// 0.01 s and UNSYNCHRONIZED_SENSORS when the ends or the median offsets are
// 0.01 s apart or more. The stamps are read `blockSamples` at a time, so no
// unit's stamps are held whole; any block size gives the same result.
MonitorTimeStarts FindMonitorTimeStarts(const std::map<qumo::monitors::Location, qumo::monitors::Monitor>& monitors,
                                        std::shared_ptr<H5::H5File> detailsFile,
                                        arma::uword blockSamples = kStampBlockSamples);

}  // namespace qumo::time
