// The general movement analyser's signals, translation and spectrograms.
#include <cmath>
#include <string>

#include "foundation/message.h"
#include "foundation/units.h"
#include "hdf/details_group.h"
#include "numeric/kernel_filter.h"
#include "numeric/resample.h"
#include "numeric/spectrogram.h"
#include "recording/monitor_set.h"
#include "upper_limb/general_analyzer.h"

namespace qumo {

namespace {

// Euclidean norm of every row.
arma::vec GeneralRowNorms(const arma::mat& X) { return arma::sqrt(arma::sum(arma::square(X), 1)); }

// The summed densities of the three columns of `X` on one spectrogram plan.
// A column that does not move has a zero density (the estimator refuses a
// constant signal). Without any moving column the plan comes from a ramp of
// the same length, which has the same frequencies and segment times.
struct SummedDensity {
  // Stays empty until the first moving column has been added, which is how SumAxisDensities
  // recognises that no column moved.
  arma::mat density;
  arma::vec frequencies;
  arma::vec times;
};

// The columns can be added bin by bin because they share length, rate and settings, and therefore
// the same frequencies and segments. The caller's `spectrogram` is reused for each estimate, so
// its results have to be taken over before the next call.
SummedDensity SumAxisDensities(const arma::mat& X, double rate, const GeneralAnalyzerSettings& s,
                               Spectrogram& spectrogram) {
  SummedDensity sum;
  for (arma::uword k = 0; k < X.n_cols; ++k) {
    const arma::vec axis = X.col(k);
    // The comparison is exact: a column with even a tiny variation is still estimated. A NaN
    // variance is not equal to 0 either, so such a column also goes to the estimator.
    if (arma::var(axis) == 0.0) {
      continue;
    }
    const arma::mat& density = spectrogram.Estimate(axis, rate, s.segmentDuration, s.autocorrelationDuration,
                                                    s.estimateRate, s.frequenciesRequested);
    if (sum.density.is_empty()) {
      sum.density = density;
    } else {
      sum.density += density;
    }
    // Both are read after Estimate, which sets them. Later columns overwrite them with the same
    // plan.
    sum.frequencies = spectrogram.frequencies;
    sum.times = spectrogram.times;
  }
  if (sum.density.is_empty()) {
    // With 500 rows the ramp runs from 0 to 499. Only the size of its density is used, so the sum
    // is all zeros and the ramp's own power never reaches the result.
    const arma::vec ramp = arma::regspace<arma::vec>(0.0, static_cast<double>(X.n_rows) - 1.0);
    sum.density = arma::zeros<arma::mat>(arma::size(spectrogram.Estimate(
        ramp, rate, s.segmentDuration, s.autocorrelationDuration, s.estimateRate, s.frequenciesRequested)));
    sum.frequencies = spectrogram.frequencies;
    sum.times = spectrogram.times;
  }
  return sum;
}

}  // namespace

void GeneralAnalyzer::WriteSignals() {
  const ScopedLog log("qumo::GeneralAnalyzer::WriteSignals()");
  const double fs = monitorSet.sampleRate;
  const arma::mat gyroscope = monitorSet.GetSensorData(location, monitors::Gyroscope);
  const arma::mat accelerometer = monitorSet.GetSensorData(location, monitors::Accelerometer);
  const arma::mat earthAcceleration = monitorSet.GetSensorData(location, monitors::EarthAcceleration);
  const DetailsGroup signals = LocationGroup("Signals");
  signals.Attribute("sampleRate", fs);
  // The guard avoids fetching and converting the time vector when there is no open group to
  // receive it.
  if (signals.IsOpen()) {
    signals.Write("epochDays", arma::vec(monitorSet.GetEpochDays()));
  }
  signals.Write("gyroscopes", gyroscope);
  signals.Write("accelerometers", accelerometer);
  signals.Write("gyroscopesRMS", GeneralRowNorms(gyroscope));
  // Only the magnitude of the unprocessed earth acceleration is stored here. The axes follow from
  // WriteTranslation, in the same group, after the mean and drift have been removed.
  signals.Write("earthAccelerationRMS", GeneralRowNorms(earthAcceleration));
}

// Integrates the acceleration twice and leaves the result in `earthPosition`. WriteSpectrograms
// reads that member, so this method has to run before it.
void GeneralAnalyzer::WriteTranslation() {
  const ScopedLog log("qumo::GeneralAnalyzer::WriteTranslation()");
  const double fs = monitorSet.sampleRate;
  const double cutoff = settings.integrationCutoff;
  // Not longer than the kernel: only the mean is removed, so the filter's
  // refusal of a short signal cannot arise.
  const bool highPass = monitorSet.GetDuration() > GetKernelFilterDuration(fs, cutoff);
  // An offset has to go before each integration because it grows with time: 0.01 m/s2 left in for
  // 10 s becomes about 0.1 m/s of velocity and 0.5 m of position.
  const arma::mat acceleration =
      RemoveMeanAndDrift(monitorSet.GetSensorData(location, monitors::EarthAcceleration), fs, cutoff, highPass);
  // The sum runs down the rows, separately for each axis, and the division by `fs` gives every
  // sample the weight of one sampling interval, for example 1/128 s at 128 Hz.
  const arma::mat velocity = RemoveMeanAndDrift(arma::mat(arma::cumsum(acceleration, 0) / fs), fs, cutoff, highPass);
  // The position itself is not filtered again; the drift removal on the velocity is the last one.
  earthPosition = arma::cumsum(velocity, 0) / fs;

  const DetailsGroup signals = LocationGroup("Signals");
  signals.Attribute("integrationCutoffFrequency", cutoff);
  signals.Write("earthAcceleration", acceleration);
  signals.Write("earthVelocity", velocity);
  signals.Write("earthPosition", earthPosition);
  signals.Write("earthPositionRMS", GeneralRowNorms(earthPosition));
}

void GeneralAnalyzer::WriteSpectrograms() {
  static const std::string kWriteSpectrogramsName = "qumo::GeneralAnalyzer::WriteSpectrograms()";
  const ScopedLog log(kWriteSpectrogramsName);
  const double fs = monitorSet.sampleRate;
  // Rounding down keeps the factor whole and the reduced rate at or above the target: 128 Hz with
  // a target of 50 Hz gives 2.56, so factor 2 and r = 64 Hz. The target must not exceed `fs`, or
  // the factor becomes 0.
  const int reduction = static_cast<int>(std::floor(fs / settings.reducedRateTarget));
  const double r = fs / reduction;
  const arma::mat gyroscope = monitorSet.GetSensorData(location, monitors::Gyroscope);
  // Equal row counts also guarantee that both resampled signals get the same segments, which the
  // shared frequencies and times below depend on.
  if (gyroscope.n_rows == 0 || earthPosition.n_rows != gyroscope.n_rows) {
    Raise(kWriteSpectrogramsName, INVALID_OBJECT, "The translation does not match the gyroscope signal.");
  }
  const arma::mat rotationRate = Resample(gyroscope, 1, reduction);
  const arma::mat position = Resample(earthPosition, 1, reduction);
  // One rule for every short recording, before any estimate: the estimator
  // needs one segment plus one hop.
  if (SpectrogramSegmentCount(rotationRate.n_rows, r, settings.segmentDuration, settings.estimateRate) < 1) {
    Raise(kWriteSpectrogramsName, INSUFFICIENT_RECORDING_DURATION,
          "The algorithm for performing this type of spectral analysis requires a longer recording duration.");
  }

  Spectrogram spectrogram;
  const SummedDensity rotationDensity = SumAxisDensities(rotationRate, r, settings, spectrogram);
  const SummedDensity positionDensity = SumAxisDensities(position, r, settings, spectrogram);
  // The position's frequencies and times serve the rotation rate as well, since both densities
  // come from signals of equal length, rate and settings.
  const arma::vec& frequencies = positionDensity.frequencies;
  spectrogramTimes = positionDensity.times;
  // The segment times are in seconds from the start of the recording, so 43200 s adds half a day
  // to the initial epoch day.
  spectrogramEpochDays = monitorSet.GetInitialEpochDay() + spectrogramTimes / kSecondsPerDay;

  // The features are copied into members because CalculateMetrics and ReportSixFeatures read them
  // later. Portions stay fractions here; CalculateMetrics turns them into percent.
  const SpectrogramFeatures rotation =
      ReduceSpectrogram(rotationDensity.density, frequencies, settings.lowBand, settings.midBand);
  rotationRateRMS = rotation.rms;
  rotationRateRMSLowRange = rotation.rmsLowRange;
  rotationRatePowerPortionLowRange = rotation.powerPortionLowRange;
  rotationRateRMSMidRange = rotation.rmsMidRange;
  rotationRatePowerPortionMidRange = rotation.powerPortionMidRange;
  rotationRatePeakFrequency = rotation.peakFrequency;
  rotationRatePeakToSubharmonicRatio = rotation.peakToSubharmonicRatio;
  rotationRatePeakToAverageRatio = rotation.peakToAverageRatio;
  const SpectrogramFeatures translation =
      ReduceSpectrogram(positionDensity.density, frequencies, settings.lowBand, settings.midBand);
  positionRMS = translation.rms;
  positionRMSLowRange = translation.rmsLowRange;
  positionPowerPortionLowRange = translation.powerPortionLowRange;
  positionRMSMidRange = translation.rmsMidRange;
  positionPowerPortionMidRange = translation.powerPortionMidRange;
  positionPeakFrequency = translation.peakFrequency;
  positionPeakToSubharmonicRatio = translation.peakToSubharmonicRatio;
  positionPeakToAverageRatio = translation.peakToAverageRatio;

  // What is stored is the density summed over the three axes, the same matrices the features were
  // computed from, so the features can be recomputed from the file.
  const DetailsGroup spectrograms = LocationGroup("Spectrograms");
  spectrograms.Write("frequencies", frequencies);
  spectrograms.Write("times", spectrogramTimes);
  spectrograms.Write("epochDays", spectrogramEpochDays);
  spectrograms.Write("gyroscopes", rotationDensity.density);
  spectrograms.Write("earthPosition", positionDensity.density);
}

}  // namespace qumo
