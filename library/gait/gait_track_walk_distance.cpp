// Stage 11: the Walk Distance. The analysed segment is cut into straight
// walking segments at the middles of the lumbar turns; in every segment with
// a detected step each foot's horizontal path is measured from stance period
// to stance period (so the swing's detours do not count), and the metric is
// the mean of the two feet's totals.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "foundation/scoped_log.h"
#include "foundation/units.h"
#include "gait/gait_track.h"
#include "hdf/details_group.h"
#include "numeric/peaks.h"
#include "recording/monitor_set.h"

namespace qumo::gt {

namespace {

constexpr int kWalkDistanceCode = 233;
constexpr int kWalkDistanceFeetLocation = 1;

// A segment holds a step when some foot stepped strictly inside it.
bool HoldsStep(const std::vector<Foot>& feet, std::int64_t s, std::int64_t e) {
  for (const Foot& foot : feet) {
    for (int v : foot.iSteps) {
      if (s < v && v < e) {
        return true;
      }
    }
  }
  return false;
}

// The segment's ends and every stance boundary strictly inside it, in the
// order found.
std::vector<arma::uword> Edges(const Foot& foot, std::int64_t s, std::int64_t e) {
  std::vector<arma::uword> edges = {static_cast<arma::uword>(s)};
  for (const Segment& stance : foot.iSegments) {
    if (s < stance.first && stance.first < e) {
      edges.push_back(static_cast<arma::uword>(stance.first));
    }
    if (s < stance.last && stance.last < e) {
      edges.push_back(static_cast<arma::uword>(stance.last));
    }
  }
  edges.push_back(static_cast<arma::uword>(e));
  return edges;
}

// Length of the path through the trajectory rows at the sorted edges.
double PathLength(const arma::mat& trajectory, std::vector<arma::uword> edges) {
  std::sort(edges.begin(), edges.end());
  double length = 0.0;
  for (std::size_t k = 1; k < edges.size(); ++k) {
    length += arma::norm(trajectory.row(edges[k]) - trajectory.row(edges[k - 1]));
  }
  return length;
}

}  // namespace

void GaitTrack::EstimateWalkingSegmentLengths() {
  static const std::string kFunctionName = "qumo::gt::GaitTrack::EstimateSegmentLengths()";
  const ScopedLog log(kFunctionName);
  AssertCondition(feet.size() == 2, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
  const arma::uword N = epochDays.n_rows;

  // Segment k runs from the middle of turn k-1 to the middle of turn k.
  std::vector<std::uint32_t> starts;
  std::vector<std::uint32_t> ends;
  std::uint32_t pendingStart = 0;
  for (arma::uword i = 0; i < turnEpochDays.n_rows; ++i) {
    AssertCondition(turnEpochDays.n_cols == 2, kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
    const double middle = 0.5 * (turnEpochDays(i, 0) + turnEpochDays(i, 1));
    starts.push_back(pendingStart);
    ends.push_back(FindElementOrBefore(epochDays, middle));
    pendingStart = FindElementOrAfter(epochDays, middle);
  }
  starts.push_back(pendingStart);
  ends.push_back(static_cast<std::uint32_t>(N - 1));
  AssertCondition(starts.size() == ends.size(), kFunctionName, outputFile, detailsFile, INVALID_OBJECT);
  const arma::uword S = starts.size();

  // Horizontal positions by the rectangle rule; only differences are used.
  std::vector<arma::mat> trajectories;
  for (const Foot& foot : feet) {
    trajectories.push_back(arma::cumsum(foot.velocity.cols(0, 1)) / sampleRate);
  }

  arma::umat segmentIndices(S, 2, arma::fill::zeros);
  arma::mat segmentEpochDays(S, 2, arma::fill::zeros);
  arma::mat distances(S, 2, arma::fill::zeros);
  arma::uword D = 0;
  const DetailsGroup straightSegments(detailsFile, detailsPrefix + "/Straight Segments");
  for (arma::uword k = 0; k < S; ++k) {
    const std::int64_t s = starts[k];
    const std::int64_t e = ends[k];
    if (!HoldsStep(feet, s, e)) {
      continue;
    }
    segmentIndices(D, 0) = static_cast<arma::uword>(s);
    segmentIndices(D, 1) = static_cast<arma::uword>(e);
    segmentEpochDays(D, 0) = epochDays(static_cast<arma::uword>(s));
    segmentEpochDays(D, 1) = epochDays(static_cast<arma::uword>(e));
    for (arma::uword j = 0; j < 2; ++j) {
      const std::vector<arma::uword> edges = Edges(feet[j], s, e);
      distances(D, j) = PathLength(trajectories[j], edges);
      const DetailsGroup segment =
          straightSegments.Child(std::string("Feet/") + (j == 0 ? "Left Foot" : "Right Foot") + "/Segments/" +
                                 NumberToString("Segment%03d", static_cast<int>(k)));
      if (segment.IsOpen()) {
        segment.Attribute("distance", distances(D, j));
        segment.Write("edges", arma::uvec(edges));
      }
    }
    ++D;
  }
  segmentIndices.resize(D, 2);
  segmentEpochDays.resize(D, 2);
  distances.resize(D, 2);
  const double totalDistance = D == 0 ? 0.0 : arma::accu(distances) / 2.0;

  straightSegments.Attribute("totalDistance", totalDistance);
  straightSegments.Write("distances", distances);
  straightSegments.Write("segmentEpochDays", segmentEpochDays);
  straightSegments.Write("segmentIndices", segmentIndices);
  straightSegments.Write("horizontalTrajectoryLeft", trajectories[0]);
  straightSegments.Write("horizontalTrajectoryRight", trajectories[1]);

  Metric walkDistance{Metric::Code(kWalkDistanceCode), Metric::Location(kWalkDistanceFeetLocation)};
  const double firstDay = monitorSet.GetInitialEpochDay();
  const double middleDay = (firstDay + monitorSet.GetLastEpochDay()) / 2.0;
  walkDistance.values = arma::mat(1, 1, arma::fill::value(totalDistance));
  // Without a straight segment holding a step nothing was measured.
  walkDistance.validityFlags = arma::umat(1, 1, arma::fill::value(D == 0 ? 1 : 0));
  walkDistance.epochDays = arma::mat(1, 1, arma::fill::value(middleDay));
  walkDistance.times = arma::mat(1, 1, arma::fill::value((middleDay - firstDay) * kSecondsPerDay));
  if (outputFile) {
    walkDistance.WriteHaldenOutput(outputFile);
  }
  metrics.push_back(walkDistance);
  if (detailsFile) {
    walkDistance.WriteValues(detailsFile, "/Metrics/Gait/Feet/");
  }
}

}  // namespace qumo::gt
