// The definition step of a metric: the built-in definition table, read once
// per process from two embedded tab-separated files. "metric_definitions.tsv"
// holds the fields that every location shares (one line per code 1 to 443);
// "metric_identifiers.tsv" holds the identifier of each code per location, or
// per cohort and aggregation period, and the numbers that vary with the
// location. Both tables are maintained by hand (see resources/README.md).
#include <cstdlib>
#include <optional>
#include <sstream>
#include <vector>

#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "foundation/resources.h"
#include "foundation/scoped_log.h"
#include "metrics/metric.h"

namespace qumo {
namespace {

constexpr int kAny = -1;  // a key column holding "*"

struct Definition {
  std::string name;
  std::string group;
  std::string description;
  std::string units;
  std::string unitsLaTeX;
  std::int32_t decimalPrecision = -1;
  double lowerLimit = arma::datum::nan;
  double upperLimit = arma::datum::nan;
  double lowerTolerance = arma::datum::nan;
  double upperTolerance = arma::datum::nan;
  bool nonNegative = false;
};

// The identifier (possibly none) and location-specific numbers of one code
// for the keys it names; a key of kAny matches every value.
struct Variant {
  int location = kAny;
  int cohort = kAny;
  int aggregationPeriod = kAny;
  std::string identifier;
  std::optional<std::int32_t> decimalPrecision;
  std::optional<double> lowerLimit;
  std::optional<double> upperLimit;

  bool Matches(int loc, int coh, int period) const {
    return (location == kAny || location == loc) && (cohort == kAny || cohort == coh) &&
           (aggregationPeriod == kAny || aggregationPeriod == period);
  }
  int Specificity() const { return (location != kAny) + (cohort != kAny) + (aggregationPeriod != kAny); }
};

struct DefinitionTable {
  std::vector<Definition> definitions;         // index = code; 0 unused
  std::vector<std::vector<Variant>> variants;  // index = code
};

std::vector<std::string> SplitCells(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  std::istringstream stream(line);
  while (std::getline(stream, cell, '\t')) {
    cells.push_back(cell);
  }
  if (!line.empty() && line.back() == '\t') {
    cells.emplace_back();
  }
  return cells;
}

double NumberOrNaN(const std::string& cell) {
  return cell.empty() ? arma::datum::nan : std::strtod(cell.c_str(), nullptr);
}

int KeyValue(const std::string& cell) { return cell == "*" ? kAny : std::atoi(cell.c_str()); }

// Lines of an embedded table without its heading line.
std::vector<std::vector<std::string>> ReadTable(const std::string& resourceName, std::size_t columns) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines{std::string(resources::Get(resourceName))};
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    auto cells = SplitCells(line);
    AssertCondition(cells.size() == columns, "qumo::Metric::Configure()", INVALID_OBJECT,
                    "Malformed line in the built-in table " + resourceName + ": " + line);
    rows.push_back(std::move(cells));
  }
  // Cut short where memory ran out, the table would stay so for the process.
  ThrowIfStreamWentBad(lines);
  return rows;
}

DefinitionTable LoadTable() {
  DefinitionTable table;
  table.definitions.resize(Metric::kCodeEnd);
  table.variants.resize(Metric::kCodeEnd);
  for (const auto& cells : ReadTable("metric_definitions.tsv", 12)) {
    const int code = std::atoi(cells[0].c_str());
    AssertCondition(code >= 1 && code <= Metric::kLastCode, "qumo::Metric::Configure()", INVALID_OBJECT,
                    "Built-in definition of an unknown metric code " + cells[0]);
    Definition& entry = table.definitions[code];
    entry.name = cells[1];
    entry.group = cells[2];
    entry.description = cells[3];
    entry.units = cells[4];
    entry.unitsLaTeX = cells[5];
    entry.decimalPrecision = std::atoi(cells[6].c_str());
    entry.lowerLimit = NumberOrNaN(cells[7]);
    entry.upperLimit = NumberOrNaN(cells[8]);
    entry.lowerTolerance = NumberOrNaN(cells[9]);
    entry.upperTolerance = NumberOrNaN(cells[10]);
    entry.nonNegative = cells[11] == "1";
  }
  for (const auto& cells : ReadTable("metric_identifiers.tsv", 8)) {
    const int code = std::atoi(cells[0].c_str());
    AssertCondition(code >= 1 && code <= Metric::kLastCode, "qumo::Metric::Configure()", INVALID_OBJECT,
                    "Built-in identifier of an unknown metric code " + cells[0]);
    Variant variant;
    variant.location = KeyValue(cells[1]);
    variant.cohort = KeyValue(cells[2]);
    variant.aggregationPeriod = KeyValue(cells[3]);
    variant.identifier = cells[4];
    if (!cells[5].empty()) {
      variant.decimalPrecision = std::atoi(cells[5].c_str());
    }
    if (!cells[6].empty()) {
      variant.lowerLimit = NumberOrNaN(cells[6]);
    }
    if (!cells[7].empty()) {
      variant.upperLimit = NumberOrNaN(cells[7]);
    }
    table.variants[code].push_back(std::move(variant));
  }
  return table;
}

const DefinitionTable& Table() {
  static const DefinitionTable table = LoadTable();
  return table;
}

// The most specific variant of the code for these keys, or none.
const Variant* FindVariant(const std::vector<Variant>& variants, int location, int cohort, int period) {
  const Variant* best = nullptr;
  for (const auto& variant : variants) {
    if (variant.Matches(location, cohort, period) && (best == nullptr || variant.Specificity() > best->Specificity())) {
      best = &variant;
    }
  }
  return best;
}

}  // namespace

void Metric::Configure() {
  static const std::string kFunctionName = "qumo::Metric::Configure()";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);

  Clear();
  path.clear();

  const int number = GetMetricCodeInteger(code);
  if (number == 0) {
    nonNegative = true;
  } else {
    AssertCondition(number > 0 && number <= kLastCode, kFunctionName, UNDEVELOPED_FUNCTIONALITY,
                    "Impossible case encountered in metrics.");
    const Definition& entry = Table().definitions[number];
    name = entry.name;
    algorithm = entry.group;
    description = entry.description;
    units = entry.units;
    unitsLaTeX = entry.unitsLaTeX;
    decimalPrecision = entry.decimalPrecision;
    lowerLimit = entry.lowerLimit;
    upperLimit = entry.upperLimit;
    lowerTolerance = entry.lowerTolerance;
    upperTolerance = entry.upperTolerance;
    nonNegative = entry.nonNegative;

    const Variant* variant = FindVariant(Table().variants[number], GetMetricLocationInteger(location),
                                         static_cast<int>(cohort), static_cast<int>(aggregationPeriod));
    if (variant != nullptr) {
      identifier = variant->identifier;
      decimalPrecision = variant->decimalPrecision.value_or(decimalPrecision);
      lowerLimit = variant->lowerLimit.value_or(lowerLimit);
      upperLimit = variant->upperLimit.value_or(upperLimit);
    }
    order = number;
  }
}

}  // namespace qumo
