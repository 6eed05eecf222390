// The details-file layout of one metric: its definition as attributes of the
// metric group, its series as data sets, and its statistics beneath.
#include <cmath>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/message.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_datasets.h"
#include "metrics/metric.h"
#include "metrics/metric_details_prefix.h"
#include "metrics/metric_rows.h"

namespace qumo {
namespace {

// Rows that are valid and whose every value lies within the tolerances, both
// bounds inclusive; a NaN value fails any bound that is set.
arma::uvec KeptRows(const Metric& metric) {
  const arma::uvec valid = ValidRows(metric.validityFlags);
  std::vector<arma::uword> kept;
  kept.reserve(valid.n_elem);
  for (const arma::uword r : valid) {
    bool inside = true;
    for (arma::uword c = 0; c < metric.values.n_cols && inside; ++c) {
      const double v = metric.values(r, c);
      if (!std::isnan(metric.lowerTolerance) && !(v >= metric.lowerTolerance)) {
        inside = false;
      }
      if (!std::isnan(metric.upperTolerance) && !(v <= metric.upperTolerance)) {
        inside = false;
      }
    }
    if (inside) {
      kept.push_back(r);
    }
  }
  return arma::uvec(kept);
}

}  // namespace

std::string MetricDetailsPrefix(const Metric& metric) {
  std::string prefix = "/Metrics/" + metric.algorithm + "/";
  if (GetMetricLocationInteger(metric.location) != 0) {
    prefix += GetMetricLocationString(metric.location) + "/";
  }
  return prefix;
}

void Metric::WriteAttributes(std::shared_ptr<H5::H5File> outputFile, const std::string& prefix) const {
  static const std::string kFunctionName =
      "qumo::Metric::WriteAttributes(const std::shared_ptr<H5::H5File> outputFile,const std::string &prefix) const";
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  if (!outputFile) {
    QUMO_LOG_INFO << "Called with no file.";
    return;
  }
  const std::string group = prefix + name + "/";
  hdf::WriteH5Attribute(outputFile, group + "decimalPrecision", static_cast<double>(decimalPrecision));
  hdf::WriteH5Attribute(outputFile, group + "lowerLimit", lowerLimit);
  hdf::WriteH5Attribute(outputFile, group + "upperLimit", upperLimit);
  hdf::WriteH5Attribute(outputFile, group + "name", name, false);
  hdf::WriteH5Attribute(outputFile, group + "description", description, false);
  hdf::WriteH5Attribute(outputFile, group + "units", units, false);
  hdf::WriteH5Attribute(outputFile, group + "unitsLaTeX", unitsLaTeX, false);
  hdf::WriteH5Attribute(outputFile, group + "order", static_cast<double>(order));
  QUMO_LOG_INFO << "Leaving " << kFunctionName;
}

void Metric::WriteValues(std::shared_ptr<H5::H5File> h5File, std::string prefix) const {
  static const std::string kFunctionName =
      "qumo::Metric::WriteValues(const std::shared_ptr<H5::H5File> h5File,const std::string &prefix) const";
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  if (!h5File) {
    return;
  }
  if (prefix.empty()) {
    AssertCondition(!algorithm.empty(), kFunctionName, INVALID_OBJECT);
    prefix = MetricDetailsPrefix(*this);
  }
  AssertCondition(ValidStructures(), kFunctionName, INVALID_OBJECT);
  WriteAttributes(h5File, prefix);
  if (values.n_rows == 0) {
    QUMO_LOG_INFO << "Leaving " << kFunctionName;
    return;
  }

  const std::string group = prefix + name + "/";
  if (values.n_cols == 1) {
    hdf::WriteH5DataSet(h5File, group + "values", arma::vec(values.col(0)));
    hdf::WriteH5DataSet(h5File, group + "epochDays", arma::vec(epochDays.col(0)));
    hdf::WriteH5DataSet(h5File, group + "seconds", arma::vec(times.col(0)));
    hdf::WriteH5DataSet(h5File, group + "validity", arma::uvec(validityFlags.col(0)));
  } else {
    hdf::WriteH5DataSet(h5File, group + "values", values);
    hdf::WriteH5DataSet(h5File, group + "epochDays", epochDays);
    hdf::WriteH5DataSet(h5File, group + "seconds", times);
    hdf::WriteH5DataSet(h5File, group + "validity", validityFlags);
  }
  if (boutIndices.n_rows == values.n_rows) {
    hdf::WriteH5DataSet(h5File, group + "boutIndices", boutIndices);
  }
  WriteStatistics(h5File, prefix);
  QUMO_LOG_INFO << "Leaving " << kFunctionName;
}

void Metric::WriteValidValues(std::shared_ptr<H5::H5File> h5File, std::string prefix) const {
  static const std::string kFunctionName =
      "qumo::Metric::WriteValidValues(const std::shared_ptr<H5::H5File>,const std::string &prefix) const";
  if (!h5File) {
    return;
  }
  if (prefix.empty()) {
    AssertCondition(!algorithm.empty(), kFunctionName, nullptr, h5File, INVALID_OBJECT);
    prefix = MetricDetailsPrefix(*this);
  }
  AssertCondition(ValidStructures(), kFunctionName, nullptr, h5File, INVALID_OBJECT);

  const arma::uvec kept = KeptRows(*this);
  if (kept.n_elem == 0) {
    return;
  }
  WriteAttributes(h5File, prefix);

  const std::string group = prefix + name + "/";
  if (values.n_cols == 1) {
    hdf::WriteH5DataSet(h5File, group + "values", arma::vec(values.elem(kept)));
    hdf::WriteH5DataSet(h5File, group + "epochDays", arma::vec(epochDays.elem(kept)));
    hdf::WriteH5DataSet(h5File, group + "seconds", arma::vec(times.elem(kept)));
  } else {
    hdf::WriteH5DataSet(h5File, group + "values", arma::mat(values.rows(kept)));
    hdf::WriteH5DataSet(h5File, group + "epochDays", arma::mat(epochDays.rows(kept)));
    hdf::WriteH5DataSet(h5File, group + "seconds", arma::mat(times.rows(kept)));
  }
  if (boutIndices.n_rows == values.n_rows) {
    hdf::WriteH5DataSet(h5File, group + "boutIndices", arma::uvec(boutIndices.elem(kept)));
  }
  // The statistics summarise every valid row, tolerances or not.
  WriteStatistics(h5File, prefix);
}

}  // namespace qumo
