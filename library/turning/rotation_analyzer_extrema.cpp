// The turning points of the rotation: rate peaks found where the smoothed
// rate passes the threshold and moved onto the true peaks, then the extremes
// of the angle between them.
#include <string>

#include "foundation/log.h"
#include "numeric/peaks.h"
#include "turning/rotation_analyzer.h"
#include "turning/rotation_extrema.h"
#include "turning/rotation_signals_group.h"

namespace qumo {

void RotationAnalyzer::FindRotationRateExtrema() {
  rateMaximaCoarse = FindMaxima(rotationRateSmoothed, rotationRateThreshold);
  rateMinimaCoarse = FindMinima(rotationRateSmoothed, -rotationRateThreshold);
  rateMaxima = RefinePeaks(rateMaximaCoarse, rotationRateNudgable, rotationRate, true);
  rateMinima = RefinePeaks(rateMinimaCoarse, rotationRateNudgable, rotationRate, false);
  const DetailsGroup group = RotationSignalsGroup(detailsFile, location);
  group.Write("iRateMinima", rateMinima);
  group.Write("iRateMaxima", rateMaxima);
}

void RotationAnalyzer::FindRotationExtrema() {
  if (!WalkRotationExtrema(rateMaxima, rateMinima, rotation, rotationMinima, rotationMaxima)) {
    QUMO_LOG_INFO << "Terminating early because not enough rotational rate minima and maxima were found";
    QUMO_LOG_INFO << "Leaving  qumo::RotationAnalyzer::PerformRotationAnalysis()";
    return;
  }
  const DetailsGroup group = RotationSignalsGroup(detailsFile, location);
  group.Write("iRotationMinima", arma::conv_to<arma::uvec>::from(rotationMinima));
  group.Write("iRotationMaxima", arma::conv_to<arma::uvec>::from(rotationMaxima));
}

}  // namespace qumo
