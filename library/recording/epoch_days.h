// Epoch days (days since 1970-01-01 00:00:00 UTC) of a sensor unit's samples,
// from its microsecond time stamps, and the gaps in a time base.
#pragma once

#include <armadillo>
#include <string>

namespace qumo::monitors {
struct Monitor;
class MonitorSet;
}  // namespace qumo::monitors

namespace qumo::time {

// Time stamps of samples `startIndex` to `endIndex` (inclusive; a negative end
// means the last sample) divided by the microseconds of a day.
arma::vec GetEpochDays(const qumo::monitors::Monitor& monitor, int startIndex, int endIndex);

// The longest step between consecutive samples that is still no gap, in
// sample periods: the recording model logs longer steps as time jumps (a
// sensor switched off, a lost connection) and keeps the recording.
inline constexpr double kLongestStepInPeriods = 5.0;

// The indices k (ascending) after which a time base of epoch days leaves a
// gap: samples k and k + 1 lie more than kLongestStepInPeriods periods of
// `sampleRate` (Hz) and one microsecond (the stamps' resolution) apart.
// Empty for a rate that is not positive and finite.
arma::uvec FindTimeGaps(const arma::vec& epochDays, double sampleRate);
arma::uvec FindTimeGaps(const arma::subview_col<double>& epochDays, double sampleRate);

// Refuses the set's current segment when its time base has a gap, for
// analyses that take the samples as evenly spaced (a gap would be counted
// as movement or as duration): INVALID_TIMESTAMPS naming the sensor rate,
// the first gap's time from the segment's start and its length, written to
// the set's output and details files.
void RefuseTimeGaps(const qumo::monitors::MonitorSet& monitorSet, const std::string& functionName);

}  // namespace qumo::time
