// The loaders of input recordings of formats 3 and 4: one group per sensor
// directly below the root, named by the sensor's case identifier, with the
// sensors listed in the root attributes "CaseIdList" and "MonitorLabelList".
#pragma once

#include <map>
#include <memory>

#include "recording/location.h"
#include "recording/monitor.h"

namespace H5 {
class H5File;
}

namespace qumo::hdf {

// Both read every listed sensor's settings, open (without reading) its
// calibrated data sets, read its first and last time stamp, and replace the
// contents of `monitors` with the located sensors. A malformed recording
// throws a qumo::Message and leaves `monitors` as it was: INVALID_FILE for
// sensor lists that are empty, of different lengths or name one sensor twice,
// H5_EXCEPTION_CAUGHT for an HDF5 failure. Format 3 also reports any other
// failure while reading as STD_EXCEPTION_CAUGHT or UNKNOWN_EXCEPTION_CAUGHT.
// Memory exhaustion leaves as std::bad_alloc in both.
void loadFileV3(std::shared_ptr<H5::H5File> h5File, std::map<monitors::Location, monitors::Monitor>& monitors);
void loadFileV4(std::shared_ptr<H5::H5File> h5File, std::map<monitors::Location, monitors::Monitor>& monitors);

}  // namespace qumo::hdf
