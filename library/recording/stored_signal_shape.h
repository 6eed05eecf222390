// The shape a unit's stored signal must have before any of it is read: three
// axes, four quaternion components for the orientation, and the rows to be
// read. A damaged recording can declare any number of columns, and the reader
// would ask for memory for all of them before reading a row; the declared
// columns are compared first.
#pragma once

#include <armadillo>
#include <memory>
#include <string>

#include "recording/location.h"

namespace H5 {
class DataSet;
class H5File;
}  // namespace H5

namespace qumo::monitors {

// Columns of a stored signal of `type`: 4 for Orientation, 3 otherwise.
arma::uword StoredSignalColumns(SensorType type);

// Refuses the stored signal `type` of the unit at `location` before rows
// `firstRow`..`lastRow` of it are read, with INVALID_FILE from `functionName`,
// written to `outputFile` and `detailsFile` (either may be empty): a data set that does not declare
// that number of columns, or that ends before `lastRow` (a damaged unit can
// store fewer rows of a signal than it has time stamps, and the reader would
// refuse the range as a wrong argument). An empty range asks for no row. A
// data set whose declared size exceeds what the readers address, or what its
// storage holds, fails in hdf::GetNoColumns or hdf::GetNoSamples with
// INVALID_FILE naming it; an invalid handle with INVALID_OBJECT.
void CheckStoredSignalShape(const H5::DataSet& dataSet, SensorType type, Location location, int firstRow, int lastRow,
                            const std::string& functionName, const std::shared_ptr<H5::H5File>& outputFile,
                            const std::shared_ptr<H5::H5File>& detailsFile);

}  // namespace qumo::monitors
