/*
 * Turns the step samples of the two sides into bouts, stretches in which steps of both sides
 * alternate without long gaps. FindPotentialBouts gets the steps from FindPotentialSteps and hands
 * them to FindBouts, which walks both lists together, opens and closes runs on a BoutCollector and
 * at last widens the runs that were kept. Positions are sample indices, and both step lists must
 * ascend, since the walk only moves forward.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "ankle_gait/gait_watch.h"
#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

constexpr char kFindBoutsName[] = "qumo::GaitWatch::FindBouts()";

void CheckBouts(bool condition) { AssertCondition(condition, kFindBoutsName, INVALID_OBJECT, ""); }

// Collects runs of alternating steps; a run is kept only when it is long
// enough and alternates often enough.
class BoutCollector {
 public:
  BoutCollector(double sampleRate, const GaitWatchSettings& settings) : sampleRate_(sampleRate), settings_(settings) {}

  void Start(std::int64_t start, std::int64_t nSamples) {
    CheckBouts(start < nSamples);
    start_ = start;
  }
  // Takes the run from the last Start up to and including end. Both limits are strict: samples 100
  // to 399 at 100 Hz are 300 samples or 3 s, which a minimum of 3 s rejects.
  void Close(std::int64_t end, unsigned int alternations) {
    CheckBouts(end >= start_);
    GaitWatch::BoutSegment bout;
    bout.nSamples = static_cast<std::uint32_t>(end - start_ + 1);
    bout.iStart = static_cast<std::uint32_t>(start_);
    if (bout.nSamples / sampleRate_ > settings_.minimumBoutDuration && alternations > settings_.minimumAlternations) {
      bouts.push_back(bout);
    }
  }

  std::vector<GaitWatch::BoutSegment> bouts;

 private:
  double sampleRate_;
  const GaitWatchSettings& settings_;
  std::int64_t start_ = 0;
};

// Widens every bout by the margin; neighbours closer than two margins share
// the gap between them.
void WidenPotentialBouts(std::vector<GaitWatch::BoutSegment>& bouts, std::int64_t margin, std::int64_t nSamples) {
  // Only the start of the recording limits the first bout: with a margin of 50, a start at 30
  // moves back by 30 to sample 0. The length grows by the same amount to keep the end in place.
  GaitWatch::BoutSegment& first = bouts.front();
  const std::int64_t moved = first.iStart <= margin ? first.iStart : margin;
  first.iStart = static_cast<std::uint32_t>(first.iStart - moved);
  first.nSamples = static_cast<std::uint32_t>(first.nSamples + moved);

  for (std::size_t i = 0; i + 1 < bouts.size(); ++i) {
    GaitWatch::BoutSegment& current = bouts[i];
    GaitWatch::BoutSegment& next = bouts[i + 1];
    const std::int64_t end = std::int64_t(current.iStart) + current.nSamples - 1;
    const std::int64_t start = next.iStart;
    std::int64_t pad = margin;
    // With a margin of 10, an end at 100 and a start at 111 would overlap, so pad becomes 11 / 2 -
    // 1 = 4: the bouts then end at 104 and start at 107.
    if (start - margin <= end + margin) {
      pad = (start - end) / 2 - 1;
    }
    current.nSamples = static_cast<std::uint32_t>(current.nSamples + pad);
    next.iStart = static_cast<std::uint32_t>(next.iStart - pad);
    next.nSamples = static_cast<std::uint32_t>(next.nSamples + pad);
    CheckBouts(next.nSamples != 0);
    CheckBouts(std::int64_t(current.iStart) + current.nSamples - 1 < std::int64_t(next.iStart));
    CheckBouts(margin >= pad);
  }

  // Done after the loop, which may have moved the start of the last bout; the length is capped by
  // the samples left from that start on.
  GaitWatch::BoutSegment& last = bouts.back();
  last.nSamples = static_cast<std::uint32_t>(std::min<std::int64_t>(last.nSamples + margin, nSamples - last.iStart));
  CheckBouts(std::int64_t(last.iStart) + last.nSamples - 1 < nSamples);
}

}  // namespace

std::vector<GaitWatch::BoutSegment> GaitWatch::FindBouts(const arma::uvec& leftSteps, const arma::uvec& rightSteps,
                                                         std::uint32_t nSamples, double sampleRate,
                                                         const GaitWatchSettings& settings,
                                                         const GaitWatchDerived& derived) {
  const std::int64_t margin = derived.boutMargin;
  const std::int64_t n = nSamples;
  BoutCollector collector(sampleRate, settings);
  if (leftSteps.is_empty() || rightSteps.is_empty()) {
    return collector.bouts;
  }
  const auto gap = [&](std::int64_t earlier, std::int64_t later) {
    return (later - earlier) / sampleRate > settings.boutGap;
  };

  // Steps of one side that follow each other without a step of the other
  // side between them are passed over: each gap is measured from a step to
  // the next step of the other side.
  const std::int64_t firstLeft = leftSteps[0];
  collector.Start(firstLeft <= margin ? 0 : firstLeft - margin, n);
  unsigned int alternations = 0;
  std::size_t l = 0;
  std::size_t r = 0;
  // With left steps 100 and 300, right steps 200 and 1000, 100 Hz and a gap limit of 3 s, the
  // crossings 100-200 and 200-300 pass. The crossing 300-1000 takes 7 s, so the run closes at 300
  // with three alternations, the long one included, and a new run opens at 1000.
  while (true) {
    while (r < rightSteps.n_elem && rightSteps[r] <= leftSteps[l]) {
      ++r;
    }
    if (r == rightSteps.n_elem) {
      break;
    }
    ++alternations;
    if (gap(leftSteps[l], rightSteps[r])) {
      collector.Close(leftSteps[l], alternations);
      collector.Start(rightSteps[r], n);
      alternations = 0;
    }
    while (l < leftSteps.n_elem && leftSteps[l] <= rightSteps[r]) {
      ++l;
    }
    if (l == leftSteps.n_elem) {
      break;
    }
    ++alternations;
    if (gap(rightSteps[r], leftSteps[l])) {
      collector.Close(rightSteps[r], alternations);
      collector.Start(leftSteps[l], n);
      alternations = 0;
    }
  }
  // A run that was opened by a gap and not crossed again has no alternation and is dropped.
  if (alternations > 0) {
    collector.Close(std::max(leftSteps.back(), rightSteps.back()), alternations);
  }
  if (!collector.bouts.empty()) {
    WidenPotentialBouts(collector.bouts, margin, n);
  }
  return collector.bouts;
}

void GaitWatch::FindPotentialBouts() {
  static const std::string kFindPotentialBoutsName = "qumo::GaitWatch::FindPotentialBouts()";
  const ScopedLog scopedLog(kFindPotentialBoutsName);
  // Emptied first, so that a failure while finding steps leaves no bouts of an earlier call
  // behind.
  potentialBouts.clear();
  const std::array<arma::uvec, 2> steps = FindPotentialSteps();
  potentialBouts =
      FindBouts(steps[0], steps[1], monitorSet.GetNoSamples(), monitorSet.effectiveSampleRate, settings, derived_);
  QUMO_LOG_INFO << "Found " << potentialBouts.size() << " bouts";
}

}  // namespace qumo
