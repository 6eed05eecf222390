/*
 * Finds the segment that several monitors recorded in common: a start index for each and one
 * sample count for all. The time stamps, in microseconds, give the latest start and the earliest
 * end; each monitor's indices for these two times give its own count, and the smallest becomes the
 * common one. The segments are then compared with the end time and with the stamps from
 * MeanStamps. Misalignment raises a message, while time jumps that all monitors may share are only
 * logged.
 */
#include "foundation/time_alignment.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "foundation/local_time.h"
#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "foundation/time_span.h"
#include "foundation/units.h"
#include "recording/hdf_readers.h"
#include "recording/monitor.h"

namespace qumo::time {
namespace {

constexpr double kThresholdSeconds = 0.01;

const std::string& FunctionName() {
  static const std::string name =
      "qumo::time::FindMonitorTimeStarts(const std::string &filename, const std::vector<std::string> "
      "locationCodes, const std::string &filenameDetails)";
  return name;
}

}  // namespace

MonitorTimeStarts FindMonitorTimeStarts(const std::map<monitors::Location, monitors::Monitor>& monitors,
                                        std::shared_ptr<H5::H5File> detailsFile) {
  QUMO_LOG_INFO << "Entering " << FunctionName();
  MonitorTimeStarts result;
  if (monitors.empty()) {
    QUMO_LOG_INFO << "Leaving " << FunctionName();
    return result;
  }

  // units, counts and starts are filled in the map's iteration order. The later loops walk the
  // same map with a running index, so that order is what ties an entry to its monitor.
  std::vector<UnitStamps> units;
  std::vector<arma::uword> counts;
  for (const auto& [location, monitor] : monitors) {
    units.push_back({hdf::ReadH5Vector(monitor.timeDataSet, 0, -1), HardwareGeneration(monitor.hardwareId)});
    counts.push_back(static_cast<arma::uword>(hdf::GetNoSamples(monitor.timeDataSet)));
  }
  const auto [latestStart, earliestEnd] = FindSpanBounds(units, counts);
  // If one monitor stopped before another started, there is no common segment to align.
  AssertCondition(latestStart <= earliestEnd, FunctionName(), nullptr, detailsFile, INVALID_OBJECT, "");

  for (const UnitStamps& unit : units) {
    const arma::vec& t = unit.t;
    // Uses the extremes rather than the first and last stamp, so a stray stamp in the middle is
    // caught too.
    if (t.max() / kMicrosecondsPerDay - t.min() / kMicrosecondsPerDay > 30) {
      Raise(FunctionName(), INVALID_TIMESTAMPS,
            "The time range of time stamps within the recording (max-min) is more than 30 days.");
    }
  }

  std::vector<arma::uword> starts;
  std::int32_t common = std::numeric_limits<std::int32_t>::max();
  std::size_t unit = 0;
  for (const auto& [location, monitor] : monitors) {
    const arma::vec& t = units[unit++].t;
    const auto s = static_cast<std::int32_t>(FindClosest(t, latestStart));
    const auto e = static_cast<std::int32_t>(FindClosest(t, earliestEnd));
    result.startIndices[location] = s;
    starts.push_back(s);
    // The nearest of evenly spaced stamps is at most half a period away, about 3.9 ms at 128 Hz,
    // so a larger miss points to a gap around the common start.
    if (std::abs(t(s) - latestStart) / 1e6 >= kThresholdSeconds) {
      Raise(FunctionName(), INVALID_FILE,
            "The best time alignment at the beginning of the segment was worse than " +
                NumberToString("%5.4f", kThresholdSeconds) + " s");
    }
    // Both ends count: start 10 and end 109 make 100 samples. The minimum keeps the segment within
    // the stamps of every monitor.
    common = std::min(common, e - s + 1);
  }
  // Stamps that run backwards can put a unit's end before its start.
  AssertCondition(common >= 1, FunctionName(), INVALID_TIMESTAMPS,
                  "The time stamps from one of the monitors within the recording did not increase monotonically.");
  const arma::uword n = static_cast<arma::uword>(common);

  const arma::vec mean = MeanStamps(units, starts, n);

  unit = 0;
  for (const auto& [location, monitor] : monitors) {
    const arma::vec& t = units[unit].t;
    const arma::uword s = starts[unit];
    const std::string name = monitors::GetLocationString(location);
    const double rate = monitor.sampleRate;
    // The index s + n - 1 cannot pass this monitor's own end index, because n is the smallest of
    // the e - s + 1. The subvec below relies on the same bound.
    if (std::abs((t(s + n - 1) - t(s)) / 1e6 - static_cast<double>(n) / rate) > kThresholdSeconds) {
      QUMO_LOG_INFO << "Segment for the monitor at " << name
                    << " had a duration that was significantly different than expected. May be due to a timing "
                       "jump in the time stamps.";
      QUMO_LOG_INFO << "Not throwing an exception because this may actually be acceptable if the time jump "
                       "happened in all of the recordings.";
    }
    ++unit;
  }

  unit = 0;
  for (const auto& [location, monitor] : monitors) {
    const arma::vec u = units[unit].t.subvec(starts[unit], starts[unit] + n - 1);
    const int generation = units[unit].generation;
    ++unit;
    const std::string name = monitors::GetLocationString(location);
    const arma::vec d = arma::diff(u);
    const double largest = d.max();  // fewer than two common samples: the vector library's error
    // Counts from the start of the common segment, not of the recording: the largest step lies
    // between u(j) and u(j + 1).
    const arma::uword j = d.index_max();
    // Zero is included, so a repeated stamp counts as a failure to increase, just like one that
    // runs backwards.
    if (d.min() <= 0) {
      if (generation > 1) {
        Raise(FunctionName(), INVALID_TIMESTAMPS,
              "The time stamps from one of the monitors within the recording did not increase "
              "monotonically.");
      }
      QUMO_LOG_WARNING << "The monitor version is less than 2.0. This problem may occur occasionally in monitors "
                          "that are in the V1 generation. Not throwing an exception.";
    }
    // Five sample periods, about 39 ms at 128 Hz.
    if (largest / 1e6 > 5.0 / monitor.sampleRate) {
      QUMO_LOG_INFO << "In the monitor " << name
                    << " there were consecutive time differences that were much greater than would be expected by "
                       "the sample rate.";
      QUMO_LOG_INFO << "This may be caused by a large jump in the time stamps at index " << j
                    << " which caused a time jump of " << largest / 1e6 << " seconds.";
      QUMO_LOG_INFO << "Not throwing an exception because this may be common to all monitors";
    }
    // Shows whether the monitors collected equally many samples in the same time. If one has 100
    // and the shortest 98, its segment ends two samples early, about 15.6 ms at 128 Hz, and is
    // refused; one sample, about 7.8 ms, can still pass.
    const double endError = (u(n - 1) - earliestEnd) / 1e6;
    if (std::abs(endError) >= kThresholdSeconds) {
      Raise(FunctionName(), UNSYNCHRONIZED_SENSORS,
            "The best time alignment at the end of the segment was worse than " +
                NumberToString("%5.4f", kThresholdSeconds) + " s. " + "This error was found for the location code " +
                name + ". " + "The last common epoch time to all monitors in the recording was " +
                NumberToString("%18.4f", earliestEnd / 1e6) + " s. " + "This was expected to be " +
                NumberToString("%d", common) + " samples after the starting time for each monitor. " +
                "However, after this number of samples for this monitor, the epoch time was  " +
                NumberToString("%18.4f", u(n - 1) / 1e6) + " s. " +
                "The difference between these two ways of determining the ending time was  " +
                NumberToString("%18.4f", endError) + " s. " + "This was more than the threshold of " +
                NumberToString("%5.4f s", kThresholdSeconds) + " for detecting a synchronization error. ");
    }
    // Finds a lasting offset within the segment that matching ends would hide. The median ignores
    // a few outliers: differences of 0, 0 and 500 ms give 0.
    if (std::abs(arma::median(u - mean)) / 1e6 >= kThresholdSeconds) {
      Raise(FunctionName(), UNSYNCHRONIZED_SENSORS,
            "The average time alignment between the files was worse than " +
                NumberToString("%5.3f", kThresholdSeconds) + " s.");
    }
  }

  // Set only once every monitor has passed; for an empty map the function has already returned a
  // default result.
  result.nCommonSamples = common;
  QUMO_LOG_INFO << "Leaving " << FunctionName();
  return result;
}

}  // namespace qumo::time
