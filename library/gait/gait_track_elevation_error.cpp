// How far the double integration of the vertical earth acceleration drifts
// over a step: on level ground a step ends at the height it started from, so
// the height reached at the end of each valid step is the integration's error.
// A diagnostic of the exported interface; no stage calls it.
#include <cmath>
#include <string>
#include <vector>

#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "gait/gait_track.h"

namespace qumo::gt {

ElevationErrorStatistics GaitTrack::CalculateElevationError(unsigned cFoot, const arma::mat& earthAcceleration) {
  static const std::string kFunctionName =
      "qumo::gt::GaitTrack::CalculateElevationError(unsigned cFoot,const arma::mat & earthAcceleration)";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  // A query that changes nothing: its failures are thrown to the caller and
  // not recorded in the run's files.
  AssertCondition(cFoot < 2, kFunctionName, INVALID_ARGUMENT, "The foot index must be 0 (left) or 1 (right).");
  const double fs = sampleRate;
  std::vector<double> heights;
  std::vector<double> durations;
  for (const Stride& stride : strides) {
    const Step& step = stride.at(cFoot);
    if (step.valid != 0) {
      continue;
    }
    const int s = step.iTransitionStart;
    const int e = step.iTransitionEnd;
    AssertCondition(
        s >= 0 && s <= e && static_cast<arma::uword>(e) < earthAcceleration.n_rows && earthAcceleration.n_cols >= 3,
        kFunctionName, INVALID_OBJECT);
    const double* z = earthAcceleration.colptr(2);
    double v = 0.0;
    double h = 0.0;
    for (int i = s + 1; i <= e; ++i) {
      const double vNext = v + (z[i - 1] + z[i]) / (2.0 * fs);
      h += (v + vNext) / (2.0 * fs);
      v = vNext;
    }
    heights.push_back(h);
    durations.push_back((e - s + 1) / fs);
  }
  if (heights.empty()) {
    Raise(kFunctionName, INSUFFICIENT_STEPS_DETECTED,
          std::string("No valid step of the ") + (cFoot == 0 ? "left" : "right") +
              " foot to measure the elevation error on.");
  }
  const arma::vec endHeights(heights);
  ElevationErrorStatistics statistics;
  statistics.meanElevationError = arma::mean(endHeights);
  // Armadillo's stddev divides by count - 1 and gives 0 for one value.
  statistics.stdElevationError = arma::stddev(endHeights);
  statistics.meanStepDuration = arma::mean(arma::vec(durations));
  return statistics;
}

}  // namespace qumo::gt
