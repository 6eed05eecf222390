// The rotation signal: the principal axis of the gyroscope, the rate about
// it, the smoothing search that fixes how much the rate is smoothed before
// its peaks are sought, the peak threshold and the rotation angle.
#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "foundation/log.h"
#include "foundation/message.h"
#include "hdf/details_group.h"
#include "numeric/kernel_filter.h"
#include "recording/monitor_set.h"
#include "turning/rotation_analyzer.h"
#include "turning/rotation_signals_group.h"

namespace qumo {
namespace {

constexpr char kSignalStage[] = "qumo::RotationAnalyzer::PerformRotationAnalysis(bool secondStage)";

constexpr char kDecompositionFailure[] =
    "Caught an unknown exception while inverting a matrix in calculating missed accelerations";
constexpr char kItsText[] = ". Here's the message: ";

// Sample standard deviation; 0 for fewer than two samples.
double Spread(const arma::vec& x) { return x.n_elem < 2 ? 0.0 : arma::stddev(x); }

// First right singular vector of the column-centred matrix (the direction of
// largest variance), with the sign the decomposition gives; the x axis when
// the decomposition fails. Foreign failures become coded messages.
arma::vec PrincipalAxis(const arma::mat& gyroscope) {
  const arma::vec xAxis{1.0, 0.0, 0.0};
  try {
    const arma::mat centred = gyroscope.each_row() - arma::mean(gyroscope, 0);
    arma::mat U;
    arma::vec s;
    arma::mat V;
    const bool solved =
        centred.n_rows < centred.n_cols ? arma::svd(U, s, V, centred) : arma::svd_econ(U, s, V, centred, "both", "dc");
    if (!solved || V.n_cols == 0) {
      QUMO_LOG_WARNING << "Unable to calculate PCA. Probably because the matrix was too big.";
      return xAxis;
    }
    return V.col(0);
  } catch (const std::logic_error& error) {
    Raise(kSignalStage, STD_LOGIC_EXCEPTION_CAUGHT, std::string(kDecompositionFailure) + kItsText + error.what());
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    Raise(kSignalStage, STD_EXCEPTION_CAUGHT, std::string(kDecompositionFailure) + kItsText + error.what());
  } catch (...) {
    Raise(kSignalStage, UNKNOWN_EXCEPTION_CAUGHT, kDecompositionFailure);
  }
}

}  // namespace

void RotationAnalyzer::PerformRotationAnalysis() {
  const double fs = monitorSet.sampleRate;
  const arma::mat gyroscope = monitorSet.GetSensorData(location, monitors::Gyroscope);
  QUMO_LOG_DEBUG << "Performing PCA";
  QUMO_LOG_DEBUG << "gyroscopes.n_rows = " << gyroscope.n_rows;
  QUMO_LOG_DEBUG << "gyroscopes.n_cols = " << gyroscope.n_cols;
  rotationAxis = PrincipalAxis(gyroscope);
  QUMO_LOG_DEBUG << "Returned from PCA";

  rotationRate = gyroscope * rotationAxis;
  // The direction whose angle grows on average counts as positive.
  if (arma::mean(arma::cumsum(rotationRate)) < 0.0) {
    rotationRate = -rotationRate;
    rotationAxis = -rotationAxis;
  }

  // Smooth until the rate keeps at most smoothedReduction of its spread; the
  // last version above nudgableReduction stays as the lightly smoothed rate.
  const double rawSpread = Spread(rotationRate);
  rotationRateSmoothed.reset();
  rotationRateNudgable.reset();
  double ratio = rawSpread > 0.0 && std::isfinite(rawSpread) ? 1.0 : arma::datum::nan;
  double cutoff = settings.initialCutoff;
  double lastSpread = rawSpread;
  for (int pass = 0; ratio > settings.smoothedReduction && pass < settings.maxSmoothingPasses; ++pass) {
    cutoff -= settings.cutoffStep;
    rotationRateSmoothed = FilterKernel(rotationRate, fs, cutoff);
    lastSpread = Spread(rotationRateSmoothed);
    ratio = lastSpread / rawSpread;
    if (rotationRateNudgable.is_empty() || ratio > settings.nudgableReduction) {
      rotationRateNudgable = rotationRateSmoothed;
    }
  }
  const double scaled = settings.thresholdFactor * lastSpread;
  rotationRateThreshold =
      std::isnan(scaled) ? settings.rateThresholdFloor : std::max(scaled, settings.rateThresholdFloor);
  rotation = arma::cumsum(rotationRate) / fs;

  const arma::uword n = monitorSet.GetNoSamples();
  for (const arma::vec* signal : {&rotation, &rotationRate, &rotationRateNudgable, &rotationRateSmoothed}) {
    AssertCondition(signal->n_elem == n, kSignalStage, outputFile, detailsFile, INVALID_OBJECT);
  }

  const DetailsGroup group = RotationSignalsGroup(detailsFile, location);
  group.Attribute("sampleRate", fs);
  group.Attribute("rotationRateThreshold", rotationRateThreshold);
  group.Attribute("smoothingCutoffFrequency", cutoff);
  group.Attribute("smoothedSignalReduction", ratio);
  if (group.IsOpen()) {
    group.Write("epochDays", monitorSet.GetEpochDays());
  }
  group.Write("gyroscopes", gyroscope);
  group.Write("rotationRate", rotationRate);
  group.Write("rotationRateSmoothed", rotationRateSmoothed);
  group.Write("rotationRateNudgable", rotationRateNudgable);
  group.Write("rotation", rotation);
}

}  // namespace qumo
