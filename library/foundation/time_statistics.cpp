/*
 * Measures how well the clocks of a recording's monitors agree and writes the figures as
 * attributes of the details file. The stamps are read first, then each unit is aligned at the
 * latest start, and runs of equal length are compared with their mean. The vectors units, counts,
 * unitPaths and starts run in parallel, so index i is the same monitor in all of them. Implausible
 * timing only clears the verdict, which is written last, whereas unreadable or inconsistent data
 * ends the call with an error.
 */
#include "foundation/time_statistics.h"

#include <H5Cpp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "foundation/local_time.h"
#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/time_span.h"
#include "foundation/units.h"
#include "recording/hdf_attributes.h"
#include "recording/hdf_readers.h"
#include "recording/monitor_set.h"

namespace qumo::time {
namespace {

// The limit itself already counts as too large, because the errors are compared with >=.
constexpr double kThresholdSeconds = 0.01;
// Plausible recording dates, as epoch days.
constexpr double kEarliestEpochDay = 13836;  // 2007-11-19
constexpr double kLatestEpochDay = 84006;    // 2200-01-01

}  // namespace

void WriteMonitorTimeStatistics(const monitors::MonitorSet& monitorSet, const std::string& prefix) {
  static const std::string kFunctionName =
      "qumo::time::WriteMonitorTimeStatistics(const monitors::MonitorSet &monitorSet, const std::string &prefix)";
  QUMO_LOG_INFO << "Entering " << kFunctionName;
  const auto& details = monitorSet.detailsFile;
  // Comes before the test for a details file, so an empty set is refused even when there is
  // nowhere to write statistics.
  AssertCondition(!monitorSet.monitors.empty(), kFunctionName, monitorSet.outputFile, details, INVALID_FILE,
                  "No monitor data was found in the file " +
                      (monitorSet.inputFile ? monitorSet.inputFile->getFileName() : std::string()));
  if (!details) {
    QUMO_LOG_INFO << "Called with no details file";
    QUMO_LOG_INFO << "Leaving " << kFunctionName;
    return;
  }
  hdf::WriteH5Attribute(details, prefix + "/timingErrorThreshold", kThresholdSeconds);
  // The message above tolerates a missing input file, but from here on the pointer is
  // dereferenced.
  AssertCondition(static_cast<bool>(monitorSet.inputFile), kFunctionName, nullptr, details, INVALID_FILE, "");
  hdf::WriteH5Attribute(details, prefix + "/filename", monitorSet.inputFile->getFileName(), false);

  std::vector<UnitStamps> units;
  std::vector<arma::uword> counts;
  std::vector<std::string> unitPaths;
  for (const auto& [location, monitor] : monitorSet.monitors) {
    arma::vec t;
    try {
      t = hdf::ReadH5Vector(monitor.timeDataSet, 0, -1);
    } catch (...) {
      Raise(kFunctionName, UNREADABLE_FILE,
            "Could not read the timestamps for the location: " + monitors::GetLocationString(location) +
                ". The original HDF file is probably corrupted.");
    }
    AssertCondition(t.n_elem >= monitorSet.GetNoSamples(), kFunctionName, nullptr, details, INVALID_OBJECT, "");
    // Must precede the next line, which moves the stamps out of t.
    counts.push_back(t.n_elem);
    units.push_back({std::move(t), HardwareGeneration(monitor.hardwareId)});
    unitPaths.push_back(prefix + "/" + monitor.caseId);
    hdf::WriteH5Attribute(details, unitPaths.back() + "/label", monitor.label, false);
  }
  const auto [latestStart, earliestEnd] = FindSpanBounds(units, counts);
  // Fails when one unit stopped before another began, for example a last stamp at 5 s against a
  // first stamp at 7 s.
  AssertCondition(earliestEnd >= latestStart, kFunctionName, nullptr, details, INVALID_OBJECT, "");

  bool valid = true;
  // A failed plausibility check does not stop the run: later checks still log their warnings and
  // the remaining attributes are still written.
  const auto invalidate = [&valid](const char* warning) {
    QUMO_LOG_WARNING << warning;
    valid = false;
  };
  for (const UnitStamps& unit : units) {
    // Scans the whole vector instead of taking its ends, so a stray stamp in the middle is judged
    // too.
    const double first = unit.t.min() / kMicrosecondsPerDay;
    const double last = unit.t.max() / kMicrosecondsPerDay;
    if (first < kEarliestEpochDay) {
      invalidate("Smallest time stamp is earlier than the date on which QUMO was incorporated. Declaring the "
                 "recording invalid.");
    }
    if (last > kLatestEpochDay) {
      invalidate("Largest time stamp is later than the year 2200. Declaring the recording invalid.");
    }
    if (last - first > 30) {
      invalidate("Recording duration is more than 30 days. Declaring the recording invalid.");
    }
  }

  std::int64_t common = std::numeric_limits<std::int32_t>::max();
  std::vector<arma::uword> starts;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const arma::vec& t = units[i].t;
    // Signed indices let e - s + 1 go to zero or below when stamps are out of order. An unsigned
    // difference would wrap to a huge count and slip past the check after the loop.
    const auto s = static_cast<std::int64_t>(FindClosest(t, latestStart));
    const auto e = static_cast<std::int64_t>(FindClosest(t, earliestEnd));
    starts.push_back(static_cast<arma::uword>(s));
    const double beginning = std::abs(t(s) - latestStart) / 1e6;
    hdf::WriteH5Attribute(details, unitPaths[i] + "/timingErrorBeginning", beginning);
    // The shortest run decides for all units: runs of 100 and 98 samples give 98, so the later
    // subvec calls stay within each unit.
    common = std::min(common, e - s + 1);
    if (beginning >= kThresholdSeconds) {
      invalidate("timingErrorBeginning too large");
    }
  }
  // Stamps that run backwards can leave no common span to measure.
  AssertCondition(common >= 2, kFunctionName, nullptr, details, INVALID_OBJECT, "");
  const auto n = static_cast<arma::uword>(common);
  const arma::vec mean = MeanStamps(units, starts, n);
  const double rate = monitorSet.effectiveSampleRate;

  for (std::size_t i = 0; i < units.size(); ++i) {
    const arma::vec& t = units[i].t;
    const arma::uword s = starts[i];
    // n stamps enclose n - 1 intervals: at 128 Hz, 129 stamps should last 1 s, and a measured
    // 1.002 s gives an error of 0.002. This figure is reported only and does not affect the
    // verdict.
    hdf::WriteH5Attribute(details, unitPaths[i] + "/durationError",
                          std::abs((t(s + n - 1) - t(s)) / 1e6 - static_cast<double>(n - 1) / rate));
  }
  for (std::size_t i = 0; i < units.size(); ++i) {
    const arma::vec u = units[i].t.subvec(starts[i], starts[i] + n - 1);
    const arma::vec d = arma::diff(u);
    const double intervalMin = d.min() / 1e6;
    const double intervalMax = d.max() / 1e6;
    // u ends after the shortest common run, so a unit with more samples in the span shows its
    // surplus here. Two extra samples at 128 Hz are about 0.0156 s, which is over the threshold.
    const double endError = std::abs(u(n - 1) - earliestEnd) / 1e6;
    // The absolute value is taken after the median, so early and late deviations can cancel while
    // a steady offset remains.
    const double medianError = std::abs(arma::median(arma::vec(u - mean))) / 1e6;
    hdf::WriteH5Attribute(details, unitPaths[i] + "/samplingIntervalMin", intervalMin);
    hdf::WriteH5Attribute(details, unitPaths[i] + "/samplingIntervalMax", intervalMax);
    hdf::WriteH5Attribute(details, unitPaths[i] + "/timingErrorEnd", endError);
    hdf::WriteH5Attribute(details, unitPaths[i] + "/timingErrorMedian", medianError);
    // Hardware ids from 2048 up qualify (2048 >> 10 is 2). For lower ids the interval extremes are
    // written but never judged.
    const bool laterGeneration = units[i].generation > 1;
    if (intervalMin <= 0 && laterGeneration) {
      invalidate("differenceMin negative.");
    }
    // At 128 Hz the bound is 0.0390625 s, five sample periods; a gap of exactly that length
    // passes.
    if (intervalMax > 5.0 / rate && laterGeneration) {
      invalidate("differenceMax too big");
    }
    if (endError >= kThresholdSeconds) {
      invalidate("timingErrorEnd too big");
    }
    if (medianError >= kThresholdSeconds) {
      invalidate("timingErrorMedian too big");
    }
  }
  hdf::WriteH5Attribute(details, prefix + "/valid", valid ? 1.0 : 0.0);
  QUMO_LOG_INFO << "Leaving " << kFunctionName;
}

}  // namespace qumo::time
