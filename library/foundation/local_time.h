// Epoch days on the local wall clock. Every time in the system is an epoch day
// (days since 1970-01-01 00:00:00 UTC, a double); this unit converts them to
// local epoch days with the built-in zone table, and holds the small time
// helpers that need no recording.
#pragma once

#include <armadillo>
#include <cstdint>
#include <string>

namespace qumo::time {

// Each epoch day converted to a local epoch day in `timeZone`: a region name of
// the built-in table ("Europe/London") or, failing that, a POSIX zone text
// ("EST-5EDT,M3.2.0,M11.1.0", logged as a warning). An empty or unknown zone
// throws INVALID_ARGUMENT. Whole seconds are counted in 64 bits.
arma::vec EpochDaysToEpochDaysLocal(arma::vec epochDays, const std::string& timeZone);
double EpochDayToEpochDayLocal(double epochDay, const std::string& timeZone);

// Index of the element nearest to `value`; ties go to the lowest index and NaN
// elements are never chosen. An empty vector throws std::logic_error.
std::uint64_t FindClosest(const arma::vec& values, double value);

// Whether `text` has the shape "YYYY-MM-DD hh:mm" or "YYYY-MM-DD hh:mm:ss"
// (only the digit positions are examined).
bool IsValidDateTime(const std::string& text);

}  // namespace qumo::time
