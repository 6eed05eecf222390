// The output of the tests that run one analyser location by location (a test
// that analyses the left and then the right wrist, foot or hand): every
// location's metrics of one catalogue path share that path, so they are
// written together, after the loop, instead of each location replacing the
// previous one's rows.
//
// Layout at each output path, rows in the order the metrics are given (the
// loop's location order):
//   "values", "epochDays", "seconds"  the valid rows of every metric, values
//                                     outside the metric's tolerances blanked
//                                     (NaN) as by Metric::WriteHaldenOutput;
//                                     one column a vector, more a matrix
//   "locations"                       metric location of each row, unsigned
//                                     64-bit (6 Left Foot, 7 Right Foot,
//                                     20 Left Wrist, 21 Right Wrist, ...)
//   "codes"                           metric code of each row, unsigned 64-bit
//   attributes nValues (rows of every metric, valid or not), nValidValues
//   (written rows holding a number), valuesMin, valuesMax (NaN without one),
//   lowerTolerance, upperTolerance (those of the first metric given).
// Without any valid row only the attributes are written. Whatever earlier
// writes left at the path is removed first, so no earlier rows stay beside
// counts that no longer describe them.
#pragma once

#include <armadillo>
#include <memory>
#include <string>
#include <vector>

#include "metrics/metric.h"

namespace H5 {
class H5File;
}

namespace qumo {

// Writes `metrics` grouped by output path as above. Metrics without a path
// are skipped (logged); an empty handle writes nothing. Metrics of one path
// whose valid rows differ in their number of columns throw INVALID_ARGUMENT
// before anything of that path is touched.
void WriteCombinedOutput(std::shared_ptr<H5::H5File> outputFile, const std::vector<Metric>& metrics);

// The occurrences of one event at one metric location: start times and
// durations in seconds, one row per occurrence (durations empty or with the
// rows of `startTimes`), and the event's output path ("/..." ).
struct LocationEvents {
  Metric::Location location = Metric::Location(0);
  arma::mat startTimes;
  arma::mat durations;
  std::string path;
};

// Writes the events grouped by path: "startTimes" and "locations" (one entry
// per row), and "durations" when any entry of the path has them (NaN rows for
// an entry without). Entries without occurrences add no rows; a path without
// any row is only cleared. Whatever earlier writes left at a path is removed
// first. Start times (or durations) of one path with different numbers of
// columns, durations whose rows differ from their start times, and an empty
// or relative path throw INVALID_ARGUMENT.
void WriteCombinedEvents(std::shared_ptr<H5::H5File> outputFile, const std::vector<LocationEvents>& events);

}  // namespace qumo
