// The turn search of the heading-rate detector: rotations between valid
// dips of the smoothed rate, and their merging toward 180-degree turns.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "foundation/log.h"
#include "foundation/message.h"
#include "hdf/details_group.h"
#include "numeric/peaks.h"
#include "recording/monitor_set.h"
#include "turning/turn_detector.h"
#include "turning/turn_minima.h"

namespace qumo {

namespace {

const std::string kFindName = "qumo::TurnDetector::FindTurns()";

// The last peak before m (the first peak when none) and the first after it
// (the last when none); `peaks` ascending and not empty.
std::pair<unsigned, unsigned> NeighbouringPeaks(const std::vector<unsigned>& peaks, unsigned m) {
  const auto after = std::upper_bound(peaks.begin(), peaks.end(), m);
  const auto before = std::lower_bound(peaks.begin(), peaks.end(), m);
  const unsigned peakBefore = before == peaks.begin() ? peaks.front() : *(before - 1);
  const unsigned peakAfter = after == peaks.end() ? peaks.back() : *after;
  return {peakBefore, peakAfter};
}

}  // namespace

void TurnDetector::FindTurns() {
  const TurnDetectorSettings& c = settings_;
  AssertCondition(!locations.empty(), kFindName, outputFile, detailsFile, INVALID_OBJECT);
  AssertCondition(!headingRotationRate.is_empty(), kFindName, outputFile, detailsFile, INVALID_OBJECT);
  AssertCondition(headingRotationRate.n_elem == yawUnwrapped.n_elem, kFindName, outputFile, detailsFile,
                  INVALID_OBJECT);
  const DetailsGroup root(detailsFile, detailsPrefix);
  root.Attribute("velocityThreshold", c.peakThreshold);
  root.Attribute("edgeThreshold", c.edgeThreshold);
  root.Attribute("expandThreshold", c.expandThreshold);
  root.Attribute("contractThreshold", c.contractThreshold);
  root.Attribute("turnAngleMinimum", c.turnAngleMinimum);
  // Without the low-pass copies (a segment under the minimum duration) there
  // is nothing to search.
  if (headingRotationRateSmoothed.n_elem != headingRotationRate.n_elem ||
      headingRotationRateForEdges.n_elem != headingRotationRate.n_elem) {
    QUMO_LOG_INFO << "None of the heading rotational rates were large enough to qualify as a turn. No turns "
                     "detected.";
    return;
  }
  const arma::uword n = headingRotationRate.n_elem;
  const arma::vec& s = headingRotationRateSmoothed;
  const arma::vec a = arma::abs(s);
  const arma::vec e = arma::abs(headingRotationRateForEdges);
  const arma::vec& y = yawUnwrapped;
  const double fs = monitorSet.sampleRate;

  const std::vector<unsigned> allMinima = FindMinimaOrStillRuns(a);
  const std::vector<unsigned> peaks = FindMaxima(a, c.peakThreshold);
  if (peaks.empty()) {
    QUMO_LOG_INFO << "None of the heading rotational rates were large enough to qualify as a turn. No turns "
                     "detected.";
    return;
  }
  std::vector<unsigned> validMinima;
  for (const unsigned m : allMinima) {
    const auto [before, after] = NeighbouringPeaks(peaks, m);
    if (a(m) < std::min(a(before), a(after)) - c.dipDepth && m != 0 && m != n - 1) {
      validMinima.push_back(m);
    }
  }

  std::vector<Turn> candidates;
  for (std::size_t k = 0; k + 1 < validMinima.size(); ++k) {
    const arma::uword b0 = validMinima[k];
    const arma::uword b1 = validMinima[k + 1];
    const arma::uword peak = b0 + a.subvec(b0, b1).index_max();
    const double p = a(peak);
    arma::uword h0 = peak;
    while (h0 > b0 + 1 && a(h0) > p / 2.0) --h0;
    arma::uword h1 = peak;
    while (h1 + 1 < b1 && a(h1) > p / 2.0) ++h1;
    if (!(p > c.peakThreshold)) continue;
    Turn turn;
    turn.iEdgeStart = static_cast<std::uint32_t>(b0);
    for (arma::uword j = h0; j-- > b0;) {
      if (e(j) < c.edgeThreshold) {
        turn.iEdgeStart = static_cast<std::uint32_t>(j);
        break;
      }
    }
    turn.iEdgeEnd = static_cast<std::uint32_t>(b1);
    for (arma::uword j = h1 + 1; j <= b1; ++j) {
      if (e(j) < c.edgeThreshold) {
        turn.iEdgeEnd = static_cast<std::uint32_t>(j);
        break;
      }
    }
    // Drawn in to where the smoothed rate still exceeds the edge threshold.
    arma::uword first = peak;
    for (arma::uword j = turn.iEdgeStart + 1; j < peak; ++j) {
      if (a(j) >= c.edgeThreshold) {
        first = j;
        break;
      }
    }
    arma::uword last = peak;
    for (arma::uword j = turn.iEdgeEnd; j-- > peak + 1;) {
      if (a(j) >= c.edgeThreshold) {
        last = j;
        break;
      }
    }
    turn.iStart = static_cast<std::uint32_t>(first - 1);
    turn.iEnd = static_cast<std::uint32_t>(last + 1);
    AssertCondition(turn.iStart >= turn.iEdgeStart && turn.iEnd <= turn.iEdgeEnd, kFindName, outputFile, detailsFile,
                    INVALID_OBJECT);
    turn.clockwise = arma::mean(s.subvec(turn.iStart, turn.iEnd)) > 0.0 ? 0u : 1u;
    candidates.push_back(turn);
  }
  root.Write("iMinimaValid", arma::conv_to<arma::uvec>::from(validMinima));
  root.Write("iMinimaAll", arma::conv_to<arma::uvec>::from(allMinima));
  if (candidates.empty()) {
    return;
  }

  turns.clear();
  for (Turn& candidate : candidates) {
    candidate.angle = y(candidate.iEnd) - y(candidate.iStart);
    if (std::abs(candidate.angle) > c.turnAngleMinimum) turns.push_back(candidate);
  }

  turns180.clear();
  if (mergeInto180) {
    // Groups of successive rotations in one direction that approach the
    // target turn; one that would overshoot it by more than it falls short
    // closes the group.
    std::vector<Turn> merged;
    Turn group = candidates.front();
    double sum = std::abs(candidates.front().angle);
    for (std::size_t k = 0; k + 1 < candidates.size(); ++k) {
      const Turn& current = candidates[k];
      const Turn& next = candidates[k + 1];
      const double gap = (static_cast<double>(next.iStart) - static_cast<double>(current.iEnd)) / fs;
      const double nextAngle = std::abs(next.angle);
      if (gap > c.maximumMergeGap || sum >= c.targetTurn || (sum + nextAngle) - c.targetTurn > c.targetTurn - sum ||
          next.clockwise != current.clockwise) {
        merged.push_back(group);
        group = next;
        sum = nextAngle;
      } else {
        group.iEnd = next.iEnd;
        group.iEdgeEnd = next.iEdgeEnd;
        group.clockwise = next.clockwise;
        sum += nextAngle;
      }
    }
    merged.push_back(group);

    const double tc = c.contractThreshold;
    const double te = c.expandThreshold;
    for (std::size_t i = 0; i < merged.size(); ++i) {
      Turn& t = merged[i];
      const bool counterClockwise = t.clockwise == 0;
      auto turned = [&] { return std::abs(y(t.iEnd) - y(t.iStart)); };
      while (turned() > c.targetTurn) {
        const double u = t.iStart + 1 < t.iEnd ? s(t.iStart + 1) : 0.0;
        const double w = t.iEnd - 1 > t.iStart ? s(t.iEnd - 1) : 0.0;
        if (counterClockwise) {
          if (u >= tc && w >= tc) break;
          if (u > w && u < tc) {
            ++t.iStart;
          } else {
            --t.iEnd;
          }
        } else {
          if (u <= -tc && w <= -tc) break;
          if (w > u && u > -tc) {
            ++t.iStart;
          } else {
            --t.iEnd;
          }
        }
      }
      while (turned() < c.targetTurn && !(t.iStart == t.iEdgeStart && t.iEnd == t.iEdgeEnd)) {
        AssertCondition(t.iStart >= t.iEdgeStart && t.iEnd <= t.iEdgeEnd, kFindName, outputFile, detailsFile,
                        INVALID_OBJECT);
        const double u = i > 0 && merged[i - 1].iEnd + 1 >= t.iStart ? 0.0 : s(t.iStart - 1);
        const double w = i + 1 < merged.size() && t.iEnd + 1 >= merged[i + 1].iStart ? 0.0 : s(t.iEnd + 1);
        if (counterClockwise) {
          if (u <= te && w <= te) break;
          if (u > w && u > te && t.iStart > t.iEdgeStart) {
            --t.iStart;
          } else if (t.iEnd == t.iEdgeEnd) {
            --t.iStart;
          } else {
            ++t.iEnd;
          }
        } else {
          if (u >= -te && w >= -te) break;
          if (w > u && u < -te && t.iStart > t.iEdgeStart) {
            --t.iStart;
          } else if (t.iEnd == t.iEdgeEnd) {
            --t.iStart;
          } else {
            ++t.iEnd;
          }
        }
      }
      t.angle = y(t.iEnd) - y(t.iStart);
      if (std::abs(t.angle) > c.turnAngleMinimum) turns180.push_back(t);
    }
  }
  root.Attribute("nTurns", static_cast<double>(turns.size()));
  root.Attribute("nTurns180", static_cast<double>(turns180.size()));
}

}  // namespace qumo
