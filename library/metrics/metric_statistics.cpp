// Summary statistics of a metric's valid rows in the details file: location,
// spread, left-right difference, percentiles and linear trend, each for the
// whole series and, given enough rows, for its first and second half.
//
// A NaN value is a missing sample: every statistic passes over it, so one gap
// in a series costs neither the metric's other statistics nor the rest of the
// analyser's output.
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/message.h"
#include "metrics/metric.h"
#include "metrics/metric_details_prefix.h"
#include "metrics/metric_rows.h"
#include "numeric/statistics.h"

namespace qumo {
namespace {

using Row = arma::Row<double>;

arma::vec NonNan(const arma::vec& column) { return column.elem(arma::find(column == column)); }

// Median with the two middle values averaged for an even count; NaN when no
// value is left.
double MedianOf(const arma::vec& column) {
  const arma::vec kept = NonNan(column);
  return kept.n_elem == 0 ? arma::datum::nan : arma::median(kept);
}

double MedianAbsoluteDeviationOf(const arma::vec& column) {
  const arma::vec kept = NonNan(column);
  return kept.n_elem == 0 ? arma::datum::nan : arma::median(arma::abs(kept - arma::median(kept)));
}

// One result per column.
Row PerColumn(const arma::mat& x, const std::function<double(const arma::vec&)>& statistic) {
  Row result(x.n_cols);
  for (arma::uword c = 0; c < x.n_cols; ++c) {
    result(c) = statistic(x.col(c));
  }
  return result;
}

// Least-squares line through the points (t, v) of one column, over the points
// where both are present: slope and intercept, NaN when fewer than two
// distinct times remain.
struct Line {
  double slope = arma::datum::nan;
  double intercept = arma::datum::nan;
};

Line FitLine(const arma::vec& t, const arma::vec& v) {
  const arma::uvec present = arma::find(t == t && v == v);
  Line line;
  if (present.n_elem < 2) {
    return line;
  }
  const arma::vec tp = t.elem(present);
  const arma::vec vp = v.elem(present);
  const double tMean = arma::mean(tp);
  const double vMean = arma::mean(vp);
  const double sxx = arma::accu(arma::square(tp - tMean));
  if (!(sxx > 0.0)) {
    return line;
  }
  line.slope = arma::accu((tp - tMean) % (vp - vMean)) / sxx;
  line.intercept = vMean - line.slope * tMean;
  return line;
}

// Rows of values (v) and seconds (t) that one statistic summarises.
struct Rows {
  arma::mat v;
  arma::mat t;
};

Row LineFits(const Rows& x, bool slope) {
  Row result(x.v.n_cols);
  for (arma::uword c = 0; c < x.v.n_cols; ++c) {
    const Line line = FitLine(x.t.col(c), x.v.col(c));
    result(c) = slope ? line.slope : line.intercept;
  }
  return result;
}

// Left minus right; the first column is the left side.
arma::vec LeftMinusRight(const arma::mat& v) { return v.col(0) - v.col(1); }

struct Counts {
  arma::uword n = 0;     // valid rows of the whole series
  arma::uword half = 0;  // rows of the shorter half
  arma::uword columns = 0;
  bool nonNegative = false;
};

struct StatisticDefinition {
  const char* name;
  const char* latexSymbol;
  std::function<Row(const Rows&)> compute;
  // Whether the halves are computed, given the rows of the shorter half.
  std::function<bool(const Counts&)> halves;
  // Whether the statistic is kept at all.
  std::function<bool(const Counts&)> whole;
};

const std::vector<StatisticDefinition>& StatisticDefinitions() {
  static const std::vector<StatisticDefinition> definitions = {
      {"Average", "$\\mu$", [](const Rows& x) { return PerColumn(x.v, [](const arma::vec& c) { return Mean(c); }); },
       [](const Counts& k) { return k.half >= 1; }, [](const Counts& k) { return k.n >= 1; }},
      {"Median", "md", [](const Rows& x) { return PerColumn(x.v, MedianOf); },
       [](const Counts& k) { return k.half >= 1; }, [](const Counts& k) { return k.n >= 1; }},
      {"Standard Deviation", "$\\sigma$",
       [](const Rows& x) { return PerColumn(x.v, [](const arma::vec& c) { return StandardDeviation(c); }); },
       [](const Counts& k) { return k.half > 1; }, [](const Counts& k) { return k.n > 2; }},
      {"Median Absolute Deviation", "mdad", [](const Rows& x) { return PerColumn(x.v, MedianAbsoluteDeviationOf); },
       [](const Counts& k) { return k.half > 1; }, [](const Counts& k) { return k.n > 2; }},
      {"Coefficient of Variation", "cov",
       [](const Rows& x) {
         return PerColumn(x.v, [](const arma::vec& c) { return 100.0 * StandardDeviation(c) / Mean(c); });
       },
       [](const Counts& k) { return k.nonNegative && k.half > 1; },
       [](const Counts& k) { return k.nonNegative && k.n > 2; }},
      {"Left-Right Average", "$\\delta$", [](const Rows& x) { return Row{std::fabs(Mean(LeftMinusRight(x.v)))}; },
       [](const Counts& k) { return k.columns == 2 && k.half > 1; },
       [](const Counts& k) { return k.columns == 2 && k.n > 1; }},
      {"Left-Right Percent of Mean", "$\\delta_\\mu$",
       [](const Rows& x) { return Row{100.0 * std::fabs(Mean(LeftMinusRight(x.v)) / Mean(arma::vectorise(x.v)))}; },
       [](const Counts& k) { return k.nonNegative && k.columns == 2 && k.half > 1; },
       [](const Counts& k) { return k.nonNegative && k.columns == 2 && k.n > 1; }},
      {"Left-Right Standard Deviation", "$\\sigma_d$",
       [](const Rows& x) { return Row{StandardDeviation(LeftMinusRight(x.v))}; },
       [](const Counts& k) { return k.columns == 2 && k.half > 1; },
       [](const Counts& k) { return k.columns == 2 && k.n > 1; }},
      {"5th Percentile", "5$^{\\textrm{th}}$", [](const Rows& x) { return Percentile(x.v, 0.05); },
       [](const Counts& k) { return k.half > 20; }, [](const Counts& k) { return k.n > 20; }},
      {"95th Percentile", "95$^{\\textrm{th}}$", [](const Rows& x) { return Percentile(x.v, 0.95); },
       [](const Counts& k) { return k.half > 20; }, [](const Counts& k) { return k.n > 20; }},
      {"Trend", "$m$", [](const Rows& x) { return LineFits(x, true); }, [](const Counts& k) { return k.half > 1; },
       [](const Counts& k) { return k.n > 2; }},
      {"Intercept", "$b$", [](const Rows& x) { return LineFits(x, false); }, [](const Counts& k) { return k.half > 1; },
       [](const Counts& k) { return k.n > 2; }},
  };
  return definitions;
}

struct Statistic {
  std::string name;
  std::string latexSymbol;
  Row statistic;
  Row firstHalf;
  Row secondHalf;
  std::uint32_t nPoints = 0;
};

}  // namespace

void Metric::WriteStatistics(std::shared_ptr<H5::H5File> outputFile, const std::string& prefix) const {
  static const std::string kFunctionName =
      "qumo::Metric::WriteStatistics(const std::shared_ptr<H5::H5File> outputFile,const std::string &prefix) const";
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  if (!outputFile) {
    QUMO_LOG_INFO << "Called with no file.";
    return;
  }
  if (values.n_rows == 1) {
    QUMO_LOG_DEBUG << "Only one value present for " << name << ", skipping statistics.";
    return;
  }
  AssertCondition(ValidStructures(), kFunctionName, nullptr, outputFile, INVALID_OBJECT);

  const arma::uvec valid = ValidRows(validityFlags);
  const Rows whole{values.rows(valid), times.rows(valid)};

  Counts counts;
  counts.n = valid.n_elem;
  counts.columns = values.n_cols;
  counts.nonNegative = nonNegative;
  Rows first;
  Rows second;
  if (counts.n > 1) {
    counts.half = counts.n / 2;
    first = {whole.v.head_rows(counts.half), whole.t.head_rows(counts.half)};
    second = {whole.v.tail_rows(counts.n - counts.half), whole.t.tail_rows(counts.n - counts.half)};
  }

  // Everything is computed before anything is written.
  std::vector<Statistic> statistics;
  for (const StatisticDefinition& definition : StatisticDefinitions()) {
    if (!definition.whole(counts)) {
      continue;
    }
    Statistic record;
    record.name = definition.name;
    record.latexSymbol = definition.latexSymbol;
    record.nPoints = static_cast<std::uint32_t>(counts.n);
    record.statistic = definition.compute(whole);
    if (definition.halves(counts)) {
      record.firstHalf = definition.compute(first);
      record.secondHalf = definition.compute(second);
    }
    statistics.push_back(record);
  }

  const DetailsGroup statisticsGroup = MetricGroup(outputFile, prefix, name).Child("Statistics");
  for (const Statistic& record : statistics) {
    // Opened with the first statistic, so that each statistic's group is made
    // in it rather than found again by its whole path.
    statisticsGroup.Open();
    const DetailsGroup group = statisticsGroup.Child(record.name);
    group.Write("statistic", arma::mat(record.statistic));
    if (!record.firstHalf.is_empty() && !record.secondHalf.is_empty()) {
      group.Write("firstHalf", arma::mat(record.firstHalf));
      group.Write("secondHalf", arma::mat(record.secondHalf));
    }
    group.Attribute("latexSymbol", record.latexSymbol, false);
    group.Attribute("nPoints", static_cast<double>(record.nPoints));
  }
  QUMO_LOG_INFO << "Leaving " << kFunctionName;
}

}  // namespace qumo
