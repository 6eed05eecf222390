// Whole-sample arithmetic on step lists and stance segments of the foot gait
// analysis: a rounded product, the trimming of a step list whose analysis
// windows would leave the recording, and the narrowing of a stance segment
// towards its quietest sample. Free functions of the gait module, outside any
// namespace; none keeps state.
#pragma once

#include <armadillo>
#include <vector>

#include "gait/gait_track.h"

// count x factor rounded to the nearest integer, halves away from zero.
int Multiply(int count, double factor);

// The entries of `iStepsIn` (ascending) left after dropping, from the front,
// every entry s with iOffsetMin + s < 0 up to the first that passes, and from
// the back (only with at least two entries, never the first) every entry with
// iOffsetMax + s >= nSamples up to the first that passes. Middle entries are
// never tested.
std::vector<int> ExtractWithinValidRange(const std::vector<int>& iStepsIn, int iOffsetMin, int iOffsetMax,
                                         int nSamples);

// `s` shrunk towards the quietest sample of `eg` inside it: each end moves
// inwards while `eg` keeps falling, but stops about nSamplesSegmentMin / 2
// samples before that sample. The result's firstRaw and lastRaw are the
// input's first and last. A segment with first after last throws
// INVALID_OBJECT; one outside `eg` a bounds error.
qumo::gt::Segment NarrowSegment(qumo::gt::Segment s, const arma::vec& eg, const int nSamplesSegmentMin);
