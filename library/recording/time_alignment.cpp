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
#include "numeric/statistics.h"
#include "recording/epoch_days.h"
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

// The first element nearest to `target` over consecutive blocks, as
// FindClosest finds it in the whole: a later block wins only when strictly
// nearer, and NaN elements are never chosen.
struct Nearest {
  double target = 0.0;
  arma::uword index = 0;
  double value = 0.0;  // the element at `index`
  double distance = std::numeric_limits<double>::infinity();

  void Consider(const arma::vec& block, arma::uword offset) {
    const arma::uword k = FindClosest(block, target);
    const double d = std::abs(block(k) - target);
    if (d < distance) {
      distance = d;
      index = offset + k;
      value = block(k);
    }
  }
};

// The smallest and largest element over consecutive blocks, as Armadillo's
// min() and max() find them in the whole (NaN elements are passed over).
struct Extremes {
  double smallest = std::numeric_limits<double>::infinity();
  double largest = -std::numeric_limits<double>::infinity();

  void Add(const arma::vec& block) {
    for (const double x : block) {
      if (x < smallest) smallest = x;
      if (x > largest) largest = x;
    }
  }
};

// The steps between consecutive elements over consecutive blocks: what
// arma::diff followed by min(), max() and index_max() gives of the whole.
struct Steps {
  bool started = false;
  double previous = 0.0;
  arma::uword count = 0;
  double smallest = std::numeric_limits<double>::infinity();
  double largest = -std::numeric_limits<double>::infinity();
  arma::uword largestAt = 0;

  void Add(const arma::vec& block) {
    for (const double x : block) {
      if (started) {
        const double d = x - previous;
        if (d < smallest) smallest = d;
        if (d > largest) {
          largest = d;
          largestAt = count;
        }
        ++count;
      }
      previous = x;
      started = true;
    }
  }
};

// One unit's stamps as the checks need them: the whole data set scanned once
// block by block, then its common span.
struct UnitScan {
  arma::uword count = 0;
  int generation = 0;
  double first = 0.0;
  double last = 0.0;
  Extremes range;
  Nearest start;
  Nearest end;
  // Of the common span.
  double spanFirst = 0.0;
  double spanLast = 0.0;
  Steps steps;
};

// Every unit's number of stamps, first and last stamp, through the guarded
// reader.
std::vector<UnitScan> ReadEnds(const std::map<monitors::Location, monitors::Monitor>& monitors) {
  std::vector<UnitScan> units;
  arma::vec one;
  for (const auto& [location, monitor] : monitors) {
    UnitScan unit;
    unit.count = hdf::GetNoElements(monitor.timeDataSet);
    unit.generation = HardwareGeneration(monitor.hardwareId);
    if (unit.count == 0) {
      Raise(FindMonitorTimeStartsName(), INVALID_TIMESTAMPS,
            "The monitor at " + monitors::GetLocationString(location) + " has no time stamps.");
    }
    hdf::ReadH5Vector(monitor.timeDataSet, 0, 0, one);
    unit.first = one(0);
    const int last = static_cast<int>(unit.count - 1);
    hdf::ReadH5Vector(monitor.timeDataSet, last, last, one);
    unit.last = one(0);
    units.push_back(unit);
  }
  return units;
}

// The latest first stamp and the earliest last stamp of the units.
SpanBounds Bounds(const std::vector<UnitScan>& units) {
  SpanBounds bounds{0.0, std::numeric_limits<double>::max()};
  for (const UnitScan& unit : units) {
    bounds.latestStart = std::max(bounds.latestStart, unit.first);
    bounds.earliestEnd = std::min(bounds.earliestEnd, unit.last);
  }
  return bounds;
}

// Each unit's stamps read once: their range and the samples nearest to the
// bounds.
void ScanWhole(const std::map<monitors::Location, monitors::Monitor>& monitors, const SpanBounds& bounds,
               arma::uword blockSamples, std::vector<UnitScan>& units) {
  std::size_t i = 0;
  for (const auto& [location, monitor] : monitors) {
    UnitScan& unit = units[i++];
    unit.start.target = bounds.latestStart;
    unit.start.value = unit.first;
    unit.end.target = bounds.earliestEnd;
    unit.end.value = unit.first;
    VisitStampBlocks(monitor.timeDataSet, 0, unit.count - 1, blockSamples,
                     [&unit](const arma::vec& block, arma::uword offset) {
                       unit.range.Add(block);
                       unit.start.Consider(block, offset);
                       unit.end.Consider(block, offset);
                     });
  }
}

void CheckStampRange(const std::vector<UnitScan>& units) {
  for (const UnitScan& unit : units) {
    if (unit.range.largest / kMicrosecondsPerDay - unit.range.smallest / kMicrosecondsPerDay > 30) {
      Raise(FindMonitorTimeStartsName(), INVALID_TIMESTAMPS,
            "The time range of time stamps within the recording (max-min) is more than 30 days.");
    }
  }
}

// Each unit's sample closest to the latest start, checked to lie within the
// threshold of it; answers the length of the shortest span to the earliest end.
std::int32_t AlignStarts(const std::map<monitors::Location, monitors::Monitor>& monitors,
                         const std::vector<UnitScan>& units, const SpanBounds& bounds, std::vector<arma::uword>& starts,
                         MonitorTimeStarts& result) {
  std::int32_t common = std::numeric_limits<std::int32_t>::max();
  std::size_t unit = 0;
  for (const auto& [location, monitor] : monitors) {
    const UnitScan& scan = units[unit++];
    const auto s = static_cast<std::int32_t>(scan.start.index);
    const auto e = static_cast<std::int32_t>(scan.end.index);
    result.startIndices[location] = s;
    starts.push_back(static_cast<arma::uword>(s));
    if (std::abs(scan.start.value - bounds.latestStart) / 1e6 >= kThresholdSeconds) {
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

// The mean over units of their stamps at each sample of the common span, with
// each unit's ends and steps inside it: the units read block by block side by
// side, summed in unit order as MeanStamps sums them.
arma::vec ScanCommonSpan(const std::map<monitors::Location, monitors::Monitor>& monitors,
                         const std::vector<arma::uword>& starts, arma::uword n, arma::uword blockSamples,
                         std::vector<UnitScan>& units) {
  arma::vec mean(n, arma::fill::none);
  arma::vec sum;
  arma::vec block;
  const auto count = static_cast<double>(units.size());
  for (arma::uword from = 0; from < n; from += blockSamples) {
    const arma::uword to = std::min(n, from + blockSamples) - 1;
    sum.zeros(to - from + 1);
    std::size_t i = 0;
    for (const auto& [location, monitor] : monitors) {
      UnitScan& unit = units[i];
      const arma::uword s = starts[i++];
      hdf::ReadH5Vector(monitor.timeDataSet, static_cast<int>(s + from), static_cast<int>(s + to), block);
      sum += block;
      unit.steps.Add(block);
      if (from == 0) unit.spanFirst = block(0);
      if (to == n - 1) unit.spanLast = block(block.n_elem - 1);
    }
    mean.subvec(from, to) = sum / count;
  }
  return mean;
}

// Logged only: a jump in the stamps may be common to every unit.
void ReportUnexpectedDurations(const std::map<monitors::Location, monitors::Monitor>& monitors,
                               const std::vector<UnitScan>& units, arma::uword n) {
  std::size_t unit = 0;
  for (const auto& [location, monitor] : monitors) {
    const UnitScan& scan = units[unit++];
    if (std::abs((scan.spanLast - scan.spanFirst) / 1e6 - static_cast<double>(n) / monitor.sampleRate) >
        kThresholdSeconds) {
      QUMO_LOG_INFO << "Segment for the monitor at " << monitors::GetLocationString(location)
                    << " had a duration that was significantly different than expected. May be due to a timing "
                       "jump in the time stamps.";
      QUMO_LOG_INFO << "Not throwing an exception because this may actually be acceptable if the time jump "
                       "happened in all of the recordings.";
    }
  }
}

// The median of a unit's offsets from the mean stamps over the common span,
// the offsets gathered block by block into `offsets`.
double MedianOffset(const monitors::Monitor& monitor, arma::uword start, const arma::vec& mean,
                    arma::uword blockSamples, arma::vec& offsets) {
  offsets.set_size(mean.n_elem);
  VisitStampBlocks(monitor.timeDataSet, start, start + mean.n_elem - 1, blockSamples,
                   [&](const arma::vec& block, arma::uword offset) {
                     offsets.subvec(offset, offset + block.n_elem - 1) =
                         block - mean.subvec(offset, offset + block.n_elem - 1);
                   });
  return MedianInPlace(offsets);
}

// Within the common span of one unit: increasing stamps (required from the
// second hardware generation on), jumps (logged), and the end and median
// alignment against the other units; the median is taken last, only when
// every other check passed.
template <typename Median>
void CheckCommonSpan(const std::string& name, const UnitScan& unit, arma::uword n, double sampleRate,
                     double earliestEnd, Median median) {
  const double largest = unit.steps.largest;
  const arma::uword j = unit.steps.largestAt;
  if (unit.steps.smallest <= 0) {
    if (unit.generation > 1) {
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
  const double endError = (unit.spanLast - earliestEnd) / 1e6;
  if (std::abs(endError) >= kThresholdSeconds) {
    Raise(FindMonitorTimeStartsName(), UNSYNCHRONIZED_SENSORS,
          "The best time alignment at the end of the segment was worse than " +
              NumberToString("%5.4f", kThresholdSeconds) + " s. " + "This error was found for the location code " +
              name + ". " + "The last common epoch time to all monitors in the recording was " +
              NumberToString("%18.4f", earliestEnd / 1e6) + " s. " + "This was expected to be " +
              NumberToString("%d", static_cast<int>(n)) + " samples after the starting time for each monitor. " +
              "However, after this number of samples for this monitor, the epoch time was  " +
              NumberToString("%18.4f", unit.spanLast / 1e6) + " s. " +
              "The difference between these two ways of determining the ending time was  " +
              NumberToString("%18.4f", endError) + " s. " + "This was more than the threshold of " +
              NumberToString("%5.4f s", kThresholdSeconds) + " for detecting a synchronization error. ");
  }
  if (std::abs(median()) / 1e6 >= kThresholdSeconds) {
    Raise(FindMonitorTimeStartsName(), UNSYNCHRONIZED_SENSORS,
          "The average time alignment between the files was worse than " + NumberToString("%5.3f", kThresholdSeconds) +
              " s.");
  }
}

}  // namespace

MonitorTimeStarts FindMonitorTimeStarts(const std::map<monitors::Location, monitors::Monitor>& monitors,
                                        std::shared_ptr<H5::H5File> detailsFile, arma::uword blockSamples) {
  const ScopedLog log(FindMonitorTimeStartsName(), ScopedLog::kOneBlank);
  MonitorTimeStarts result;
  if (monitors.empty()) {
    return result;
  }
  blockSamples = std::max<arma::uword>(blockSamples, 1);

  std::vector<UnitScan> units = ReadEnds(monitors);
  const SpanBounds bounds = Bounds(units);
  ScanWhole(monitors, bounds, blockSamples, units);
  AssertCondition(bounds.latestStart <= bounds.earliestEnd, FindMonitorTimeStartsName(), nullptr, detailsFile,
                  INVALID_OBJECT, "");
  CheckStampRange(units);

  std::vector<arma::uword> starts;
  const std::int32_t common = AlignStarts(monitors, units, bounds, starts, result);
  const auto n = static_cast<arma::uword>(common);
  const arma::vec mean = ScanCommonSpan(monitors, starts, n, blockSamples, units);
  ReportUnexpectedDurations(monitors, units, n);

  arma::vec offsets;
  std::size_t unit = 0;
  for (const auto& [location, monitor] : monitors) {
    const arma::uword start = starts[unit];
    CheckCommonSpan(monitors::GetLocationString(location), units[unit], n, monitor.sampleRate, bounds.earliestEnd,
                    [&] { return MedianOffset(monitor, start, mean, blockSamples, offsets); });
    ++unit;
  }

  result.nCommonSamples = common;
  return result;
}

}  // namespace qumo::time
