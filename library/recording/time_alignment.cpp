#include "recording/time_alignment.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "foundation/local_time.h"
#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "foundation/scoped_log.h"
#include "foundation/time_span.h"
#include "foundation/units.h"
#include "hdf/hdf_readers.h"
#include "recording/monitor.h"

namespace qumo::time {
namespace {

constexpr double kThresholdSeconds = 0.01;

const std::string& FindMonitorTimeStartsName() {
  static const std::string name =
      "qumo::time::FindMonitorTimeStarts(const std::string &filename, const std::vector<std::string> "
      "locationCodes, const std::string &filenameDetails)";
  return name;
}

// Every unit's stamps, read whole through the guarded reader.
std::vector<UnitStamps> ReadStamps(const std::map<monitors::Location, monitors::Monitor>& monitors,
                                   std::vector<arma::uword>& counts) {
  std::vector<UnitStamps> units;
  for (const auto& [location, monitor] : monitors) {
    units.push_back({hdf::ReadH5Vector(monitor.timeDataSet, 0, -1), HardwareGeneration(monitor.hardwareId)});
    counts.push_back(units.back().t.n_elem);
    if (units.back().t.is_empty()) {
      Raise(FindMonitorTimeStartsName(), INVALID_TIMESTAMPS,
            "The monitor at " + monitors::GetLocationString(location) + " has no time stamps.");
    }
  }
  return units;
}

void CheckStampRange(const std::vector<UnitStamps>& units) {
  for (const UnitStamps& unit : units) {
    const arma::vec& t = unit.t;
    if (t.max() / kMicrosecondsPerDay - t.min() / kMicrosecondsPerDay > 30) {
      Raise(FindMonitorTimeStartsName(), INVALID_TIMESTAMPS,
            "The time range of time stamps within the recording (max-min) is more than 30 days.");
    }
  }
}

// Each unit's sample closest to the latest start, checked to lie within the
// threshold of it; answers the length of the shortest span to the earliest end.
std::int32_t AlignStarts(const std::map<monitors::Location, monitors::Monitor>& monitors,
                         const std::vector<UnitStamps>& units, const SpanBounds& bounds,
                         std::vector<arma::uword>& starts, MonitorTimeStarts& result) {
  std::int32_t common = std::numeric_limits<std::int32_t>::max();
  std::size_t unit = 0;
  for (const auto& [location, monitor] : monitors) {
    const arma::vec& t = units[unit++].t;
    const auto s = static_cast<std::int32_t>(FindClosest(t, bounds.latestStart));
    const auto e = static_cast<std::int32_t>(FindClosest(t, bounds.earliestEnd));
    result.startIndices[location] = s;
    starts.push_back(static_cast<arma::uword>(s));
    if (std::abs(t(s) - bounds.latestStart) / 1e6 >= kThresholdSeconds) {
      Raise(FindMonitorTimeStartsName(), INVALID_FILE,
            "The best time alignment at the beginning of the segment was worse than " +
                NumberToString("%5.4f", kThresholdSeconds) + " s");
    }
    common = std::min(common, e - s + 1);
  }
  // Stamps that run backwards can put a unit's end before its start.
  AssertCondition(common >= 1, FindMonitorTimeStartsName(), INVALID_TIMESTAMPS,
                  "The time stamps from one of the monitors within the recording did not increase monotonically.");
  // One shared sample has no interval: no rate, no duration, nothing to align.
  AssertCondition(common >= 2, FindMonitorTimeStartsName(), INVALID_TIMESTAMPS,
                  "The monitors within the recording share fewer than two time stamps (a monitor with one time stamp, "
                  "or time stamps that do not advance).");
  return common;
}

// Logged only: a jump in the stamps may be common to every unit.
void ReportUnexpectedDurations(const std::map<monitors::Location, monitors::Monitor>& monitors,
                               const std::vector<UnitStamps>& units, const std::vector<arma::uword>& starts,
                               arma::uword n) {
  std::size_t unit = 0;
  for (const auto& [location, monitor] : monitors) {
    const arma::vec& t = units[unit].t;
    const arma::uword s = starts[unit];
    ++unit;
    if (std::abs((t(s + n - 1) - t(s)) / 1e6 - static_cast<double>(n) / monitor.sampleRate) > kThresholdSeconds) {
      QUMO_LOG_INFO << "Segment for the monitor at " << monitors::GetLocationString(location)
                    << " had a duration that was significantly different than expected. May be due to a timing "
                       "jump in the time stamps.";
      QUMO_LOG_INFO << "Not throwing an exception because this may actually be acceptable if the time jump "
                       "happened in all of the recordings.";
    }
  }
}

// Within the common span of one unit `u`: increasing stamps (required from
// the second hardware generation on), jumps (logged), and the end and median
// alignment against the other units.
void CheckCommonSpan(const std::string& name, const arma::vec& u, int generation, double sampleRate, double earliestEnd,
                     const arma::vec& mean) {
  const arma::uword n = u.n_elem;
  const arma::vec d = arma::diff(u);
  const double largest = d.max();
  const arma::uword j = d.index_max();
  if (d.min() <= 0) {
    if (generation > 1) {
      Raise(FindMonitorTimeStartsName(), INVALID_TIMESTAMPS,
            "The time stamps from one of the monitors within the recording did not increase monotonically.");
    }
    QUMO_LOG_WARNING << "The monitor version is less than 2.0. This problem may occur occasionally in monitors "
                        "that are in the V1 generation. Not throwing an exception.";
  }
  if (largest / 1e6 > 5.0 / sampleRate) {
    QUMO_LOG_INFO << "In the monitor " << name
                  << " there were consecutive time differences that were much greater than would be expected by "
                     "the sample rate.";
    QUMO_LOG_INFO << "This may be caused by a large jump in the time stamps at index " << j
                  << " which caused a time jump of " << largest / 1e6 << " seconds.";
    QUMO_LOG_INFO << "Not throwing an exception because this may be common to all monitors";
  }
  const double endError = (u(n - 1) - earliestEnd) / 1e6;
  if (std::abs(endError) >= kThresholdSeconds) {
    Raise(FindMonitorTimeStartsName(), UNSYNCHRONIZED_SENSORS,
          "The best time alignment at the end of the segment was worse than " +
              NumberToString("%5.4f", kThresholdSeconds) + " s. " + "This error was found for the location code " +
              name + ". " + "The last common epoch time to all monitors in the recording was " +
              NumberToString("%18.4f", earliestEnd / 1e6) + " s. " + "This was expected to be " +
              NumberToString("%d", static_cast<int>(n)) + " samples after the starting time for each monitor. " +
              "However, after this number of samples for this monitor, the epoch time was  " +
              NumberToString("%18.4f", u(n - 1) / 1e6) + " s. " +
              "The difference between these two ways of determining the ending time was  " +
              NumberToString("%18.4f", endError) + " s. " + "This was more than the threshold of " +
              NumberToString("%5.4f s", kThresholdSeconds) + " for detecting a synchronization error. ");
  }
  if (std::abs(arma::median(u - mean)) / 1e6 >= kThresholdSeconds) {
    Raise(FindMonitorTimeStartsName(), UNSYNCHRONIZED_SENSORS,
          "The average time alignment between the files was worse than " + NumberToString("%5.3f", kThresholdSeconds) +
              " s.");
  }
}

}  // namespace

MonitorTimeStarts FindMonitorTimeStarts(const std::map<monitors::Location, monitors::Monitor>& monitors,
                                        std::shared_ptr<H5::H5File> detailsFile) {
  const ScopedLog log(FindMonitorTimeStartsName(), ScopedLog::kOneBlank);
  MonitorTimeStarts result;
  if (monitors.empty()) {
    return result;
  }

  std::vector<arma::uword> counts;
  const std::vector<UnitStamps> units = ReadStamps(monitors, counts);
  const SpanBounds bounds = FindSpanBounds(units, counts);
  AssertCondition(bounds.latestStart <= bounds.earliestEnd, FindMonitorTimeStartsName(), nullptr, detailsFile,
                  INVALID_OBJECT, "");
  CheckStampRange(units);

  std::vector<arma::uword> starts;
  const std::int32_t common = AlignStarts(monitors, units, bounds, starts, result);
  const auto n = static_cast<arma::uword>(common);
  ReportUnexpectedDurations(monitors, units, starts, n);

  const arma::vec mean = MeanStamps(units, starts, n);
  std::size_t unit = 0;
  for (const auto& [location, monitor] : monitors) {
    const arma::vec u = units[unit].t.subvec(starts[unit], starts[unit] + n - 1);
    CheckCommonSpan(monitors::GetLocationString(location), u, units[unit].generation, monitor.sampleRate,
                    bounds.earliestEnd, mean);
    ++unit;
  }

  result.nCommonSamples = common;
  return result;
}

}  // namespace qumo::time
