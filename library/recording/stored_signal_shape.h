// The shape a unit's stored signal must have before any of it is read: three
// axes, four quaternion components for the orientation. A damaged recording
// can declare any number of columns, and the reader would ask for memory for
// all of them before reading a row; the declared columns are compared first.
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

// Refuses the stored signal `type` of the unit at `location` found to have
// `rows` x `columns` where `expectedRows` x StoredSignalColumns(type) were
// expected: INVALID_FILE from `functionName`, written to `outputFile` (may be
// empty).
[[noreturn]] void RefuseStoredSignal(SensorType type, Location location, arma::uword rows, arma::uword columns,
                                     arma::uword expectedRows, const std::string& functionName,
                                     const std::shared_ptr<H5::H5File>& outputFile);

// Refuses the stored signal `type` of the unit at `location` whose data set
// does not declare that number of columns, with INVALID_FILE from
// `functionName`, written to `outputFile` (may be empty). `rows` is how many
// rows the caller is about to read, for the message. A data set whose declared
// columns exceed what the readers address fails in hdf::GetNoColumns with
// INVALID_FILE naming it; an invalid handle with INVALID_OBJECT.
void CheckStoredSignalShape(const H5::DataSet& dataSet, SensorType type, Location location, arma::uword rows,
                            const std::string& functionName, const std::shared_ptr<H5::H5File>& outputFile);

}  // namespace qumo::monitors
