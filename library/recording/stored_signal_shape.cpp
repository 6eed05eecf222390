#include "recording/stored_signal_shape.h"

#include "foundation/message.h"
#include "hdf/hdf_readers.h"

namespace qumo::monitors {

arma::uword StoredSignalColumns(SensorType type) { return type == Orientation ? 4 : 3; }

void RefuseStoredSignal(SensorType type, Location location, arma::uword rows, arma::uword columns,
                        arma::uword expectedRows, const std::string& functionName,
                        const std::shared_ptr<H5::H5File>& outputFile) {
  Raise(functionName, outputFile, nullptr, INVALID_FILE,
        "The " + GetSensorTypeString(type) + " data of the sensor at " + GetLocationString(location) + " has " +
            std::to_string(rows) + " rows and " + std::to_string(columns) + " columns where " +
            std::to_string(expectedRows) + " rows and " + std::to_string(StoredSignalColumns(type)) +
            " columns were expected.");
}

void CheckStoredSignalShape(const H5::DataSet& dataSet, SensorType type, Location location, arma::uword rows,
                            const std::string& functionName, const std::shared_ptr<H5::H5File>& outputFile) {
  const auto columns = static_cast<arma::uword>(hdf::GetNoColumns(dataSet));
  if (columns != StoredSignalColumns(type)) {
    RefuseStoredSignal(type, location, rows, columns, rows, functionName, outputFile);
  }
}

}  // namespace qumo::monitors
