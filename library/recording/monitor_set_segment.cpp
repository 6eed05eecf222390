// The time base of a MonitorSet: the current analysis segment, the trial's
// delays and the measured sample rate.
#include <cmath>
#include <limits>

#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "numeric/peaks.h"
#include "recording/monitor_set.h"

namespace qumo::monitors {

// Selects the stretch of a recording's time base that an analysis works on and reports on it. Two
// inclusive indices, segmentStart and segmentEnd, cut a slice out of epochDays, whose stamps are
// in days; the getters return that slice or figures taken from it, converted to seconds for
// lengths of time. The setters move the indices, and the getters run this check before they index,
// so an index out of range raises INVALID_OBJECT. An empty time base is legal and yields zero, NaN
// or an empty vector. Each delay is limited by the segment's duration at the moment it is set.
void MonitorSet::CheckSegment(const std::string& functionName) const {
  // Unsigned 64-bit arithmetic: with an empty time base N - 1 wraps and passes.
  const std::uint64_t last = static_cast<std::uint64_t>(epochDays.n_elem) - 1;
  AssertCondition(segmentEnd <= last, functionName, outputFile, detailsFile, INVALID_OBJECT, "");
  AssertCondition(segmentStart <= segmentEnd, functionName, outputFile, detailsFile, INVALID_OBJECT, "");
}

double MonitorSet::GetDuration() const {
  CheckSegment("double qumo::monitors::MonitorSet::GetDuration() const");
  if (epochDays.is_empty()) {
    return 0.0;
  }
  // Measured from the first stamp to the last, so n samples span n - 1 intervals: at 128 Hz, 129
  // samples last 1 s, and a single sample lasts 0 s.
  return (epochDays(segmentEnd) - epochDays(segmentStart)) * 24.0 * 3600.0;
}

unsigned int MonitorSet::GetNoSamples() const {
  static const std::string kFunctionName = "qumo::monitors::MonitorSet::GetNoSamples() const";
  // The monitors are compared with the whole time base, not with the segment: a monitor spanning
  // samples 10 to 109 inclusive needs exactly 100 stamps.
  const auto n = static_cast<std::int32_t>(epochDays.n_elem);
  for (const auto& entry : monitors) {
    const Monitor& monitor = entry.second;
    AssertCondition(n == monitor.lastSample + 1 - monitor.firstSample, kFunctionName, INVALID_OBJECT,
                    "Something is wrong with the MonitorSet. Detected an inconsistent number of samples in the "
                    "monitors.");
  }
  CheckSegment(kFunctionName);
  // Both ends are inclusive, so a segment from 5 to 5 counts 1. An empty time base has both
  // indices at 0 after a reset and would count 1 as well, hence the separate case.
  return epochDays.is_empty() ? 0u : segmentEnd - segmentStart + 1;
}

double MonitorSet::GetInitialEpochDay() const {
  CheckSegment("double qumo::monitors::MonitorSet::GetInitialEpochDay() const ");
  return epochDays.is_empty() ? std::numeric_limits<double>::quiet_NaN() : epochDays(segmentStart);
}

double MonitorSet::GetLastEpochDay() const {
  CheckSegment("double qumo::monitors::MonitorSet::GetLastEpochDay() const ");
  return epochDays.is_empty() ? std::numeric_limits<double>::quiet_NaN() : epochDays(segmentEnd);
}

arma::vec MonitorSet::GetSecondsFromStart() const {
  CheckSegment("arma::vec qumo::monitors::MonitorSet::GetSecondsFromStart() const ");
  if (epochDays.is_empty()) {
    return arma::vec();
  }
  // Relative to the segment's own first sample, so the first element is 0 wherever the segment
  // lies in the recording.
  return (epochDays.subvec(segmentStart, segmentEnd) - epochDays(segmentStart)) * 24.0 * 3600.0;
}

arma::vec MonitorSet::GetEpochDays() const {
  CheckSegment("arma::vec qumo::monitors::MonitorSet::GetEpochDays() const");
  if (epochDays.is_empty()) {
    return arma::vec();
  }
  return epochDays.subvec(segmentStart, segmentEnd);
}

// Returns a view into epochDays rather than a copy, so it must not outlive this object or a resize
// of that vector. GetEpochDays gives an independent copy.
const arma::subview_col<double> MonitorSet::ViewEpochDays() const {
  CheckSegment("const arma::subview_col<double> qumo::monitors::MonitorSet::ViewEpochDays() const");
  if (epochDays.is_empty()) {
    return epochDays.head(0);
  }
  return epochDays.subvec(segmentStart, segmentEnd);
}

void MonitorSet::SetSegmentEpochDayStart(double epochDayStartNew) {
  static const std::string kFunctionName = "qumo::monitors::MonitorSet::SetEpochDayStart(double epochDayStartNew)";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  AssertCondition(epochDayStartNew > 0, kFunctionName, outputFile, detailsFile, INVALID_ARGUMENT, "");
  segmentStart = FindElementOrBefore(epochDays, epochDayStartNew);
  // A start past the end drags the end along and leaves one sample: 0 to 50 with a new start of 80
  // becomes 80 to 80. A following call that sets the end to 120 then gives 80 to 120, the same
  // window as with the calls swapped.
  if (segmentEnd < segmentStart) {
    segmentEnd = segmentStart;
  }
  CheckSegment(kFunctionName);
}

void MonitorSet::SetSegmentEpochDayEnd(double epochDayEndNew) {
  static const std::string kFunctionName = "void qumo::monitors::MonitorSet::SetSegmentEpochDayEnd(double)";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  AssertCondition(epochDayEndNew > 0, kFunctionName, outputFile, detailsFile, INVALID_ARGUMENT, "");
  segmentEnd = FindElementOrAfter(epochDays, epochDayEndNew);
  // The mirror case: 80 to 120 with a new end of 50 becomes 50 to 50.
  if (segmentStart > segmentEnd) {
    segmentStart = segmentEnd;
  }
  CheckSegment(kFunctionName);
}

void MonitorSet::ResetSegment() {
  static const std::string kFunctionName = "qumo::monitors::MonitorSet::ResetSegment()";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  segmentStart = 0;
  // The count is unsigned, so without the empty case 0 - 1 would wrap to a huge index.
  segmentEnd = epochDays.is_empty() ? 0 : static_cast<std::uint32_t>(epochDays.n_elem - 1);
  CheckSegment(kFunctionName);
}

void MonitorSet::SetStartDelay(double startDelayNew) {
  static const std::string kFunctionName = "qumo::monitors::MonitorSet::SetStartDelay(double startDelayNew)";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  AssertCondition(startDelayNew >= 0, kFunctionName, outputFile, detailsFile, INVALID_ARGUMENT, "");
  // The two delays share the segment's duration: with 10 s and an end delay of 3 s, the start
  // delay may be at most 7 s. To go from delays of 2 and 3 s to 8 and 1 s, the end delay has to be
  // lowered first.
  AssertCondition(startDelayNew <= GetDuration() - endDelay, kFunctionName, outputFile, detailsFile, INVALID_ARGUMENT,
                  "");
  startDelay = startDelayNew;
}

void MonitorSet::SetEndDelay(double endDelayNew) {
  static const std::string kFunctionName = "qumo::monitors::MonitorSet::SetEndDelay(double endDelayNew)";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  AssertCondition(endDelayNew >= 0, kFunctionName, outputFile, detailsFile, INVALID_ARGUMENT, "");
  AssertCondition(endDelayNew <= GetDuration() - startDelay, kFunctionName, outputFile, detailsFile, INVALID_ARGUMENT,
                  "");
  endDelay = endDelayNew;
}

double MonitorSet::DetermineEffectiveSampleRate(const arma::vec& epochDaysMonitor, double configuredSampleRate) {
  static const std::string kFunctionName =
      "void qumo::monitors::MonitorSet::ValidateSampleRate(const arma::vec &epochDaysMonitor, double "
      "configuredSampleRate)";
  const double nominal = 1e6 / configuredSampleRate;
  double sum = 0.0;
  std::size_t kept = 0;
  for (arma::uword i = 1; i < epochDaysMonitor.n_elem; ++i) {
    const double interval = (epochDaysMonitor(i) - epochDaysMonitor(i - 1)) * 24.0 * 3600.0 * 1e6;
    // Only intervals within 2 microseconds of the nominal one enter the mean, so gaps do not drag
    // the rate down. At 128 Hz the nominal interval is 7812.5; intervals of 7812 and 7813 are kept
    // and average to 128 Hz, while one lost sample gives 15625 and is left out.
    if (std::abs(interval - nominal) < 2.0) {
      sum += interval;
      ++kept;
    }
  }
  // Guards the division below: with fewer than two stamps, or none spaced near the nominal
  // interval, there is no mean to take.
  AssertCondition(kept > 0, kFunctionName, outputFile, detailsFile, INVALID_TIMESTAMPS, "");
  return 1e6 / (sum / static_cast<double>(kept));
}

}  // namespace qumo::monitors
