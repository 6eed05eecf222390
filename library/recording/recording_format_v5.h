// The loader of input recordings of format 5: sensor units as groups under
// "/Sensors" with a "Configuration" group and one data set per signal, their
// orientation under "/Processed".
#pragma once

#include <map>
#include <memory>

#include "recording/location.h"
#include "recording/monitor.h"

namespace H5 {
class H5File;
}

namespace qumo::hdf {

// Reads every IMU unit's settings, opens (without reading) its signal data
// sets, reads its first and last time stamp, and replaces the contents of
// `monitors` with the located units. A malformed recording throws a
// qumo::Message (H5_EXCEPTION_CAUGHT for an HDF5 failure) and leaves
// `monitors` as it was.
void loadFileV5(std::shared_ptr<H5::H5File> h5File, std::map<monitors::Location, monitors::Monitor>& monitors);

}  // namespace qumo::hdf
