// How gait sequence detector B shapes its bouts after the overlaps of its
// minima and maxima bouts are found: each widened by three quarters of its
// mean step interval (kept inside the signal), overlapping ones merged, those
// with too few steps dropped, close ones merged. Bouts hold sample positions
// at the detector's rate while they are shaped.
#pragma once

#include <armadillo>
#include <vector>

#include "passive/lumbar_passive.h"

namespace qumo {

// Gives each bout its steps (the maxima within it, times at `rate`) and, with
// more than two, widens it by ceil and floor of 0.75 x their mean interval,
// clamped to samples 0 ... lastSample.
void WidenBouts(std::vector<LumbarPassive::GaitSequence>& bouts, const arma::uvec& maxima, double rate,
                double lastSample);

// Merges every bout into the next one when it ends `gap` samples or less
// before the next one's start; a merged bout runs from the earlier start to
// the later end with the steps of both.
void MergeBoutsWithin(std::vector<LumbarPassive::GaitSequence>& bouts, double gap);
// The same for bouts that overlap or touch (the end of one at or after the
// start of the next).
void MergeOverlappingBouts(std::vector<LumbarPassive::GaitSequence>& bouts);

// Drops the bouts marked invalid, keeping the order of the others.
void RemoveInvalidBouts(std::vector<LumbarPassive::GaitSequence>& bouts);

// Drops the bouts with fewer than `minimumSteps` steps.
void DropShortBouts(std::vector<LumbarPassive::GaitSequence>& bouts, int minimumSteps);

// The starts and the ends of the bouts, in order.
arma::vec BoutStarts(const std::vector<LumbarPassive::GaitSequence>& bouts);
arma::vec BoutEnds(const std::vector<LumbarPassive::GaitSequence>& bouts);

// Sample positions to seconds: (position + 1) / rate.
void BoutsToSeconds(std::vector<LumbarPassive::GaitSequence>& bouts, double rate);

}  // namespace qumo
