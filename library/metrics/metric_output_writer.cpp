// The output-file layout of one metric at its catalogue path: summary
// attributes, then the valid rows with values outside the tolerances blanked.
// The attributes describe what is written: the rows that hold a number after
// blanking, and the extremes of the written values.
#include <string>

#include "foundation/log.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_datasets.h"
#include "metrics/metric.h"
#include "metrics/metric_rows.h"

namespace qumo {

// Drops and blanks in different ways: a row with a flag set is left out of the datasets, while a
// valid row outside the tolerances keeps its place and its time but holds NaN.
void Metric::WriteHaldenOutput(std::shared_ptr<H5::H5File> outputFile) const {
  static const std::string kFunctionName =
      "qumo::Metric::WriteHaldenOutput(const std::shared_ptr<H5::H5File> outputFile) const";
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  if (path.empty()) {
    QUMO_LOG_INFO << "Data path for metric '" << name << "' was not specified. Not writing to output file.";
    return;
  }
  const arma::uvec valid = ValidRows(validityFlags);
  // Masking covers all rows, not just the valid ones, so the row numbers in `valid` fit `masked`,
  // `epochDays` and `times` alike.
  const arma::mat masked = MaskedByTolerances(values, lowerTolerance, upperTolerance);
  const arma::mat written = masked.rows(valid);
  double minimum = arma::datum::nan;
  double maximum = arma::datum::nan;
  NumberExtremes(written, minimum, maximum);

  // Counts rows, not elements, and includes the invalid ones. With 10 complete rows, 2 of them
  // flagged and 1 other outside the tolerances, nValues is 10, nValidValues is 7 and the datasets
  // hold 8 rows.
  hdf::WriteH5Attribute(outputFile, path + "/nValues", static_cast<double>(static_cast<std::uint32_t>(values.n_rows)));
  hdf::WriteH5Attribute(outputFile, path + "/nValidValues",
                        static_cast<double>(static_cast<std::uint32_t>(RowsWithNumbers(written))));
  hdf::WriteH5Attribute(outputFile, path + "/lowerTolerance", lowerTolerance);
  hdf::WriteH5Attribute(outputFile, path + "/upperTolerance", upperTolerance);
  hdf::WriteH5Attribute(outputFile, path + "/valuesMin", minimum);
  hdf::WriteH5Attribute(outputFile, path + "/valuesMax", maximum);
  // The attributes are already written at this point, so a metric without valid rows still shows
  // its counts and tolerances, only without datasets.
  if (valid.n_elem == 0) {
    QUMO_LOG_INFO << "Leaving " << kFunctionName;
    return;
  }

  // In a single column the element index equals the row index, which lets `elem` take row numbers.
  // With more columns it would reach the first column only, hence `rows` in the other branch.
  if (values.n_cols == 1) {
    hdf::WriteH5DataSet(outputFile, path + "/values", arma::vec(masked.elem(valid)));
    hdf::WriteH5DataSet(outputFile, path + "/epochDays", arma::vec(epochDays.elem(valid)));
    hdf::WriteH5DataSet(outputFile, path + "/seconds", arma::vec(times.elem(valid)));
    if (GetMetricCodeInteger(code) == 205) {
      QUMO_LOG_DEBUG << "Writing metric " << name << " with location " << GetLocationString();
      QUMO_LOG_DEBUG << "Values: " << values;
      QUMO_LOG_DEBUG << "Valid indices: " << valid;
      QUMO_LOG_DEBUG << "lowerTolerance: " << lowerTolerance;
      QUMO_LOG_DEBUG << "upperTolerance: " << upperTolerance;
      QUMO_LOG_DEBUG << "allValues: " << masked;
      QUMO_LOG_DEBUG << "allValues(valid): " << arma::vec(masked.elem(valid));
    }
  } else {
    hdf::WriteH5DataSet(outputFile, path + "/values", arma::mat(masked.rows(valid)));
    hdf::WriteH5DataSet(outputFile, path + "/epochDays", arma::mat(epochDays.rows(valid)));
    hdf::WriteH5DataSet(outputFile, path + "/seconds", arma::mat(times.rows(valid)));
  }
  QUMO_LOG_INFO << "Leaving " << kFunctionName;
}

}  // namespace qumo
