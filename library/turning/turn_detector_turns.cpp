// The turn search of the heading-rate detector: rotations between valid
// dips of the smoothed rate, and their merging toward 180-degree turns.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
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

constexpr char kFindName[] = "qumo::TurnDetector::FindTurns()";

// The last peak before m (the first peak when none) and the first after it
// (the last when none); `peaks` ascending and not empty.
std::pair<unsigned, unsigned> NeighbouringPeaks(const std::vector<unsigned>& peaks, unsigned m) {
  const auto after = std::upper_bound(peaks.begin(), peaks.end(), m);
  const auto before = std::lower_bound(peaks.begin(), peaks.end(), m);
  const unsigned peakBefore = before == peaks.begin() ? peaks.front() : *(before - 1);
  const unsigned peakAfter = after == peaks.end() ? peaks.back() : *after;
  return {peakBefore, peakAfter};
}

using Turn = TurnDetector::Turn;

// The minima more than the dip depth below the lower of their neighbouring
// peaks, the signal's first and last sample excepted.
std::vector<unsigned> ValidMinima(const arma::vec& a, const std::vector<unsigned>& allMinima,
                                  const std::vector<unsigned>& peaks, double dipDepth) {
  const arma::uword n = a.n_elem;
  std::vector<unsigned> validMinima;
  for (const unsigned m : allMinima) {
    const auto [before, after] = NeighbouringPeaks(peaks, m);
    if (a(m) < std::min(a(before), a(after)) - dipDepth && m != 0 && m != n - 1) {
      validMinima.push_back(m);
    }
  }
  return validMinima;
}

// The rotation between the valid minima b0 < b1 of the smoothed rate's
// magnitude `a`: its edges where the magnitude of the edge copy `e` falls
// below the edge threshold outside the half-peak span, its start and end
// drawn in to where `a` still exceeds that threshold (direction and angle
// not set). None when its peak does not exceed the peak threshold.
std::optional<Turn> RotationBetween(const arma::vec& a, const arma::vec& e, arma::uword b0, arma::uword b1,
                                    const TurnDetectorSettings& c) {
  const arma::uword peak = b0 + a.subvec(b0, b1).index_max();
  const double p = a(peak);
  arma::uword h0 = peak;
  while (h0 > b0 + 1 && a(h0) > p / 2.0) --h0;
  arma::uword h1 = peak;
  while (h1 + 1 < b1 && a(h1) > p / 2.0) ++h1;
  if (!(p > c.peakThreshold)) return std::nullopt;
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
  return turn;
}

// Groups of successive rotations in one direction that approach the target
// turn; one that would overshoot it by more than it falls short closes the
// group. `candidates` not empty, their angles set.
std::vector<Turn> MergeTowardTarget(const std::vector<Turn>& candidates, double fs, const TurnDetectorSettings& c) {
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
  return merged;
}

// While the turn exceeds the target, drops the end sample whose smoothed
// rate `s` has fallen below the contract threshold.
void ContractToTarget(Turn& t, const arma::vec& s, const arma::vec& y, const TurnDetectorSettings& c) {
  const double tc = c.contractThreshold;
  const bool counterClockwise = t.clockwise == 0;
  while (std::abs(y(t.iEnd) - y(t.iStart)) > c.targetTurn) {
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
}

// While the turn falls short of the target, takes in the outer sample whose
// smoothed rate exceeds the expand threshold, within the turn's edges and
// short of the neighbouring turns (`previous`, `next`, either may be null).
void ExpandToTarget(Turn& t, const Turn* previous, const Turn* next, const arma::vec& s, const arma::vec& y,
                    const TurnDetectorSettings& c, const std::shared_ptr<H5::H5File>& outputFile,
                    const std::shared_ptr<H5::H5File>& detailsFile) {
  const double te = c.expandThreshold;
  const bool counterClockwise = t.clockwise == 0;
  while (std::abs(y(t.iEnd) - y(t.iStart)) < c.targetTurn && !(t.iStart == t.iEdgeStart && t.iEnd == t.iEdgeEnd)) {
    AssertCondition(t.iStart >= t.iEdgeStart && t.iEnd <= t.iEdgeEnd, kFindName, outputFile, detailsFile,
                    INVALID_OBJECT);
    const double u = previous != nullptr && previous->iEnd + 1 >= t.iStart ? 0.0 : s(t.iStart - 1);
    const double w = next != nullptr && t.iEnd + 1 >= next->iStart ? 0.0 : s(t.iEnd + 1);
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
}

// The candidates merged toward the target turn, each group then contracted
// or expanded toward it; the groups that still turn more than the minimum.
std::vector<Turn> TurnsTowardTarget(const std::vector<Turn>& candidates, const arma::vec& s, const arma::vec& y,
                                    double fs, const TurnDetectorSettings& c,
                                    const std::shared_ptr<H5::H5File>& outputFile,
                                    const std::shared_ptr<H5::H5File>& detailsFile) {
  std::vector<Turn> merged = MergeTowardTarget(candidates, fs, c);
  std::vector<Turn> adjusted;
  for (std::size_t i = 0; i < merged.size(); ++i) {
    Turn& t = merged[i];
    ContractToTarget(t, s, y, c);
    ExpandToTarget(t, i > 0 ? &merged[i - 1] : nullptr, i + 1 < merged.size() ? &merged[i + 1] : nullptr, s, y, c,
                   outputFile, detailsFile);
    t.angle = y(t.iEnd) - y(t.iStart);
    if (std::abs(t.angle) > c.turnAngleMinimum) adjusted.push_back(t);
  }
  return adjusted;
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
  const arma::vec& s = headingRotationRateSmoothed;
  const arma::vec a = arma::abs(s);
  const arma::vec e = arma::abs(headingRotationRateForEdges);
  const arma::vec& y = yawUnwrapped;

  const std::vector<unsigned> allMinima = FindMinimaOrStillRuns(a);
  const std::vector<unsigned> peaks = FindMaxima(a, c.peakThreshold);
  if (peaks.empty()) {
    QUMO_LOG_INFO << "None of the heading rotational rates were large enough to qualify as a turn. No turns "
                     "detected.";
    return;
  }
  const std::vector<unsigned> validMinima = ValidMinima(a, allMinima, peaks, c.dipDepth);
  std::vector<Turn> candidates;
  for (std::size_t k = 0; k + 1 < validMinima.size(); ++k) {
    std::optional<Turn> turn = RotationBetween(a, e, validMinima[k], validMinima[k + 1], c);
    if (!turn) continue;
    AssertCondition(turn->iStart >= turn->iEdgeStart && turn->iEnd <= turn->iEdgeEnd, kFindName, outputFile,
                    detailsFile, INVALID_OBJECT);
    turn->clockwise = arma::mean(s.subvec(turn->iStart, turn->iEnd)) > 0.0 ? 0u : 1u;
    candidates.push_back(*turn);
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
    turns180 = TurnsTowardTarget(candidates, s, y, monitorSet.sampleRate, c, outputFile, detailsFile);
  }
  root.Attribute("nTurns", static_cast<double>(turns.size()));
  root.Attribute("nTurns180", static_cast<double>(turns180.size()));
}

}  // namespace qumo
