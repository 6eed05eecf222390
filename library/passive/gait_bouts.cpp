/*
 * Shapes a list of bouts in place, from counting steps and widening to merging, dropping and
 * converting to seconds. Both merges share one forward pass over adjacent elements, so the list
 * must be ordered by start. Merging and dropping first clear a bout's valid flag, then erase it
 * through RemoveInvalidBouts. BoutsToSeconds belongs last, since widening and gap tests work in
 * samples.
 */
#include "passive/gait_bouts.h"

#include <algorithm>
#include <cmath>

namespace qumo {

namespace {

constexpr double kWideningSteps = 0.75;  // of the mean step interval, at each end

// Joins each bout into the next where `joins` says so.
template <typename Joins>
void MergeNeighbours(std::vector<LumbarPassive::GaitSequence>& bouts, Joins joins) {
  // The joined bout is carried forward in the later element, so a chain collapses in one pass:
  // with a gap of 5, bouts 0-10, 12-20 and 24-30 become 0-20, then 0-30.
  for (std::size_t i = 1; i < bouts.size(); ++i) {
    LumbarPassive::GaitSequence& prev = bouts[i - 1];
    LumbarPassive::GaitSequence& cur = bouts[i];
    if (!joins(prev, cur)) continue;
    cur.start = prev.start;
    // The later end: a bout that merges into a shorter one keeps its walking.
    cur.end = std::max(prev.end, cur.end);
    cur.stepTimes = arma::join_cols(prev.stepTimes, cur.stepTimes);
    cur.numberOfSteps += prev.numberOfSteps;
    prev.valid = false;
  }
  RemoveInvalidBouts(bouts);
}

}  // namespace

void RemoveInvalidBouts(std::vector<LumbarPassive::GaitSequence>& bouts) {
  bouts.erase(std::remove_if(bouts.begin(), bouts.end(), [](const LumbarPassive::GaitSequence& s) { return !s.valid; }),
              bouts.end());
}

void WidenBouts(std::vector<LumbarPassive::GaitSequence>& bouts, const arma::uvec& maxima, double rate,
                double lastSample) {
  for (LumbarPassive::GaitSequence& bout : bouts) {
    // Rounding both limits down lets a start of 10.6 take in a maximum at 10, while an end of 20.9
    // stops at 20.
    const double s = std::floor(bout.start);
    const double e = std::floor(bout.end);
    arma::vec steps;
    for (const arma::uword k : maxima) {
      const double position = static_cast<double>(k);
      if (position >= s && position <= e) {
        steps.resize(steps.n_elem + 1);
        steps(steps.n_elem - 1) = position;
      }
    }
    bout.numberOfSteps = static_cast<std::int32_t>(steps.n_elem);
    bout.stepTimes = steps / rate;
    // Steps at 100, 150 and 210 have a mean interval of 55, and 0.75 of it is 41.25: the start
    // moves back 42 samples, the end forward 41. With fewer than three steps the limits stay as
    // they were.
    if (steps.n_elem > 2) {
      const double mu = arma::mean(arma::diff(steps));
      bout.start = std::max(0.0, bout.start - std::ceil(mu * kWideningSteps));
      bout.end = std::min(lastSample, bout.end + std::floor(mu * kWideningSteps));
    }
  }
}

void MergeOverlappingBouts(std::vector<LumbarPassive::GaitSequence>& bouts) {
  MergeNeighbours(bouts, [](const LumbarPassive::GaitSequence& prev, const LumbarPassive::GaitSequence& cur) {
    return prev.end >= cur.start;
  });
}

void MergeBoutsWithin(std::vector<LumbarPassive::GaitSequence>& bouts, double gap) {
  MergeNeighbours(bouts, [gap](const LumbarPassive::GaitSequence& prev, const LumbarPassive::GaitSequence& cur) {
    // Overlapping bouts give a negative difference, so they join here too for any gap of zero or
    // more.
    return cur.start - prev.end <= gap;
  });
}

void DropShortBouts(std::vector<LumbarPassive::GaitSequence>& bouts, int minimumSteps) {
  for (LumbarPassive::GaitSequence& bout : bouts) {
    if (bout.numberOfSteps < minimumSteps) bout.valid = false;
  }
  RemoveInvalidBouts(bouts);
}

arma::vec BoutStarts(const std::vector<LumbarPassive::GaitSequence>& bouts) {
  arma::vec values(bouts.size());
  for (std::size_t i = 0; i < bouts.size(); ++i) values(i) = bouts[i].start;
  return values;
}

arma::vec BoutEnds(const std::vector<LumbarPassive::GaitSequence>& bouts) {
  arma::vec values(bouts.size());
  for (std::size_t i = 0; i < bouts.size(); ++i) values(i) = bouts[i].end;
  return values;
}

void BoutsToSeconds(std::vector<LumbarPassive::GaitSequence>& bouts, double rate) {
  for (LumbarPassive::GaitSequence& bout : bouts) {
    bout.start = (1.0 + bout.start) / rate;
    bout.end = (1.0 + bout.end) / rate;
  }
}

}  // namespace qumo
