// Detection, second half: the bumps of the filtered vertical velocity become
// candidates, which are measured, filtered, narrowed and freed of overlaps.
#include <algorithm>
#include <string>
#include <vector>

#include "foundation/extract_valid.h"
#include "hdf/details_group.h"
#include "numeric/calculus.h"
#include "transitions/postural_transitions_analyzer.h"

namespace qumo {
namespace transitions {
namespace {

// Rows start, end, displacement, lean angle.
arma::mat SegmentTable(const std::vector<Segment>& list) {
  // An empty list gives a table of no rows and four columns. The sample indexes become doubles to
  // share a matrix with the measures.
  arma::mat table(list.size(), 4);
  for (std::size_t i = 0; i < list.size(); ++i) {
    table.row(i) = arma::rowvec{static_cast<double>(list[i].start), static_cast<double>(list[i].end),
                                list[i].displacement, list[i].leanAngle};
  }
  return table;
}

}  // namespace

std::vector<Segment> FindCandidates(const arma::vec& v, const arma::vec& vVertical, const arma::vec& trend,
                                    const arma::vec& lean, double sampleRate, bool rising) {
  std::vector<Segment> candidates;
  const arma::uword n = v.n_elem;
  // A peak needs a neighbour on each side, and the unsigned n - 1 below needs a sample.
  if (n < 3) {
    return candidates;
  }
  // A descent is a rise of the negated velocity (negation is exact).
  const arma::vec w = rising ? v : arma::vec(-v);
  arma::uword i = 1;
  while (i < n - 1) {
    // Both neighbours must be strictly lower, so a flat top of equal samples is not taken as a
    // peak.
    if (!(w(i - 1) < w(i) && w(i) > w(i + 1))) {
      ++i;
      continue;
    }
    // The bump is followed outwards while it is positive, then through its undershoot while that
    // still falls and stays above -20% of the peak. For a peak of 0.5 the limit is -0.1; going
    // back over 0.2, -0.03, -0.06, -0.04 the walk stops at -0.04, where the velocity turns up
    // again.
    const double threshold = -0.2 * w(i);
    // Holds when the walk reaches the beginning of the recording. The loop stops at 1 because an
    // unsigned j could not go below 0.
    arma::uword start = 0;
    for (arma::uword j = i - 1; j >= 1; --j) {
      if (!(w(j) > 0.0 || (w(j) < w(j + 1) && w(j) > threshold))) {
        start = j;
        break;
      }
    }
    arma::uword end = n - 1;
    for (arma::uword k = i + 1; k < n - 1; ++k) {
      if (!(w(k) > 0.0 || (w(k) < w(k - 1) && w(k) > threshold))) {
        end = k;
        break;
      }
    }
    Segment candidate;
    candidate.start = static_cast<std::int32_t>(start);
    candidate.end = static_cast<std::int32_t>(end);
    const arma::vec& integrand = rising ? vVertical : v;
    const arma::vec& ends = rising ? trend : v;
    double sum = 0.0;
    for (arma::uword m = start; m < end; ++m) {
      sum += integrand(m);
    }
    // The sum less the area under a straight line between the end values, in metres. With 128
    // samples summing to 64, ends of 0.1 and 128 Hz this is (64 - 12.8) / 128 = 0.4. The
    // velocities keep their sign here, so descents come out negative.
    candidate.displacement = (sum - static_cast<double>(end - start) * (ends(start) + ends(end)) / 2.0) / sampleRate;
    candidate.leanAngles = arma::zeros<arma::vec>(end - start + 1);
    if (!lean.is_empty()) {
      candidate.leanAngles.head(end - start) = lean.subvec(start, end - 1);
      candidate.leanAngle = candidate.leanAngles.max();
    }
    // The peak lies strictly between start and end, so the range up to end - 1 is not empty.
    candidate.velocity = v.subvec(start, end - 1);
    candidates.push_back(candidate);
    // The next peak is sought past this bump, which keeps candidates of one direction in start
    // order and free of overlaps.
    i = end + 1;
  }
  return candidates;
}

// Trims each transition to the part where most of the displacement happens. A straight line
// between its end velocities is removed, the rest is summed, and the ends move inwards to the
// given shares of the total. The stored displacement remains that of the untrimmed candidate.
void NarrowTransitions(std::vector<Segment>& transitions, const arma::vec& v, double sampleRate, double startThreshold,
                       double endThreshold, bool rising) {
  for (Segment& t : transitions) {
    const std::int32_t s0 = t.start;
    const std::int32_t e0 = t.end;
    // Also keeps length - 1, the divisor of the ramp, above zero.
    if (!(s0 < e0)) {
      continue;
    }
    const arma::uword length = static_cast<arma::uword>(e0 - s0 + 1);
    const arma::vec x = v.subvec(s0, e0);
    arma::vec ramp(length);
    for (arma::uword j = 0; j < length; ++j) {
      ramp(j) = x(0) + static_cast<double>(j) * (x(length - 1) - x(0)) / static_cast<double>(length - 1);
    }
    ramp(length - 1) = x(length - 1);
    const arma::vec c = arma::cumsum(x - ramp) / sampleRate;
    const double total = c(length - 1);
    // A rise's cumulative displacement climbs, a descent's falls.
    const auto beforeStart = [&](double value) {
      return rising ? value < startThreshold * total : value > startThreshold * total;
    };
    const auto afterEnd = [&](double value) {
      return rising ? value > endThreshold * total : value < endThreshold * total;
    };
    std::int32_t start = s0;
    // With a total of 0.5 m and a share of 0.1, start moves to the first sample where the sum is
    // at least 0.05 m. The end moves back in the same way, and both loops stop at the segment's
    // limits.
    while (start < e0 && beforeStart(c(start - s0))) {
      ++start;
    }
    std::int32_t end = e0;
    while (end > s0 && afterEnd(c(end - s0))) {
      --end;
    }
    t.start = start;
    t.end = end;
  }
}

// Steps through both lists, which must be in start order, always advancing past the transition
// that starts first. Where two overlap, they are parted at the first sample whose velocity no
// longer fits the earlier one. Nothing is erased until the walk is done, so the indexes stay
// valid.
void ResolveOverlaps(std::vector<Segment>& rises, std::vector<Segment>& descents, const arma::vec& v) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < rises.size() && j < descents.size()) {
    Segment& up = rises[i];
    Segment& down = descents[j];
    if (up.start < down.start) {
      if (down.start <= up.end) {
        std::int32_t k = up.end;
        for (std::int32_t m = down.start; m < up.end; ++m) {
          if (!(v(m) > 0.0)) {
            k = m;
            break;
          }
        }
        // The parting sample belongs to neither side: a rise from 100 to 220 and a descent from
        // 200 to 300 with the velocity at or below zero from 210 become 100 to 209 and 211 to 300.
        up.end = k - 1;
        down.start = k + 1;
      }
      ++i;
    } else {
      if (up.start <= down.end) {
        std::int32_t k = down.end;
        for (std::int32_t m = up.start; m < down.end; ++m) {
          if (!(v(m) < 0.0)) {
            k = m;
            break;
          }
        }
        down.end = k - 1;
        up.start = k + 1;
      }
      ++j;
    }
  }
  // A transition cut to nothing has no duration to report.
  const auto empty = [](const Segment& t) { return t.end <= t.start; };
  rises.erase(std::remove_if(rises.begin(), rises.end(), empty), rises.end());
  descents.erase(std::remove_if(descents.begin(), descents.end(), empty), descents.end());
}

void UpdateLeanAngles(std::vector<Segment>& transitions, const arma::vec& lean) {
  for (Segment& t : transitions) {
    // An empty range has no maximum; the end sample itself is left out, as in FindCandidates.
    if (t.end > t.start) {
      t.leanAngle = lean.subvec(t.start, t.end - 1).max();
    }
  }
}

// Carries the selection through in a fixed order: displacement is judged on whole candidates,
// duration on the trimmed ones, and overlaps are resolved last, so that rejected transitions
// cannot cut into valid ones. Whatever the two lists held before is replaced.
void SelectTransitions(const PosturalTransitionsSettings& settings, const VerticalVelocity& velocity,
                       const arma::vec& lean, double sampleRate, const DetailsGroup& details,
                       std::vector<Segment>& sitToStand, std::vector<Segment>& standToSit) {
  const arma::vec& v = velocity.vVerticalFiltered;
  sitToStand = FindCandidates(v, velocity.vVertical, velocity.vVerticalTrend, lean, sampleRate, true);
  standToSit = FindCandidates(v, velocity.vVertical, velocity.vVerticalTrend, lean, sampleRate, false);
  details.Write("AllUpSegments", SegmentTable(sitToStand));
  details.Write("AllDownSegments", SegmentTable(standToSit));

  std::vector<bool> keep;
  for (const Segment& t : sitToStand) keep.push_back(t.displacement >= settings.minimumStandDisplacement);
  sitToStand = ExtractValid(sitToStand, keep);
  // The flags must match the list one to one, so those of the rises are removed first.
  keep.clear();
  // The comparison is signed: with a setting of -0.1 a descent of -0.3 stays and one of -0.05
  // goes.
  for (const Segment& t : standToSit) keep.push_back(t.displacement <= settings.minimumSitDisplacement);
  standToSit = ExtractValid(standToSit, keep);

  NarrowTransitions(sitToStand, v, sampleRate, settings.transitionStartThreshold, settings.transitionEndThreshold,
                    true);
  NarrowTransitions(standToSit, v, sampleRate, settings.transitionStartThreshold, settings.transitionEndThreshold,
                    false);

  const auto durationKept = [&](const std::vector<Segment>& list) {
    std::vector<bool> kept;
    for (const Segment& t : list) {
      const double duration = (t.end - t.start) / sampleRate;
      // Both limits are inclusive; 96 samples at 128 Hz count as 0.75 s.
      kept.push_back(settings.minimumTransitionDuration <= duration && duration <= settings.maximumTransitionDuration);
    }
    return kept;
  };
  sitToStand = ExtractValid(sitToStand, durationKept(sitToStand));
  standToSit = ExtractValid(standToSit, durationKept(standToSit));

  ResolveOverlaps(sitToStand, standToSit, v);
  details.Write("ValidUpSegments", SegmentTable(sitToStand));
  details.Write("ValidDownSegments", SegmentTable(standToSit));
  // Trimming and parting have changed the ranges, so the maximum found for the whole candidate is
  // taken again.
  if (!lean.is_empty()) {
    UpdateLeanAngles(sitToStand, lean);
    UpdateLeanAngles(standToSit, lean);
  }

  arma::vec pVertical(v.n_elem, arma::fill::zeros);
  // The integral fills all but the first element, which stays 0 as the starting height.
  pVertical.tail(v.n_elem - 1) = CumTrapz(v) / sampleRate;
  details.Write("pVertical", pVertical);
}

}  // namespace transitions
}  // namespace qumo
