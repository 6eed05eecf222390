/*
 * Compares a data set's declared size with what the signal type and the requested rows need, and
 * raises an error on a mismatch. Columns are judged first, then rows, and both refusals share one
 * message builder that does not return.
 */
#include "recording/stored_signal_shape.h"

#include <algorithm>

#include "foundation/message.h"
#include "hdf/hdf_readers.h"

namespace qumo::monitors {

namespace {

// The stored signal found to have `rows` x `columns` where `expectedRows` x
// StoredSignalColumns(type) were expected.
[[noreturn]] void RefuseStoredSignal(SensorType type, Location location, arma::uword rows, arma::uword columns,
                                     arma::uword expectedRows, const std::string& functionName,
                                     const std::shared_ptr<H5::H5File>& outputFile,
                                     const std::shared_ptr<H5::H5File>& detailsFile) {
  Raise(functionName, outputFile, detailsFile, INVALID_FILE,
        "The " + GetSensorTypeString(type) + " data of the sensor at " + GetLocationString(location) + " has " +
            std::to_string(rows) + " rows and " + std::to_string(columns) + " columns where " +
            std::to_string(expectedRows) + " rows and " + std::to_string(StoredSignalColumns(type)) +
            " columns were expected.");
}

}  // namespace

// Any type other than Orientation counts as three columns, so a type of another width needs its
// own case here.
arma::uword StoredSignalColumns(SensorType type) { return type == Orientation ? 4 : 3; }

void CheckStoredSignalShape(const H5::DataSet& dataSet, SensorType type, Location location, int firstRow, int lastRow,
                            const std::string& functionName, const std::shared_ptr<H5::H5File>& outputFile,
                            const std::shared_ptr<H5::H5File>& detailsFile) {
  const auto columns = static_cast<arma::uword>(hdf::GetNoColumns(dataSet));
  if (columns != StoredSignalColumns(type)) {
    // The row count is not yet known, so the message gives the requested number on both sides:
    // rows 10 to 19 show as 10, an empty range as 0.
    const auto reading = static_cast<arma::uword>(std::max(lastRow - firstRow + 1, 0));
    RefuseStoredSignal(type, location, reading, columns, reading, functionName, outputFile, detailsFile);
  }
  const int rows = hdf::GetNoSamples(dataSet);
  // Row indices start at zero: 100 rows satisfy a last row of 99, while 100 needs 101.
  if (lastRow >= firstRow && rows <= lastRow) {
    RefuseStoredSignal(type, location, static_cast<arma::uword>(rows), columns, static_cast<arma::uword>(lastRow) + 1,
                       functionName, outputFile, detailsFile);
  }
}

}  // namespace qumo::monitors
