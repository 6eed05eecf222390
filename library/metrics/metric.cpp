#include "metrics/metric.h"

#include <cmath>
#include <sstream>

#include "foundation/log.h"
#include "foundation/message.h"

namespace qumo {
namespace {

// Column minima of the row-to-row differences, for the diagnostics of an
// inconsistent metric; NaN differences are passed over and a column with no
// number prints as NaN. Empty when there are fewer than two rows.
std::string MinimumDifferences(const arma::mat& series) {
  std::ostringstream text;
  if (series.n_rows < 2) {
    return text.str();
  }
  for (arma::uword column = 0; column < series.n_cols; ++column) {
    double minimum = arma::datum::nan;
    for (arma::uword row = 1; row < series.n_rows; ++row) {
      const double difference = series(row, column) - series(row - 1, column);
      if (!std::isnan(difference) && (std::isnan(minimum) || difference < minimum)) {
        minimum = difference;
      }
    }
    text << (column == 0 ? "" : " ") << minimum;
  }
  return text.str();
}

// True unless some row-to-row difference of some column is zero or negative;
// a NaN difference is no evidence of disorder.
bool IncreasesStrictly(const arma::mat& series) {
  for (arma::uword column = 0; column < series.n_cols; ++column) {
    for (arma::uword row = 1; row < series.n_rows; ++row) {
      if (series(row, column) - series(row - 1, column) <= 0.0) {
        return false;
      }
    }
  }
  return true;
}

template <typename Matrix>
bool SameShape(const Matrix& matrix, const arma::mat& reference) {
  return matrix.n_rows == reference.n_rows && matrix.n_cols == reference.n_cols;
}

// Display name for the diagnostics, which must not throw: a value outside
// the enumeration prints as its number.
std::string LocationText(Metric::Location location) {
  const int number = GetMetricLocationInteger(location);
  if (number < 0 || number > Metric::kLastLocation) {
    return std::to_string(number);
  }
  return GetMetricLocationString(location);
}

}  // namespace

Metric::Metric(Code code, Location location) : code(code), location(location) { Reconfigure(); }

void Metric::Reconfigure() {
  Configure();
  ConfigureFromJSON();
}

void Metric::SetLocation(Location newLocation) {
  if (newLocation == location) {
    return;
  }
  location = newLocation;
  Reconfigure();
}

void Metric::SetLocation(monitors::Location bodyLocation) { SetLocation(GetMetricLocation(bodyLocation)); }

void Metric::SetCode(Code newCode) {
  code = newCode;
  Reconfigure();
}

void Metric::SetCodeAndLocation(Code newCode, Location newLocation) {
  code = newCode;
  location = newLocation;
  Reconfigure();
}

void Metric::SetAlgorithmVersion(AlgorithmVersion newVersion) {
  algorithmVersion = newVersion;
  Reconfigure();
}

void Metric::SetCohort(Cohort newCohort) {
  cohort = newCohort;
  Reconfigure();
}

void Metric::SetAggregationPeriod(AggregationPeriod newPeriod) {
  aggregationPeriod = newPeriod;
  Reconfigure();
}

void Metric::Clear() {
  name.clear();
  identifier.clear();
  algorithm.clear();
  description.clear();
  units.clear();
  unitsLaTeX.clear();
  decimalPrecision = -1;
  nonNegative = false;
  order = 0;
  lowerLimit = arma::datum::nan;
  upperLimit = arma::datum::nan;
  lowerTolerance = arma::datum::nan;
  upperTolerance = arma::datum::nan;
}

void Metric::Append(Metric& metricAppend) {
  AssertCondition(metricAppend.code == code, "qumo::Metric::Append(Metric & metricAppend)", INVALID_OBJECT,
                  "Tried to append a metric with a different metric code.");
  // Joined into temporaries first so that a width mismatch, which the matrix
  // library reports by throwing, leaves this metric as it was.
  arma::mat joinedValues = arma::join_cols(values, metricAppend.values);
  arma::umat joinedFlags = arma::join_cols(validityFlags, metricAppend.validityFlags);
  arma::mat joinedEpochDays = arma::join_cols(epochDays, metricAppend.epochDays);
  arma::mat joinedTimes = arma::join_cols(times, metricAppend.times);
  arma::uvec joinedBouts = arma::join_cols(boutIndices, metricAppend.boutIndices);
  values = std::move(joinedValues);
  validityFlags = std::move(joinedFlags);
  epochDays = std::move(joinedEpochDays);
  times = std::move(joinedTimes);
  boutIndices = std::move(joinedBouts);
}

bool Metric::ValidStructures() const {
  bool valid = SameShape(validityFlags, values) && SameShape(epochDays, values) && SameShape(times, values);
  // Order is required from three rows on; two rows may come in any order.
  if (valid && values.n_rows > 2) {
    valid = IncreasesStrictly(times) && IncreasesStrictly(epochDays);
  }
  if (!valid) {
    QUMO_LOG_DEBUG << "name = " << name;
    QUMO_LOG_DEBUG << "algorithm = " << algorithm;
    QUMO_LOG_DEBUG << "location = " << LocationText(location);
    QUMO_LOG_DEBUG << "min(diff(times))     = " << MinimumDifferences(times);
    QUMO_LOG_DEBUG << "min(diff(epochDays)) = " << MinimumDifferences(epochDays);
    QUMO_LOG_DEBUG << "values       .n_rows = " << values.n_rows;
    QUMO_LOG_DEBUG << "values       .n_cols = " << values.n_cols;
    QUMO_LOG_DEBUG << "validityFlags.n_rows = " << validityFlags.n_rows;
    QUMO_LOG_DEBUG << "validityFlags.n_cols = " << validityFlags.n_cols;
    QUMO_LOG_DEBUG << "epochDays    .n_rows = " << epochDays.n_rows;
    QUMO_LOG_DEBUG << "epochDays    .n_cols = " << epochDays.n_cols;
    QUMO_LOG_DEBUG << "times        .n_rows = " << times.n_rows;
    QUMO_LOG_DEBUG << "times        .n_cols = " << times.n_cols;
  }
  return valid;
}

std::string Metric::GetLocationString() const { return GetMetricLocationString(location); }

int GetMetricCodeInteger(Metric::Code code) { return static_cast<int>(code); }

int GetMetricLocationInteger(Metric::Location location) { return static_cast<int>(location); }

}  // namespace qumo
