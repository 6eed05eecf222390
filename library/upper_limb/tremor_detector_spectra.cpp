// The spectral stage of the tremor detector: decimation, window spectra,
// action and gait per window, band powers and the spectral bumps.
#include <H5Cpp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/scoped_log.h"
#include "foundation/units.h"
#include "hdf/details_group.h"
#include "numeric/resample.h"
#include "numeric/spectrogram.h"
#include "recording/monitor_set.h"
#include "upper_limb/spectral_bump_search.h"
#include "upper_limb/tremor_detector.h"

namespace qumo {

namespace {

const char* const kFindName = "qumo::TremorDetector::FindSpectralBumps()";
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDurationResolution = 1e-6;  // s

// The first bin of 0 .. F - 2 at or above `lower`; F - 1 when none is.
arma::uword FirstBinFrom(const arma::vec& f, double lower) {
  for (arma::uword k = 0; k + 1 < f.n_elem; ++k) {
    if (f[k] >= lower) {
      return k;
    }
  }
  return f.n_elem - 1;
}

// Scanning down from F - 1, the first bin above `above` at or below `upper`;
// `above` when none is.
arma::uword LastBinUpTo(const arma::vec& f, double upper, arma::uword above) {
  for (arma::uword k = f.n_elem - 1; k > above; --k) {
    if (f[k] <= upper) {
      return k;
    }
  }
  return above;
}

// Per-window results kept for the details file (W entries each).
struct WindowColumns {
  arma::vec actionAmplitude;
  arma::vec gaitPower;
  arma::vec gaitFrequency;
};

// Spectrogram columns of the first windows, kept only for the details file.
struct SpectrogramColumns {
  arma::mat rotationalVelocity;
  arma::mat earthAcceleration;
  arma::mat earthAccelerationNormalized;
  arma::mat gaitPower;
};

// The kept bumps of one spectrum, for the details file.
struct KeptBumps {
  std::vector<double> times;
  std::vector<double> frequencies;
  std::vector<double> powerFractions;
};

}  // namespace

std::vector<TremorDetector::Bump> TremorDetector::FindSpectralBumps() {
  const ScopedLog log(kFindName);
  const TremorDetectorSettings& s = settings_;
  lastSearch_ = SearchKey{};
  // Declared here rather than trusted from SetLocation: a caller may have
  // assigned the location directly.
  CheckRequirements();

  const double fs = monitorSet.sampleRate;
  const double initialEpochDay = monitorSet.GetInitialEpochDay();
  const double duration = monitorSet.GetDuration();
  const DetailsGroup group(detailsFile, AlgorithmGroup());
  // The duration comes from epoch days, which resolve about 0.3 microseconds:
  // a segment within a microsecond (the time stamps' unit) of the minimum
  // has the minimum duration.
  if (duration < s.minimumDuration - kDurationResolution) {
    char minimum[32];
    std::snprintf(minimum, sizeof minimum, "%3.1f s", s.minimumDuration);
    Raise(kFindName, INSUFFICIENT_RECORDING_DURATION,
          "Cannot perform tremor analysis with such a short recording. Recording duration must be at least " +
              std::string(minimum));
  }
  group.Attribute("autocorrelationDuration", s.autocorrelationDuration);
  group.Attribute("bumpWidthMinimum", s.bumpWidthMinimum);
  group.Attribute("bumpWidthMaximum", s.bumpWidthMaximum);

  const arma::mat gyroscope = monitorSet.GetSensorData(tremorLocation, monitors::Gyroscope);
  const arma::mat earthAcceleration = monitorSet.GetSensorData(tremorLocation, monitors::EarthAcceleration);

  // Tremor lies below 12 Hz: about 30 Hz keeps it and makes the spectra cheap.
  const int q = std::max(1, static_cast<int>(std::floor(fs / s.targetSampleRate)));
  std::vector<arma::vec> rv(3);
  std::vector<arma::vec> ea(3);
  for (arma::uword c = 0; c < 3; ++c) {
    rv[c] = Resample(arma::vec(gyroscope.col(c)), 1, q);
    ea[c] = Resample(arma::vec(earthAcceleration.col(c)), 1, q);
  }
  const arma::uword n = rv[0].n_elem;

  CompactSpectrogram spectrogram;
  spectrogram.SetSignalNoSamples(static_cast<int>(n));
  spectrogram.SetSampleRate(fs / q);
  spectrogram.SetAutocorrelationDuration(s.autocorrelationDuration);
  spectrogram.SetEstimateRateRequested(estimateRateRequested);
  spectrogram.SetSegmentDurationRequested(s.segmentDuration);
  spectrogram.SetNoFrequenciesRequested(s.frequenciesRequested);
  spectrogram.Configure();

  frequencies = spectrogram.GetFrequencies();
  const arma::vec allTimes = spectrogram.GetTimes();
  const arma::uvec kept = arma::find(allTimes < windowTimeMaximum);
  times = allTimes.elem(kept);
  const arma::uword W = times.n_elem;
  epochDays = times / kSecondsPerDay + initialEpochDay;
  const arma::uword F = frequencies.n_elem;
  const double df = F > 1 ? arma::mean(arma::diff(frequencies)) : kNaN;
  const arma::uword Wn = std::min<arma::uword>(W, nWindowsMaximum);

  const arma::uword kHalf = IndexOfFirstAtLeastAsLarge(frequencies, s.gaitFrequencyFloor);
  const arma::uword kTwo = IndexOfFirstAtLeastAsLarge(frequencies, s.gaitFrequencyCeiling);
  const arma::uword kOne = IndexOfFirstAtLeastAsLarge(frequencies, s.actionBandLow);
  const arma::uword kActionHigh = IndexOfFirstAtLeastAsLarge(frequencies, s.actionBandHigh);

  gaitDetected.assign(W, false);
  tremorDetected.assign(W, false);
  actionDetected.assign(W, false);
  WindowColumns columns{arma::vec(W).fill(kNaN), arma::zeros<arma::vec>(W), arma::vec(W).fill(kNaN)};
  SpectrogramColumns spectra;
  if (group.IsOpen()) {
    for (arma::mat* m : {&spectra.rotationalVelocity, &spectra.earthAcceleration, &spectra.earthAccelerationNormalized,
                         &spectra.gaitPower}) {
      m->set_size(F, Wn);
      m->fill(kNaN);
    }
  }

  const arma::uword kL = FirstBinFrom(frequencies, tremorFrequencyLowerBound);
  const arma::uword kH = LastBinUpTo(frequencies, tremorFrequencyUpperBound, kL);
  const arma::uword kLw = FirstBinFrom(frequencies, tremorFrequencyLowerBound - s.bandWidening);
  const arma::uword kHw = LastBinUpTo(frequencies, tremorFrequencyUpperBound + s.bandWidening, kL);
  AssertCondition(kL != 0, kFindName, outputFile, detailsFile, INVALID_OBJECT);
  AssertCondition(kH < F, kFindName, outputFile, detailsFile, INVALID_OBJECT);
  AssertCondition(kL < kH, kFindName, outputFile, detailsFile, INVALID_OBJECT);

  bumps.clear();
  allBumps.clear();
  KeptBumps keptBySignal[2];
  std::string fileName;
  bool fileNameKnown = false;
  const BumpSearchLimits limits{kL, kH, s.bumpWidthMinimum, s.bumpWidthMaximum};
  const double twoPi = 2.0 * kPi;

  for (arma::uword i = 0; i < W; ++i) {
    arma::vec rvSpectrum = arma::zeros<arma::vec>(F);
    arma::vec eaSpectrum = arma::zeros<arma::vec>(F);
    for (arma::uword c = 0; c < 3; ++c) {
      rvSpectrum += spectrogram.CalculateDensity(rv[c], static_cast<int>(i));
    }
    for (arma::uword c = 0; c < 3; ++c) {
      eaSpectrum += spectrogram.CalculateDensity(ea[c], static_cast<int>(i));
    }
    if (i < Wn && group.IsOpen()) {
      spectra.rotationalVelocity.col(i) = rvSpectrum;
      spectra.earthAcceleration.col(i) = eaSpectrum;
    }

    // Action: the acceleration density as displacement density in the action band.
    arma::vec displacement = eaSpectrum.head(kActionHigh + 1);
    for (arma::uword k = 0; k <= kActionHigh; ++k) {
      const double f = frequencies[k];
      displacement[k] = f > s.displacementFloor ? displacement[k] / std::pow(twoPi * f, 4) : 0.0;
    }
    const arma::vec cumulative = arma::cumsum(displacement) * df;
    columns.actionAmplitude[i] = std::sqrt(cumulative[kActionHigh] - cumulative[kOne]);
    if (columns.actionAmplitude[i] > s.actionThreshold) {
      actionDetected[i] = true;
    }

    // Gait: harmonics of a step frequency stand out of the normalised spectrum.
    const double power1 = df * arma::accu(eaSpectrum.subvec(kOne, F - 1));
    const arma::vec normalized = eaSpectrum / std::max(power1, s.normaliserFloor);
    if (i < Wn && group.IsOpen()) {
      spectra.earthAccelerationNormalized.col(i) = normalized;
    }
    arma::vec contrast(F, arma::fill::value(kNaN));
    double best = 0.0;
    for (arma::uword k = kHalf; k <= kTwo; ++k) {
      contrast[k] = HarmonicContrast(normalized, k, s.gaitHarmonics);
      if (contrast[k] > best) {
        best = contrast[k];
        if (contrast[k] > s.gaitThreshold) {
          columns.gaitFrequency[i] = frequencies[k];
          gaitDetected[i] = true;
        }
      }
    }
    columns.gaitPower[i] = best;
    if (i < Wn && group.IsOpen()) {
      spectra.gaitPower.col(i) = contrast;
    }

    const double eaBandPower = df * arma::accu(eaSpectrum.subvec(kLw, kHw));
    const double rvBandPower = df * arma::accu(rvSpectrum.subvec(kLw, kHw));

    double bestFraction = 0.0;
    Bump bestBump;
    for (int signal = 0; signal < 2; ++signal) {
      const arma::vec& searched = signal == 0 ? eaSpectrum : rvSpectrum;
      for (const SpectralBump& found : SearchSpectralBumps(searched, eaSpectrum, rvSpectrum, frequencies, df, limits)) {
        AssertCondition(found.powerFirst >= 0.0, kFindName, outputFile, detailsFile, INVALID_OBJECT);
        AssertCondition(found.powerSecond >= 0.0, kFindName, outputFile, detailsFile, INVALID_OBJECT);
        if (!fileNameKnown) {
          AssertCondition(static_cast<bool>(monitorSet.inputFile), kFindName, outputFile, nullptr, INVALID_FILE);
          fileName = monitorSet.inputFile->getFileName();
          fileNameKnown = true;
        }
        Bump bump;
        bump.window = static_cast<std::uint32_t>(i);
        bump.time = times[i];
        bump.epochDay = epochDays[i];
        bump.frequency = frequencies[found.peak];
        bump.frequencyStart = frequencies[found.left];
        bump.frequencyEnd = frequencies[found.right];
        bump.powerEA = found.powerFirst;
        bump.powerRV = found.powerSecond;
        bump.totalPower = signal == 0 ? eaBandPower : rvBandPower;
        bump.powerFraction = signal == 0 ? bump.powerEA / std::max(eaBandPower, s.accelerationFractionFloor)
                                         : bump.powerRV / std::max(rvBandPower, s.rotationFractionFloor);
        bump.signal = signal;
        bump.location = tremorLocation;
        bump.fileName = fileName;
        allBumps.push_back(bump);
        if (bump.powerFraction > bestFraction) {
          bestFraction = bump.powerFraction;
          bestBump = bump;
        }
      }
    }
    if (bestFraction > s.powerFractionLowerBound) {
      bumps.push_back(bestBump);
      KeptBumps& list = keptBySignal[bestBump.signal];
      list.times.push_back(bestBump.time);
      list.frequencies.push_back(bestBump.frequency);
      list.powerFractions.push_back(bestBump.powerFraction);
    }
  }

  if (group.IsOpen()) {
    group.Write("times", times);
    group.Write("epochDays", epochDays);
    const DetailsGroup action = group.Child("Action Detection");
    action.Attribute("actionThreshold", s.actionThreshold);
    action.Write("actionAmplitude", columns.actionAmplitude);
    action.Write("epochDays", epochDays);
    const DetailsGroup gait = group.Child("Gait Detection");
    gait.Attribute("nGaitHarmonics", static_cast<double>(s.gaitHarmonics));
    gait.Attribute("threshold", s.gaitThreshold);
    gait.Attribute("frequencyFloor", s.gaitFrequencyFloor);
    gait.Attribute("frequencyCeiling", s.gaitFrequencyCeiling);
    gait.Write("power", columns.gaitPower);
    gait.Write("frequency", columns.gaitFrequency);
    gait.Write("epochDays", epochDays);
    const DetailsGroup signals = group.Child("Signals");
    signals.Write("rotationalVelocity", gyroscope);
    signals.Write("earthAcceleration", earthAcceleration);
    signals.Write("epochDays", monitorSet.GetEpochDays());
    signals.Attribute("sampleRate", monitorSet.effectiveSampleRate);
    const DetailsGroup spectrograms = group.Child("Spectrograms");
    spectrograms.Write("frequencies", frequencies);
    spectrograms.Write("epochDays", arma::vec(epochDays.head(Wn)));
    spectrograms.Write("times", arma::vec(times.head(Wn)));
    spectrograms.Write("rotationalVelocity", spectra.rotationalVelocity);
    spectrograms.Write("earthAcceleration", spectra.earthAcceleration);
    spectrograms.Write("earthAccelerationNormalized", spectra.earthAccelerationNormalized);
    spectrograms.Write("gaitPower", spectra.gaitPower);
    const DetailsGroup bumpGroup = group.Child("Bumps");
    bumpGroup.Attribute("powerFractionLowerBound", s.powerFractionLowerBound);
    const char* const signalNames[2] = {"Earth Acceleration", "Rotational Velocity"};
    for (int signal = 0; signal < 2; ++signal) {
      const DetailsGroup list = bumpGroup.Child(signalNames[signal]);
      list.Write("times", arma::vec(keptBySignal[signal].times));
      list.Write("frequencies", arma::vec(keptBySignal[signal].frequencies));
      list.Write("powerFractions", arma::vec(keptBySignal[signal].powerFractions));
    }
  }
  lastSearch_ = CurrentSearchKey();
  return bumps;
}

}  // namespace qumo
