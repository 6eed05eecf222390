// Disruption detection: a sample is disturbed when, at any sensor off the
// trunk, the smoothed magnitude of the gravity-free earth acceleration or of
// the rotation rate reaches an adaptive threshold. Trunk sensors are
// measured, not judged, and never mark a sample.
#include <algorithm>
#include <string>

#include "balance/disruption_threshold.h"
#include "balance/sway_analyzer.h"
#include "hdf/details_group.h"
#include "numeric/kernel_filter.h"
#include "recording/monitor_set.h"

namespace qumo {

namespace {

// Root of a smoothed square; FFT convolution can leave -1e-17 at exact rest,
// whose root would be NaN and mark the sample disturbed.
arma::vec SmoothedMagnitude(const arma::vec& squares, double sampleRate, double cutoff) {
  return arma::sqrt(arma::clamp(FilterKernel(squares, sampleRate, cutoff), 0.0, arma::datum::inf));
}

}  // namespace

void SwayAnalyzer::DetectDisruptions() {
  const double fs = monitorSet.effectiveSampleRate;
  const arma::uword n = monitorSet.GetNoSamples();
  bUndisturbed.ones(n);
  const DetailsGroup disruptions(detailsFile, detailsPrefix + "/Disruptions");
  if (monitorSet.GetDuration() > GetKernelFilterDuration(fs, settings.disruptionTrendCutoff)) {
    for (const monitors::Location sensor : monitorSet.GetValidLocations()) {
      arma::mat earth = monitorSet.GetSensorData(sensor, monitors::EarthAcceleration);
      earth -= FilterKernel(earth, fs, settings.disruptionTrendCutoff);
      const arma::mat gyroscope = monitorSet.GetSensorData(sensor, monitors::Gyroscope);
      const arma::vec earthSquares = arma::sum(arma::square(earth), 1);
      const arma::vec gyroscopeSquares = arma::sum(arma::square(gyroscope), 1);
      const arma::vec aRMS = arma::sqrt(earthSquares);
      const arma::vec gRMS = arma::sqrt(gyroscopeSquares);
      const arma::vec aRMSS = SmoothedMagnitude(earthSquares, fs, settings.disruptionSmoothingCutoff);
      const arma::vec gRMSS = SmoothedMagnitude(gyroscopeSquares, fs, settings.disruptionSmoothingCutoff);
      const double thA = DisruptionThreshold(aRMS, settings.thresholdPercentile, settings.thresholdMargin,
                                             settings.accelerationThresholdMin, settings.accelerationThresholdMax);
      const double thG = DisruptionThreshold(gRMS, settings.thresholdPercentile, settings.thresholdMargin,
                                             settings.rotationThresholdMin, settings.rotationThresholdMax);
      if (sensor != monitors::LumbarSpine && sensor != monitors::Sternum) {
        for (arma::uword i = 0; i < n; ++i) {
          if (!(thA > aRMSS(i) && thG > gRMSS(i))) {
            bUndisturbed(i) = 0;
          }
        }
      }
      const DetailsGroup group = disruptions.Child(monitors::GetLocationString(sensor));
      group.Attribute("earthAccelerationThreshold", thA);
      group.Attribute("rotationalVelocityThreshold", thG);
      group.Write("earthAccelerationRMS", aRMS);
      group.Write("rotationalVelocityRMS", gRMS);
      group.Write("earthAccelerationRMSS", aRMSS);
      group.Write("rotationalVelocityRMSS", gRMSS);
    }
  }
  iUndisturbed = arma::find(bUndisturbed == 1);
  disruptions.Write("bUndisturbed", bUndisturbed);
  disruptions.Write("iUndisturbed", iUndisturbed);
  disruptions.Write("epochDays", monitorSet.GetEpochDays());
}

}  // namespace qumo
