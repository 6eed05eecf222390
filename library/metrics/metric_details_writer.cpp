// The details-file layout of one metric: its definition as attributes of the
// metric group, its series as data sets, and its statistics beneath.
#include <cmath>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/message.h"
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
      // A NaN tolerance means no bound. The comparison is negated because any comparison with NaN
      // is false: with a lower tolerance of 0 and no upper one, 5 stays, while -1 and NaN both
      // drop the row.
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

DetailsGroup MetricGroup(const std::shared_ptr<H5::H5File>& file, const std::string& prefix, const std::string& name) {
  // Prefix and name are joined without a separator, so the prefix must bring its own final slash.
  // Trimming matters for a metric with an empty name: "/Metrics/Gait/" then means the group
  // "/Metrics/Gait" itself.
  std::string path = prefix + name;
  while (!path.empty() && path.back() == '/') {
    path.pop_back();
  }
  return DetailsGroup(file, path);
}

std::string MetricDetailsPrefix(const Metric& metric) {
  std::string prefix = "/Metrics/" + metric.algorithm + "/";
  // Location 0 adds no folder: group "Gait" gives "/Metrics/Gait/" there and "/Metrics/Gait/Feet/"
  // at location 1.
  if (GetMetricLocationInteger(metric.location) != 0) {
    prefix += GetMetricLocationString(metric.location) + "/";
  }
  return prefix;
}

// Takes the prefix as it stands; the default for an empty one is filled in by the two series
// writers before they call this.
void Metric::WriteAttributes(std::shared_ptr<H5::H5File> outputFile, const std::string& prefix) const {
  static const std::string kFunctionName =
      "qumo::Metric::WriteAttributes(const std::shared_ptr<H5::H5File> outputFile,const std::string &prefix) const";
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  if (!outputFile) {
    QUMO_LOG_INFO << "Called with no file.";
    return;
  }
  const DetailsGroup group = MetricGroup(outputFile, prefix, name);
  group.Attribute("decimalPrecision", static_cast<double>(decimalPrecision));
  group.Attribute("lowerLimit", lowerLimit);
  group.Attribute("upperLimit", upperLimit);
  group.Attribute("name", name, false);
  group.Attribute("description", description, false);
  group.Attribute("units", units, false);
  group.Attribute("unitsLaTeX", unitsLaTeX, false);
  group.Attribute("order", static_cast<double>(order));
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
  // Checked before the first write, so an inconsistent metric adds nothing to the file. The equal
  // shapes it guarantees also let the column test on the values below stand for the flags and both
  // time matrices.
  AssertCondition(ValidStructures(), kFunctionName, INVALID_OBJECT);
  WriteAttributes(h5File, prefix);
  // An empty series still leaves its attributes in the file, but no data sets and no statistics.
  if (values.n_rows == 0) {
    QUMO_LOG_INFO << "Leaving " << kFunctionName;
    return;
  }

  const DetailsGroup group = MetricGroup(h5File, prefix, name);
  if (values.n_cols == 1) {
    group.Write("values", arma::vec(values.col(0)));
    group.Write("epochDays", arma::vec(epochDays.col(0)));
    group.Write("seconds", arma::vec(times.col(0)));
    group.Write("validity", arma::uvec(validityFlags.col(0)));
  } else {
    group.Write("values", values);
    group.Write("epochDays", epochDays);
    group.Write("seconds", times);
    // By its path: the integer-matrix writers log their entry, and the log
    // keeps naming the path-based writer here.
    hdf::WriteH5DataSet(h5File, prefix + name + "/validity", validityFlags);
  }
  // The structure check does not cover bout numbers, so they are written only when there is one
  // per row; any other length is passed over silently.
  if (boutIndices.n_rows == values.n_rows) {
    group.Write("boutIndices", boutIndices);
  }
  // By now the prefix is the resolved one, so the statistics get the same location as the series.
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

  // Row numbers taken from the flags index the values and times as well, which relies on the shape
  // check above.
  const arma::uvec kept = KeptRows(*this);
  // Leaves before the attributes are written, so a metric with no kept row adds nothing here,
  // unlike an empty series in WriteValues.
  if (kept.n_elem == 0) {
    return;
  }
  WriteAttributes(h5File, prefix);

  const DetailsGroup group = MetricGroup(h5File, prefix, name);
  if (values.n_cols == 1) {
    // elem() counts elements down the columns, so its indices equal row numbers only for a single
    // column. With 5 rows and 2 columns, index 6 would be row 1 of the second column, hence rows()
    // in the other branch. No validity is written, since every kept row is valid.
    group.Write("values", arma::vec(values.elem(kept)));
    group.Write("epochDays", arma::vec(epochDays.elem(kept)));
    group.Write("seconds", arma::vec(times.elem(kept)));
  } else {
    group.Write("values", arma::mat(values.rows(kept)));
    group.Write("epochDays", arma::mat(epochDays.rows(kept)));
    group.Write("seconds", arma::mat(times.rows(kept)));
  }
  // Compared with the full series, not the kept rows, because the bout numbers are still
  // unfiltered at this point.
  if (boutIndices.n_rows == values.n_rows) {
    group.Write("boutIndices", arma::uvec(boutIndices.elem(kept)));
  }
  // The statistics summarise every valid row, tolerances or not.
  WriteStatistics(h5File, prefix);
}

}  // namespace qumo
