/*
 * Builds metrics whose values, flags, times and epoch days agree in shape, and looks up objects
 * and attributes in the files written from them. Tests change single fields of such a metric
 * afterwards to create the case they need. HasAttribute relies on ObjectExists, so a missing
 * object yields false instead of an HDF5 error.
 */
#include "metrics/metric_file.h"

#include <sstream>

namespace qumo::testing {

Metric MakeMetric(const std::string& name, const arma::mat& values, const arma::umat& flags) {
  Metric metric(Metric::Code(0), Metric::Location(0));
  metric.name = name;
  metric.algorithm = "Gait";
  metric.values = values;
  metric.validityFlags = flags;
  metric.times =
      arma::repmat(10.0 + arma::regspace<arma::vec>(0, static_cast<double>(values.n_rows) - 1), 1, values.n_cols);
  // For no rows regspace runs from 0 down to -1 and yields two elements, so the times must be
  // emptied before the epoch days are derived from them.
  if (values.n_rows == 0) {
    metric.times.set_size(0, values.n_cols);
  }
  metric.epochDays = 20000.0 + metric.times / 86400.0;
  return metric;
}

Metric MakeMetric(const std::string& name, const arma::mat& values) {
  return MakeMetric(name, values, arma::umat(values.n_rows, values.n_cols, arma::fill::zeros));
}

arma::mat Column(std::initializer_list<double> values) { return arma::mat(arma::vec(values)); }

arma::umat FlagColumn(std::initializer_list<arma::uword> flags) { return arma::umat(arma::uvec(flags)); }

std::vector<double> RowMajor(const arma::mat& m) {
  // Armadillo iterates column by column, so walking the transpose visits the rows of m in turn.
  const arma::mat t = m.t();
  return std::vector<double>(t.begin(), t.end());
}

bool ObjectExists(const H5::H5File& file, const std::string& path) {
  std::istringstream parts(path);
  std::string part;
  std::string current;
  while (std::getline(parts, part, '/')) {
    if (part.empty()) {
      continue;
    }
    current += "/" + part;
    // HDF5 fails on a path whose parent is missing, hence the check from the top down.
    if (!file.nameExists(current)) {
      return false;
    }
  }
  return true;
}

bool HasAttribute(const H5::H5File& file, const std::string& objectPath, const std::string& name) {
  if (!ObjectExists(file, objectPath)) {
    return false;
  }
  if (objectPath != "/" && file.childObjType(objectPath) == H5O_TYPE_DATASET) {
    return file.openDataSet(objectPath).attrExists(name);
  }
  return file.openGroup(objectPath).attrExists(name);
}

}  // namespace qumo::testing
