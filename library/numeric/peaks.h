// Turning a sampled signal into sample indices: the extreme sample of each
// excursion beyond +-threshold, windowed peaks, strict local minima and
// maxima, zero crossings, runs of set flags, the samples of index ranges, and
// the position of a value in an ascending column. Indices are zero-based and
// ascending; a segment is an inclusive (first, last) pair. Signals are only
// read. Bounds errors of the matrix library pass to the caller.
#pragma once

#include <armadillo>
#include <utility>
#include <vector>

namespace qumo {

// For every run of samples above +threshold the index of its largest sample
// goes to `maxima`, for every run below -threshold the index of its smallest
// to `minima` (the first of equal extremes wins). Comparisons are strict, NaN
// neither starts, ends nor updates a run, and runs still open at the end
// count. Both outputs are replaced.
void DetectExtrema(const arma::vec& signal, double threshold, arma::uvec& minima, arma::uvec& maxima);

// Samples above `threshold` that are strictly greater than every other sample
// within `halfWidth` (at least 1) on either side. The last sample is never a
// peak; a half width below 1 ends in a bounds error.
arma::uvec DetectPeaks(const arma::vec& signal, double threshold, int halfWidth);

// Strict local minima below `threshold`; the first and last samples count
// when strictly below their one neighbour. Plateaus and NaN never count.
std::vector<unsigned int> FindMinima(const arma::vec& signal, double threshold);

// Strict local maxima above `threshold`, with the same rules at the ends.
std::vector<unsigned int> FindMaxima(const arma::vec& signal, double threshold);

// FindMaxima as a column; an empty signal ends in a bounds error.
arma::uvec DetectMaxima(const arma::vec& signal, double threshold);

// Every strict local maximum of a finite signal: the threshold is the
// smallest non-NaN sample minus 1. An empty signal ends in a logic error.
arma::uvec DetectMaxima(const arma::vec& signal);

// Indices j of the sample after a sign change (x[j-1] x[j] < 0) or after
// leaving an exact zero (x[j-1] == 0, x[j] != 0), stored as doubles. The
// argument is only read.
arma::vec FindZeroCrossings(arma::vec& signal);

// The runs of non-zero flags as inclusive (first, last) pairs.
std::vector<std::pair<int, int> > GetSegments(const arma::uvec& flags);

// The samples of every segment, concatenated in list order. A segment outside
// the signal, or with first > last, ends in a bounds error.
arma::vec ExtractSegments(const arma::vec& signal, const std::vector<std::pair<int, int> >& segments);

// Index of the last element of the ascending column at or below `value`
// (0 below the first element, the last index above the last). Found by
// bisection; the order is not verified. An empty column ends in a bounds
// error.
unsigned int FindElementOrBefore(const arma::vec& ascending, double value);

// Index of the first element at or above `value` (0 below the first element,
// the last index above the last), by the same bisection.
unsigned int FindElementOrAfter(const arma::vec& ascending, double value);

}  // namespace qumo
