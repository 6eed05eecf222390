// Epoch days (days since 1970-01-01 00:00:00 UTC) of a sensor unit's samples,
// from its microsecond time stamps, and the gaps in a time base.
#pragma once

#include <algorithm>
#include <armadillo>
#include <string>

#include "hdf/hdf_readers.h"

namespace qumo::monitors {
struct Monitor;
class MonitorSet;
}  // namespace qumo::monitors

namespace qumo::time {

// Time stamps of samples `startIndex` to `endIndex` (inclusive; a negative end
// means the last sample) divided by the microseconds of a day.
arma::vec GetEpochDays(const qumo::monitors::Monitor& monitor, int startIndex, int endIndex);

// Stamps read at a time where a whole unit's would be a day-long array: 512 KiB.
inline constexpr arma::uword kStampBlockSamples = arma::uword{1} << 16;

// Elements `first` to `last` (inclusive) of a unit's time stamps, read as
// double block by block through one buffer of at most `blockSamples`
// elements: `visit(block, offset)` sees them in order, `offset` counting from
// `first`.
template <typename Visit>
void VisitStampBlocks(const H5::DataSet& stamps, arma::uword first, arma::uword last, arma::uword blockSamples,
                      Visit&& visit) {
  arma::vec block;
  for (arma::uword from = first; from <= last; from += blockSamples) {
    const arma::uword to = std::min(last, from + blockSamples - 1);
    hdf::ReadH5Vector(stamps, static_cast<int>(from), static_cast<int>(to), block);
    visit(block, from - first);
  }
}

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
