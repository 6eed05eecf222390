// The output-file layout of one metric at its catalogue path: summary
// attributes, then the valid rows with values outside the tolerances blanked.
// The attributes describe what is written: the rows that hold a number after
// blanking, and the extremes of the written values.
#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/log.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_datasets.h"
#include "metrics/metric.h"
#include "metrics/metric_rows.h"

namespace qumo {
namespace {

// Smallest and largest non-NaN element; NaN when there is none.
void Extremes(const arma::mat& values, double& minimum, double& maximum) {
  minimum = arma::datum::nan;
  maximum = arma::datum::nan;
  for (const double v : values) {
    if (std::isnan(v)) {
      continue;
    }
    if (std::isnan(minimum) || v < minimum) {
      minimum = v;
    }
    if (std::isnan(maximum) || v > maximum) {
      maximum = v;
    }
  }
}

// A copy of the values in which every row with an element strictly outside
// the tolerances is NaN throughout (with one column, just that value). A NaN
// tolerance masks nothing on its side.
arma::mat MaskedByTolerances(const Metric& metric) {
  arma::mat masked = metric.values;
  for (arma::uword r = 0; r < masked.n_rows; ++r) {
    bool outside = false;
    for (arma::uword c = 0; c < masked.n_cols && !outside; ++c) {
      const double v = masked(r, c);
      outside = v < metric.lowerTolerance || v > metric.upperTolerance;
    }
    if (outside) {
      masked.row(r).fill(arma::datum::nan);
    }
  }
  return masked;
}

// Rows with at least one number; a blanked row has none.
arma::uword RowsWithNumbers(const arma::mat& values) {
  arma::uword rows = 0;
  for (arma::uword r = 0; r < values.n_rows; ++r) {
    const arma::rowvec row = values.row(r);
    rows += std::any_of(row.begin(), row.end(), [](double v) { return !std::isnan(v); }) ? 1 : 0;
  }
  return rows;
}

}  // namespace

void Metric::WriteHaldenOutput(std::shared_ptr<H5::H5File> outputFile) const {
  static const std::string kFunctionName =
      "qumo::Metric::WriteHaldenOutput(const std::shared_ptr<H5::H5File> outputFile) const";
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  if (path.empty()) {
    QUMO_LOG_INFO << "Data path for metric '" << name << "' was not specified. Not writing to output file.";
    return;
  }
  const arma::uvec valid = ValidRows(validityFlags);
  const arma::mat masked = MaskedByTolerances(*this);
  const arma::mat written = masked.rows(valid);
  double minimum = arma::datum::nan;
  double maximum = arma::datum::nan;
  Extremes(written, minimum, maximum);

  hdf::WriteH5Attribute(outputFile, path + "/nValues", static_cast<double>(static_cast<std::uint32_t>(values.n_rows)));
  hdf::WriteH5Attribute(outputFile, path + "/nValidValues",
                        static_cast<double>(static_cast<std::uint32_t>(RowsWithNumbers(written))));
  hdf::WriteH5Attribute(outputFile, path + "/lowerTolerance", lowerTolerance);
  hdf::WriteH5Attribute(outputFile, path + "/upperTolerance", upperTolerance);
  hdf::WriteH5Attribute(outputFile, path + "/valuesMin", minimum);
  hdf::WriteH5Attribute(outputFile, path + "/valuesMax", maximum);
  if (valid.n_elem == 0) {
    QUMO_LOG_INFO << "Leaving " << kFunctionName;
    return;
  }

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
