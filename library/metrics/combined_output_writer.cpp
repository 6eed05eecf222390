/*
 * Merges metrics or events that share an output path into one set of HDF5 data sets. Both writers
 * group their input with ByPath, append each item's rows with Stack and record a location for each
 * row, so the data sets at a path stay aligned row by row. For each path the rows are gathered and
 * checked first, then the old link is removed, then the new content is written; this order keeps
 * the old data when a check fails. Paths are handled one after another, so an exception leaves
 * those already finished in the file.
 */
#include "metrics/combined_output_writer.h"

#include <cstdint>
#include <string>
#include <utility>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_datasets.h"
#include "hdf/hdf_file.h"
#include "metrics/metric_rows.h"

namespace qumo {
namespace {

// The distinct paths of `items`, in the order of their first occurrence,
// each with the items that carry it, in their given order.
template <typename Item>
std::vector<std::pair<std::string, std::vector<const Item*>>> ByPath(const std::vector<Item>& items) {
  // The groups hold pointers into the input, which must outlive them. Paths a, b, a give group a
  // with items 0 and 2, then group b with item 1.
  std::vector<std::pair<std::string, std::vector<const Item*>>> groups;
  for (const Item& item : items) {
    auto group = groups.begin();
    while (group != groups.end() && group->first != item.path) {
      ++group;
    }
    if (group == groups.end()) {
      groups.emplace_back(item.path, std::vector<const Item*>{});
      // Appending may reallocate the vector and invalidate the iterator, so it is taken again from
      // the end.
      group = groups.end() - 1;
    }
    group->second.push_back(&item);
  }
  return groups;
}

// `block` below `stacked`; the first block sets the number of columns, a
// later one with another number throws INVALID_ARGUMENT naming `what`.
void Stack(arma::mat& stacked, const arma::mat& block, const std::string& functionName, const std::string& what) {
  // Only the row count decides whether this is the first block. Callers skip items without rows,
  // so the first real block fixes the column count.
  if (stacked.n_rows == 0) {
    stacked = block;
    return;
  }
  if (block.n_cols != stacked.n_cols) {
    Raise(functionName, INVALID_ARGUMENT,
          "The " + what + " written together at one path have different numbers of columns (" +
              std::to_string(stacked.n_cols) + " and " + std::to_string(block.n_cols) + ").");
  }
  // The order of the calls is the order of the rows: 5 rows followed by a block of 2 give 7, with
  // the block as rows 5 and 6.
  stacked = arma::join_cols(stacked, block);
}

// One column as a vector, more as a matrix, as the single metric writer does.
void WriteRows(const std::shared_ptr<H5::H5File>& file, const std::string& location, const arma::mat& rows) {
  if (rows.n_cols == 1) {
    // Copying the column into a vector selects the data-set writer for vectors instead of the one
    // for matrices.
    hdf::WriteH5DataSet(file, location, arma::vec(rows.col(0)));
  } else {
    hdf::WriteH5DataSet(file, location, rows);
  }
}

// The rows of one path, gathered over every metric given for it.
struct PathRows {
  // The three matrices, the locations and the codes grow by the same number of rows for each
  // metric, so row i of each one describes the same measurement.
  arma::mat values;  // masked
  arma::mat epochDays;
  arma::mat seconds;
  std::vector<arma::uword> locations;
  std::vector<arma::uword> codes;
  arma::uword allRows = 0;  // valid or not
};

PathRows GatherRows(const std::vector<const Metric*>& metrics, const std::string& functionName) {
  PathRows rows;
  for (const Metric* metric : metrics) {
    // Counted before the skip below: a metric with 10 rows and none valid still adds 10.
    rows.allRows += metric->values.n_rows;
    const arma::uvec valid = ValidRows(metric->validityFlags);
    if (valid.n_elem == 0) {
      continue;
    }
    // Masking blanks values but removes no rows, so the indices in valid still fit the values,
    // epoch days and times alike.
    const arma::mat masked = MaskedByTolerances(metric->values, metric->lowerTolerance, metric->upperTolerance);
    Stack(rows.values, masked.rows(valid), functionName, "values");
    Stack(rows.epochDays, metric->epochDays.rows(valid), functionName, "epoch days");
    Stack(rows.seconds, metric->times.rows(valid), functionName, "times");
    rows.locations.insert(rows.locations.end(), valid.n_elem, static_cast<arma::uword>(metric->location));
    rows.codes.insert(rows.codes.end(), valid.n_elem, static_cast<arma::uword>(metric->code));
  }
  return rows;
}

}  // namespace

void WriteCombinedOutput(std::shared_ptr<H5::H5File> outputFile, const std::vector<Metric>& metrics) {
  static const std::string kFunctionName =
      "qumo::WriteCombinedOutput(std::shared_ptr<H5::H5File> outputFile, const std::vector<Metric> &metrics)";
  const ScopedLog log(kFunctionName);
  if (!outputFile) {
    QUMO_LOG_INFO << "No output file: nothing written.";
    return;
  }
  for (const auto& [path, group] : ByPath(metrics)) {
    // Tested before the rows are gathered, so metrics without a path cannot raise a column
    // mismatch.
    if (path.empty()) {
      for (const Metric* metric : group) {
        QUMO_LOG_INFO << "Data path for metric '" << metric->name << "' at "
                      << GetMetricLocationString(metric->location) << " was not specified. Not writing to output file.";
      }
      continue;
    }
    // Must stay ahead of the link removal, because it can throw.
    const PathRows rows = GatherRows(group, kFunctionName);
    double minimum = arma::datum::nan;
    double maximum = arma::datum::nan;
    NumberExtremes(rows.values, minimum, maximum);

    // Has to precede the attribute writes, since removing the link afterwards would take them away
    // too.
    hdf::H5RemoveLink(outputFile, path);
    // A group is never empty: ByPath adds an item as soon as it creates one.
    const Metric& first = *group.front();
    hdf::WriteH5Attribute(outputFile, path + "/nValues", static_cast<double>(static_cast<std::uint32_t>(rows.allRows)));
    // Counted after masking. With 10 rows, 8 of them valid and one of those entirely outside the
    // tolerances, nValues is 10, nValidValues is 7 and the data sets have 8 rows.
    hdf::WriteH5Attribute(outputFile, path + "/nValidValues",
                          static_cast<double>(static_cast<std::uint32_t>(RowsWithNumbers(rows.values))));
    hdf::WriteH5Attribute(outputFile, path + "/lowerTolerance", first.lowerTolerance);
    hdf::WriteH5Attribute(outputFile, path + "/upperTolerance", first.upperTolerance);
    hdf::WriteH5Attribute(outputFile, path + "/valuesMin", minimum);
    hdf::WriteH5Attribute(outputFile, path + "/valuesMax", maximum);
    // Locations gain one element per valid row, so an empty list means that there are no rows to
    // write.
    if (rows.locations.empty()) {
      continue;
    }
    WriteRows(outputFile, path + "/values", rows.values);
    WriteRows(outputFile, path + "/epochDays", rows.epochDays);
    WriteRows(outputFile, path + "/seconds", rows.seconds);
    hdf::WriteH5DataSet(outputFile, path + "/locations", arma::uvec(rows.locations));
    hdf::WriteH5DataSet(outputFile, path + "/codes", arma::uvec(rows.codes));
  }
}

void WriteCombinedEvents(std::shared_ptr<H5::H5File> outputFile, const std::vector<LocationEvents>& events) {
  static const std::string kFunctionName =
      "qumo::WriteCombinedEvents(std::shared_ptr<H5::H5File> outputFile, const std::vector<LocationEvents> &events)";
  const ScopedLog log(kFunctionName);
  if (!outputFile) {
    QUMO_LOG_INFO << "No output file: nothing written.";
    return;
  }
  for (const auto& [path, group] : ByPath(events)) {
    // The empty test comes first because front() must not be called on an empty string.
    if (path.empty() || path.front() != '/') {
      Raise(kFunctionName, INVALID_ARGUMENT, "Event path '" + path + "' is not an absolute path.");
    }
    bool anyDurations = false;
    for (const LocationEvents* entry : group) {
      // Empty durations are allowed, but 3 durations for 4 start times would shift every later row
      // against its location.
      if (entry->durations.n_elem > 0 && entry->durations.n_rows != entry->startTimes.n_rows) {
        Raise(kFunctionName, INVALID_ARGUMENT,
              "Event durations at " + path + " do not have one row per start time (" +
                  std::to_string(entry->durations.n_rows) + " and " + std::to_string(entry->startTimes.n_rows) + ").");
      }
      // Durations count only together with start times, as an entry without start times adds no
      // rows.
      anyDurations = anyDurations || (entry->startTimes.n_elem > 0 && entry->durations.n_elem > 0);
    }
    arma::mat startTimes;
    arma::mat durations;
    std::vector<arma::uword> locations;
    arma::uword durationColumns = 0;
    // The width is needed before stacking because an entry without durations may come first. With
    // 2 such events followed by 3 that have one duration column, the stack is 2 rows of NaN and
    // then 3 of numbers.
    for (const LocationEvents* entry : group) {
      if (entry->durations.n_elem > 0 && entry->startTimes.n_elem > 0) {
        durationColumns = entry->durations.n_cols;
        break;
      }
    }
    for (const LocationEvents* entry : group) {
      if (entry->startTimes.n_elem == 0) {
        continue;
      }
      Stack(startTimes, entry->startTimes, kFunctionName, "event start times");
      if (anyDurations) {
        const arma::mat own = entry->durations.n_elem > 0 ? entry->durations
                                                          : arma::mat(entry->startTimes.n_rows, durationColumns,
                                                                      arma::fill::value(arma::datum::nan));
        Stack(durations, own, kFunctionName, "event durations");
      }
      // One location per row, not per element, so start times with several columns still match.
      locations.insert(locations.end(), entry->startTimes.n_rows, static_cast<arma::uword>(entry->location));
    }
    // The checks and the stacking for this path are done, so the old content can go.
    hdf::H5RemoveLink(outputFile, path);
    if (locations.empty()) {
      continue;
    }
    hdf::WriteH5DataSet(outputFile, path + "/startTimes", startTimes);
    if (anyDurations) {
      hdf::WriteH5DataSet(outputFile, path + "/durations", durations);
    }
    hdf::WriteH5DataSet(outputFile, path + "/locations", arma::uvec(locations));
  }
}

}  // namespace qumo
