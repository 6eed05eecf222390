/*
 * Measures how well the units' clocks agree and writes the figures per unit, with one validity
 * flag for the recording. The entry point reads all stamps, bounds the common span by the latest
 * start and the earliest end, then checks dates, starts, durations, intervals and offsets. The
 * start indices and the length found while aligning the starts are used by the steps after it, so
 * the alignment must come before them. A verdict passed by reference collects the failures, which
 * lets the remaining figures be written after a failed check. Conditions that leave nothing to
 * measure, such as unreadable stamps, throw instead.
 */
#include "recording/time_statistics.h"

#include <H5Cpp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "foundation/local_time.h"
#include "foundation/log.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "foundation/time_span.h"
#include "foundation/units.h"
#include "hdf/details_group.h"
#include "hdf/hdf_readers.h"
#include "recording/monitor_set.h"

namespace qumo::time {
namespace {

// Compared with >=, so an offset of exactly 0.01 s already invalidates the recording.
constexpr double kStatisticsThresholdSeconds = 0.01;
// Plausible recording dates, as epoch days.
constexpr double kEarliestEpochDay = 13836;  // 2007-11-19
constexpr double kLatestEpochDay = 84006;    // 2200-01-01

// Built on first use inside the function, so it does not depend on the order in which static
// objects are initialised.
const std::string& WriteTimeStatisticsName() {
  static const std::string name =
      "qumo::time::WriteMonitorTimeStatistics(const monitors::MonitorSet &monitorSet, const std::string &prefix)";
  return name;
}

// Bad timing makes the recording invalid but never stops the statistics.
class Verdict {
 public:
  // One way only: nothing sets the flag back to true, so a later check that passes cannot hide an
  // earlier failure. Several failures give several warnings.
  void Invalidate(const char* warning) {
    QUMO_LOG_WARNING << warning;
    valid_ = false;
  }
  bool Valid() const { return valid_; }

 private:
  bool valid_ = true;
};

// Every unit's time stamps, with its stored count and its group in the
// details file (where its label is written).
struct UnitTimes {
  // The three vectors run in parallel: index i is the same unit in each, in the order of the
  // monitor map. Whoever adds or skips an entry in one must do the same in the others.
  std::vector<UnitStamps> units;
  std::vector<arma::uword> counts;
  std::vector<DetailsGroup> groups;
};

UnitTimes ReadUnitTimes(const monitors::MonitorSet& monitorSet, const std::string& prefix) {
  const auto& details = monitorSet.detailsFile;
  UnitTimes times;
  for (const auto& [location, monitor] : monitorSet.monitors) {
    arma::vec t;
    // Compared in the catch-all below, so that running out of memory during the read is not
    // reported as a corrupted file.
    const std::uint64_t exhaustionBefore = MemoryExhaustionCount();
    try {
      t = hdf::ReadH5Vector(monitor.timeDataSet, 0, -1);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      ThrowIfExhaustedSince(exhaustionBefore);
      Raise(WriteTimeStatisticsName(), UNREADABLE_FILE,
            "Could not read the timestamps for the location: " + monitors::GetLocationString(location) +
                ". The original HDF file is probably corrupted.");
    }
    // Extra stamps are accepted, but with fewer stamps than samples some samples would have no
    // time.
    AssertCondition(t.n_elem >= monitorSet.GetNoSamples(), WriteTimeStatisticsName(), nullptr, details, INVALID_OBJECT,
                    "");
    // The count has to be taken before the next line moves the vector away.
    times.counts.push_back(t.n_elem);
    times.units.push_back({std::move(t), HardwareGeneration(monitor.hardwareId)});
    times.groups.push_back(DetailsGroup(details, prefix + "/" + monitor.caseId));
    times.groups.back().Attribute("label", monitor.label, false);
  }
  return times;
}

// Stamps outside the years a unit can have recorded, or spanning more than 30 days.
void CheckDates(const std::vector<UnitStamps>& units, Verdict& verdict) {
  for (const UnitStamps& unit : units) {
    // Stamps are in microseconds and become epoch days here. The smallest and largest values are
    // used, not the first and last, so stamps out of order are still judged by their true
    // extremes.
    const double first = unit.t.min() / kMicrosecondsPerDay;
    const double last = unit.t.max() / kMicrosecondsPerDay;
    if (first < kEarliestEpochDay) {
      verdict.Invalidate(
          "Smallest time stamp is earlier than the date on which QUMO was incorporated. Declaring the "
          "recording invalid.");
    }
    if (last > kLatestEpochDay) {
      verdict.Invalidate("Largest time stamp is later than the year 2200. Declaring the recording invalid.");
    }
    // A recording of exactly 30 days still passes.
    if (last - first > 30) {
      verdict.Invalidate("Recording duration is more than 30 days. Declaring the recording invalid.");
    }
  }
}

// Each unit's first sample of the common span, and the number of samples all
// units share from there.
struct CommonSpan {
  // Parallel to UnitTimes::units.
  std::vector<arma::uword> starts;
  arma::uword length = 0;
};

// Finds the common span and writes each unit's offset from its latest start.
CommonSpan AlignStarts(const UnitTimes& times, double latestStart, double earliestEnd,
                       const std::shared_ptr<H5::H5File>& details, Verdict& verdict) {
  // Seed of the running minimum, which also keeps the span length within a signed 32-bit count.
  std::int64_t common = std::numeric_limits<std::int32_t>::max();
  CommonSpan span;
  for (std::size_t i = 0; i < times.units.size(); ++i) {
    const arma::vec& t = times.units[i].t;
    // Signed on purpose: when stamps run backwards the end index can lie before the start index,
    // and an unsigned difference would wrap to a huge length instead of failing the assertion
    // below.
    const auto s = static_cast<std::int64_t>(FindClosest(t, latestStart));
    const auto e = static_cast<std::int64_t>(FindClosest(t, earliestEnd));
    span.starts.push_back(static_cast<arma::uword>(s));
    const double beginning = std::abs(t(s) - latestStart) / 1e6;
    times.groups[i].Attribute("timingErrorBeginning", beginning);
    // Both ends are included, so s = 3 and e = 102 give 100 samples. The unit with the fewest
    // samples decides: 100, 99 and 101 give 99.
    common = std::min(common, e - s + 1);
    if (beginning >= kStatisticsThresholdSeconds) {
      verdict.Invalidate("timingErrorBeginning too large");
    }
  }
  // Stamps that run backwards can leave no common span to measure.
  AssertCondition(common >= 2, WriteTimeStatisticsName(), nullptr, details, INVALID_OBJECT, "");
  // At least 2 here, so the cast cannot wrap and each unit has an interval to take a minimum of.
  span.length = static_cast<arma::uword>(common);
  return span;
}

// How far each unit's span duration is from the one the sample rate gives.
void WriteDurationErrors(const UnitTimes& times, const CommonSpan& span, double rate) {
  const arma::uword n = span.length;
  for (std::size_t i = 0; i < times.units.size(); ++i) {
    const arma::vec& t = times.units[i].t;
    // The common length is at most this unit's own e - s + 1, so s + n - 1 stays inside its
    // stamps.
    const arma::uword s = span.starts[i];
    // n samples enclose n - 1 intervals: 129 samples at 128 Hz should last 1 s, and stamps 1.002 s
    // apart give an error of 0.002. The figure is written but does not affect the verdict.
    times.groups[i].Attribute("durationError",
                              std::abs((t(s + n - 1) - t(s)) / 1e6 - static_cast<double>(n - 1) / rate));
  }
}

// Sampling intervals within the span, and each unit's end and median offset
// from the others.
void CheckIntervalsAndOffsets(const UnitTimes& times, const CommonSpan& span, double earliestEnd, double rate,
                              Verdict& verdict) {
  const arma::uword n = span.length;
  // Common reference for the median offsets, computed once for all units. It is subtracted element
  // by element below, so it must have n values like each unit's span.
  const arma::vec mean = MeanStamps(times.units, span.starts, n);
  for (std::size_t i = 0; i < times.units.size(); ++i) {
    const arma::vec u = times.units[i].t.subvec(span.starts[i], span.starts[i] + n - 1);
    const arma::vec d = arma::diff(u);
    const double intervalMin = d.min() / 1e6;
    const double intervalMax = d.max() / 1e6;
    // Taken at the last sample of the common length, not at the unit's own closest stamp. A unit
    // whose own span is two samples longer is therefore cut about 0.0156 s early at 128 Hz, which
    // is over the limit.
    const double endError = std::abs(u(n - 1) - earliestEnd) / 1e6;
    // The absolute value comes after the median, so the sign of the offsets counts: -4000, 1000
    // and 2000 microseconds give 0.001 s.
    const double medianError = std::abs(arma::median(arma::vec(u - mean))) / 1e6;
    const DetailsGroup& unit = times.groups[i];
    unit.Attribute("samplingIntervalMin", intervalMin);
    unit.Attribute("samplingIntervalMax", intervalMax);
    unit.Attribute("timingErrorEnd", endError);
    unit.Attribute("timingErrorMedian", medianError);
    // Units of the first generation have their intervals written but not judged; the end and
    // median offsets are judged for every generation.
    const bool laterGeneration = times.units[i].generation > 1;
    if (intervalMin <= 0 && laterGeneration) {
      verdict.Invalidate("differenceMin negative.");
    }
    // More than five sample periods between neighbouring stamps, about 0.039 s at 128 Hz.
    if (intervalMax > 5.0 / rate && laterGeneration) {
      verdict.Invalidate("differenceMax too big");
    }
    if (endError >= kStatisticsThresholdSeconds) {
      verdict.Invalidate("timingErrorEnd too big");
    }
    if (medianError >= kStatisticsThresholdSeconds) {
      verdict.Invalidate("timingErrorMedian too big");
    }
  }
}

}  // namespace

void WriteMonitorTimeStatistics(const monitors::MonitorSet& monitorSet, const std::string& prefix) {
  const ScopedLog log(WriteTimeStatisticsName(), ScopedLog::kOneBlank);
  const auto& details = monitorSet.detailsFile;
  // Comes before the details check, so a set without units throws even when no details file is
  // open.
  AssertCondition(!monitorSet.monitors.empty(), WriteTimeStatisticsName(), monitorSet.outputFile, details, INVALID_FILE,
                  "No monitor data was found in the file " +
                      (monitorSet.inputFile ? monitorSet.inputFile->getFileName() : std::string()));
  const DetailsGroup statistics(details, prefix);
  // The stamps are read and compared for the details only.
  if (!statistics.IsOpen()) {
    QUMO_LOG_INFO << "Called with no details file";
    return;
  }
  statistics.Attribute("timingErrorThreshold", kStatisticsThresholdSeconds);
  AssertCondition(static_cast<bool>(monitorSet.inputFile), WriteTimeStatisticsName(), nullptr, details, INVALID_FILE,
                  "");
  statistics.Attribute("filename", monitorSet.inputFile->getFileName(), false);

  const UnitTimes times = ReadUnitTimes(monitorSet, prefix);
  // The stored counts are passed along with the stamps, index for index.
  const auto [latestStart, earliestEnd] = FindSpanBounds(times.units, times.counts);
  AssertCondition(earliestEnd >= latestStart, WriteTimeStatisticsName(), nullptr, details, INVALID_OBJECT, "");

  Verdict verdict;
  CheckDates(times.units, verdict);
  const CommonSpan span = AlignStarts(times, latestStart, earliestEnd, details, verdict);
  WriteDurationErrors(times, span, monitorSet.effectiveSampleRate);
  CheckIntervalsAndOffsets(times, span, earliestEnd, monitorSet.effectiveSampleRate, verdict);
  // Written last, once all checks have reported. If a step above throws, this call writes no flag.
  statistics.Attribute("valid", verdict.Valid() ? 1.0 : 0.0);
}

}  // namespace qumo::time
